/*
 * Wraps OpenSSL's PBKDF2 and random generator to make password hashes, tokens and codes.
 * HashPassword and CheckPassword both go through Derive, which adds each derivation to a
 * process-wide atomic tally that PasswordHashCount reads. The stored text carries the cost and the
 * salt, so CheckPassword derives again with them and compares the result in constant time. Random
 * output comes only from RAND_bytes, and a generator failure gives an empty string.
 */
#include "service/secrets.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/api/cipher.h"

namespace kelvari::service {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// Relaxed ordering is enough because the count is a plain tally that orders no other data.
std::atomic<std::uint64_t> hashCount{0};

std::string Derive(std::string_view password, std::string_view salt, int iterations) {
    // The tally is bumped before deriving, so a derivation that fails still counts.
    hashCount.fetch_add(1, std::memory_order_relaxed);
    std::string out(kHashBytes, '\0');
    // On failure the result is empty, and both callers read empty as failure.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

std::string RawRandom(int count) {
    std::string out(static_cast<std::size_t>(count), '\0');
    // A non-positive count or a failed RAND_bytes gives an empty string.
    if (count <= 0 || RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        return {};
    return out;
}

// Uniform in [0, bound) without modulo bias.
bool RandomBelow(std::uint32_t bound, std::uint32_t& value) {
    // limit is the largest multiple of bound that does not exceed UINT32_MAX. For bound 10:
    // 4294967295 % 10 = 5, so limit = 4294967290. Draws from 4294967290 up are redrawn, which
    // leaves every residue 0..9 exactly equally likely.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    // After 64 rejected draws the function gives up and returns false.
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::uint32_t r = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1)
            return false;
        if (r < limit) {
            value = r % bound;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string HashPassword(std::string_view password, int iterations) {
    // A cost below 1 is raised to 1.
    if (iterations < 1)
        iterations = 1;
    std::string salt = RawRandom(kSaltBytes);
    if (salt.empty())
        return {};
    std::string hash = Derive(password, salt, iterations);
    if (hash.empty())
        return {};
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + api::Base64Encode(salt) +
           "$" + api::Base64Encode(hash);
}

bool CheckPassword(std::string_view password, std::string_view stored) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Splitting stops at four parts, so any further '$' stays inside the last part.
    while (parts.size() < 4) {
        std::size_t end = stored.find('$', start);
        parts.push_back(stored.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // At most nine digits keeps the parse within int: 999,999,999 fits.
    if (parts.size() != 4 || parts[0] != kScheme || parts[1].empty() || parts[1].size() > 9)
        return false;
    int iterations = 0;
    for (char c : parts[1]) {
        if (c < '0' || c > '9')
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    std::string salt = api::Base64Decode(parts[2]);
    std::string expected = api::Base64Decode(parts[3]);
    // A zero cost, an empty salt, or a hash that is not 32 bytes fails without deriving, so a
    // malformed stored text is never counted.
    if (iterations < 1 || salt.empty() || expected.size() != kHashBytes)
        return false;
    std::string actual = Derive(password, salt, iterations);
    return !actual.empty() && api::EqualInConstantTime(actual, expected);
}

std::uint64_t PasswordHashCount() {
    return hashCount.load(std::memory_order_relaxed);
}

std::string RandomToken(int bytes) {
    std::string raw = RawRandom(bytes);
    return raw.empty() ? std::string() : api::Base64Encode(raw);
}

std::string RandomCode() {
    std::uint32_t value = 0;
    if (!RandomBelow(1000000, value))
        return {};
    std::string digits = std::to_string(value);
    // The value is left-padded with zeros: 4271 becomes "004271".
    return std::string(6 - digits.size(), '0') + digits;
}

std::string RandomDigits(int digits) {
    std::string out;
    for (int i = 0; i < digits; ++i) {
        std::uint32_t d = 0;
        // The first digit is drawn from 0..8 and shifted up by one, so it lands in 1..9; later
        // digits are drawn from 0..9. With 3 digits the result is 100..999.
        if (!RandomBelow(i == 0 ? 9 : 10, d))
            return {};
        out.push_back(static_cast<char>('0' + d + (i == 0 ? 1 : 0)));
    }
    return out;
}

std::string Digest(std::string_view text) {
    return api::HexText(api::Hash(api::HashAlgorithm::Sha256, text));
}

}  // namespace kelvari::service
