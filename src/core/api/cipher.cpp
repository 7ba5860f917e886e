/*
 * Implements the encrypt-then-MAC envelope on OpenSSL, along with the Base64, hex, digest and
 * random helpers it is built from. Init turns the key text into bytes and gets from Cipher::Make
 * the fetched EVP cipher with its key, block and IV lengths, held read-only so that copies of an
 * Encrypter share it. Encryption pads by the chosen scheme and runs the cipher with OpenSSL's
 * padding off. It then Base64s the IV and ciphertext, HMACs those two texts and Base64s mac, value
 * and IV joined. Decryption splits by the fixed MAC and IV text lengths, checks the MAC, decrypts
 * and unpads. Failures surface as empty strings, on which each caller stops.
 */
#include "core/api/cipher.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "core/text/encoding.h"

namespace kelvari::api {
namespace {

// OpenSSL always gets a valid pointer, even for an empty view whose data() may be null; the length
// passed beside it stays zero.
const unsigned char* Bytes(std::string_view s) {
    static const unsigned char kNothing = 0;
    return s.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(s.data());
}

// None gives null, which DigestLength, Hash, Hmac and Init all read as unavailable.
const EVP_MD* DigestOf(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::Md5:
            return EVP_md5();
        case HashAlgorithm::Sha1:
            return EVP_sha1();
        case HashAlgorithm::Sha256:
            return EVP_sha256();
        case HashAlgorithm::Sha384:
            return EVP_sha384();
        case HashAlgorithm::Sha512:
            return EVP_sha512();
        case HashAlgorithm::None:
            break;
    }
    return nullptr;
}

// DES, RC2 and RC4 live in OpenSSL's legacy provider. It is loaded into a context of our own
// so that the process-wide default context stays as OpenSSL set it up.
OSSL_LIB_CTX* LegacyContext() {
    // Built once on first use; a failure is kept as null and never retried, so legacy ciphers then
    // stay unavailable for the process.
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        if (!ctx)
            return static_cast<OSSL_LIB_CTX*>(nullptr);
        // Both providers are loaded so that fetches here are not limited to legacy algorithms; a
        // failed load has its queued errors cleared.
        if (!OSSL_PROVIDER_load(ctx, "legacy") || !OSSL_PROVIDER_load(ctx, "default")) {
            ERR_clear_error();
            return static_cast<OSSL_LIB_CTX*>(nullptr);
        }
        return ctx;
    }();
    return context;
}

// Tries the default context first and the legacy context only when that fetch fails, clearing
// queued errors after each failed fetch; the caller owns the returned cipher.
EVP_CIPHER* FetchCipher(const std::string& name) {
    if (EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr))
        return cipher;
    ERR_clear_error();
    OSSL_LIB_CTX* legacy = LegacyContext();
    EVP_CIPHER* cipher = legacy ? EVP_CIPHER_fetch(legacy, name.c_str(), nullptr) : nullptr;
    if (!cipher)
        ERR_clear_error();
    return cipher;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Splits on every dash and keeps empty parts, so AES-256-CBC gives three parts and AES--CBC three
// with an empty middle. On the last part dash is npos, and substr clamps the huge length to the
// end.
std::vector<std::string> SplitDashes(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dash = s.find('-', start);
        parts.push_back(s.substr(start, dash - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    return parts;
}

// Cuts the key to the cipher's length or fills it with zero bytes: a 5-byte key for AES-256
// becomes those 5 bytes and 27 zeros. Only the cipher sees the fitted key; the MAC uses the key as
// given.
std::string FitKey(std::string_view key, std::size_t length) {
    std::string fitted(key.substr(0, length));
    fitted.resize(length, '\0');
    return fitted;
}

// n always lies in 1..block, so an already aligned input gains a whole block: 13 bytes in a
// 16-byte block give n = 3, while 16 bytes give n = 16. Stream ciphers (block 0) and schemes 0, 1
// and 6 return the data unchanged.
std::string Pad(std::string_view data, std::size_t block, int scheme) {
    std::string out(data);
    if (block <= 1)
        return out;
    std::size_t n = block - data.size() % block;
    switch (scheme) {
        case kPaddingZeros:
            out.append(n, '\0');
            break;
        case kPaddingAnsiX923:
            out.append(n - 1, '\0');
            out.push_back(static_cast<char>(n));
            break;
        case kPaddingIso10126: {
            // RandomBytes never yields zero bytes; a size other than n - 1 means the generator
            // failed, and the empty return stops EncryptWith.
            std::string filler = RandomBytes(static_cast<int>(n - 1));
            if (filler.size() != n - 1)
                return {};
            out += filler;
            out.push_back(static_cast<char>(n));
            break;
        }
        case kPaddingPkcs7:
        case 7:
            out.append(n, static_cast<char>(n));
            break;
        default:
            break;
    }
    return out;
}

// Undoes Pad for the same block and scheme; false makes DecryptWith return empty.
bool Unpad(std::string& data, std::size_t block, int scheme) {
    if (block <= 1)
        return true;
    switch (scheme) {
        case kPaddingZeros: {
            std::size_t cut = 0;
            while (cut < block && cut < data.size() && data[data.size() - 1 - cut] == '\0')
                ++cut;
            data.resize(data.size() - cut);
            return true;
        }
        case kPaddingAnsiX923:
        case kPaddingIso10126:
        case kPaddingPkcs7:
        case 7: {
            // These three schemes are undone alike from the count in the last byte, which must lie
            // in 1..block and not exceed the data: with block 16, a last byte of 3 drops 3 bytes,
            // and 0 or 17 fails.
            if (data.empty())
                return false;
            std::size_t n = static_cast<unsigned char>(data.back());
            if (n == 0 || n > block || n > data.size())
                return false;
            data.resize(data.size() - n);
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

// The resolved form of a cipher name, built only by Make and shared read-only between Encrypter
// copies; it frees the EVP cipher it owns.
struct Encrypter::Cipher {
    EVP_CIPHER* evp = nullptr;
    std::size_t keyLength = 0;
    std::size_t blockLength = 0;  // padding unit; 0 for a stream cipher
    std::size_t ivLength = 0;     // IV bytes carried by the envelope

    ~Cipher() { EVP_CIPHER_free(evp); }

    static std::shared_ptr<const Cipher> Make(std::string_view cipherName);
    // Runs the whole cipher over the input; empty on failure.
    std::string Run(bool encrypt, std::string_view key, std::string_view iv,
                    std::string_view input) const;
};

// Names are compared upper-cased, so case does not matter. Example: DES-128-CBC becomes
// DES-EDE-CBC with a 16-byte key, and AES-192-ECB keeps its name with a 24-byte key. Any other
// shape, size or mode gives null.
std::shared_ptr<const Encrypter::Cipher> Encrypter::Cipher::Make(std::string_view cipherName) {
    std::string name = Upper(cipherName);
    std::string evpName;
    auto cipher = std::make_shared<Cipher>();
    if (name == "RC4") {
        evpName = "RC4";
        cipher->keyLength = 16;
        cipher->blockLength = 0;
        // RC4 takes no IV; the envelope still carries one so that its layout stays the same.
        cipher->ivLength = 8;
    } else if (name == "RC2") {
        // ECB takes no IV, so the IV the envelope carries goes unused by the cipher.
        evpName = "RC2-ECB";
        cipher->keyLength = 16;
        cipher->blockLength = cipher->ivLength = 8;
    } else {
        std::vector<std::string> parts = SplitDashes(name);
        if (parts.size() != 3)
            return nullptr;
        const std::string& mode = parts[2];
        if (mode != "CBC" && mode != "ECB" && mode != "OFB" && mode != "CFB")
            return nullptr;
        if (parts[0] == "AES") {
            if (parts[1] != "128" && parts[1] != "192" && parts[1] != "256")
                return nullptr;
            evpName = "AES-" + parts[1] + "-" + mode;
            cipher->blockLength = cipher->ivLength = 16;
        } else if (parts[0] == "DES") {
            if (parts[1] == "64")
                evpName = "DES-" + mode;
            else if (parts[1] == "128")
                evpName = "DES-EDE-" + mode;
            else if (parts[1] == "192")
                evpName = "DES-EDE3-" + mode;
            else
                return nullptr;
            cipher->blockLength = cipher->ivLength = 8;
        } else {
            return nullptr;
        }
        // The bit count was checked above, so stoul cannot throw here: 256 / 8 = 32, and 64 / 8 =
        // 8 for single DES.
        cipher->keyLength = std::stoul(parts[1]) / 8;
    }
    cipher->evp = FetchCipher(evpName);
    if (!cipher->evp)
        return nullptr;
    // Refuses a fetched cipher whose key length differs from the one derived above.
    if (static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher->evp)) != cipher->keyLength)
        return nullptr;
    return cipher;
}

std::string Encrypter::Cipher::Run(bool encrypt, std::string_view key, std::string_view iv,
                                   std::string_view input) const {
    // ECB and RC4 report IV length 0 and get a null IV; otherwise the given IV must be at least as
    // long as OpenSSL expects.
    std::size_t evpIvLength = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(evp));
    if (evpIvLength > iv.size())
        return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return {};
    // With padding off the output matches the input length; the 32 spare bytes leave room for what
    // CipherFinal writes.
    std::string out(input.size() + 32, '\0');
    int written = 0;
    int tail = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    // OpenSSL's padding is off because Pad and Unpad apply the chosen scheme; for CBC and ECB,
    // input that is not whole blocks then makes CipherFinal fail.
    bool ok = EVP_CipherInit_ex2(ctx, evp, Bytes(key), evpIvLength ? Bytes(iv) : nullptr,
                                 encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, outBytes, &written, Bytes(input),
                               static_cast<int>(input.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, outBytes + written, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        ERR_clear_error();
        return {};
    }
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

Encrypter::Encrypter() = default;
Encrypter::~Encrypter() = default;
Encrypter::Encrypter(const Encrypter&) = default;
Encrypter& Encrypter::operator=(const Encrypter&) = default;

// Resets first, so a failed Init leaves the encrypter not ready rather than keeping its previous
// key and cipher.
bool Encrypter::Init(std::string_view keyText, std::string_view cipher, HashAlgorithm macHash) {
    cipher_.reset();
    key_.clear();
    if (cipher.empty() || macHash == HashAlgorithm::None || !DigestOf(macHash))
        return false;
    // A malformed Base64 key decodes to empty bytes, which the next check refuses.
    std::string key = keyText.substr(0, kBase64KeyPrefix.size()) == kBase64KeyPrefix
                          ? Base64Decode(keyText.substr(kBase64KeyPrefix.size()))
                          : text::Utf8ToLocal(keyText);
    // An empty key would quietly encrypt under all zero bytes.
    if (key.empty())
        return false;
    auto made = Cipher::Make(cipher);
    if (!made)
        return false;
    key_ = std::move(key);
    cipher_ = std::move(made);
    macHash_ = macHash;
    return true;
}

void Encrypter::SetPadding(int scheme) {
    if (scheme >= 0 && scheme <= 7)
        padding_ = scheme;
}

std::string Encrypter::Encrypt(std::string_view plain) const {
    return EncryptWith(plain, key_);
}

std::string Encrypter::Decrypt(std::string_view envelope) const {
    return DecryptWith(envelope, key_);
}

// Each call draws a fresh IV, so the same text gives a different envelope each time. The MAC
// covers the IV text then the value text, under the unfitted key.
std::string Encrypter::EncryptWith(std::string_view plain, std::string_view key) const {
    if (!cipher_ || plain.empty())
        return {};
    std::string iv = NewIv();
    if (iv.empty())
        return {};
    std::string padded = Pad(plain, cipher_->blockLength, padding_);
    if (padded.empty())
        return {};
    std::string ciphertext = cipher_->Run(true, FitKey(key, cipher_->keyLength), iv, padded);
    if (ciphertext.empty())
        return {};
    std::string ivText = Base64Encode(iv);
    std::string value = Base64Encode(ciphertext);
    std::string mac = Mac(ivText, value, key);
    if (mac.empty())
        return {};
    return Base64Encode(Compose(ivText, value, mac));
}

// Open checks the MAC before anything is decrypted, so a wrong key or an altered envelope fails
// there; decryption then uses the IV the envelope carries.
std::string Encrypter::DecryptWith(std::string_view envelope, std::string_view key) const {
    std::string value;
    std::string iv;
    if (!cipher_ || !Open(envelope, key, value, iv))
        return {};
    std::string ciphertext = Base64Decode(value);
    if (ciphertext.empty())
        return {};
    std::string plain = cipher_->Run(false, FitKey(key, cipher_->keyLength), iv, ciphertext);
    if (!Unpad(plain, cipher_->blockLength, padding_))
        return {};
    return plain;
}

std::string Encrypter::NewIv() const {
    return cipher_ ? RandomBytes(static_cast<int>(cipher_->ivLength)) : std::string();
}

// Base64 length of the IV: 16 bytes give 24 characters, 8 give 12.
std::size_t Encrypter::IvTextLength() const {
    return cipher_ ? (cipher_->ivLength + 2) / 3 * 4 : 0;
}

// Open compares this lower-case hex with the envelope's MAC text byte for byte, so upper-case hex
// would not match.
std::string Encrypter::Mac(std::string_view ivText, std::string_view valueText,
                           std::string_view key) const {
    std::string data;
    data.reserve(ivText.size() + valueText.size());
    data.append(ivText).append(valueText);
    return HexText(Hmac(macHash_, data, key));
}

// SHA-256 gives 32 bytes, so 64 hex characters.
std::size_t Encrypter::MacTextLength(std::string_view /*key*/) const {
    return 2 * DigestLength(macHash_);
}

std::string Encrypter::Compose(std::string_view ivText, std::string_view valueText,
                               std::string_view macText) {
    std::string out;
    out.reserve(macText.size() + valueText.size() + ivText.size());
    out.append(macText).append(valueText).append(ivText);
    return out;
}

// The value text is whatever lies between the fixed-length MAC and IV texts and must be at least
// one byte: with AES and SHA-256 that is 64 plus 24, so 88 bytes or fewer fail.
bool Encrypter::Split(std::string_view envelopeBytes, std::string& macText, std::string& valueText,
                      std::string& ivText) const {
    std::size_t macLength = MacTextLength(key_);
    std::size_t ivLength = IvTextLength();
    if (macLength == 0 || ivLength == 0 || envelopeBytes.size() <= macLength + ivLength)
        return false;
    macText.assign(envelopeBytes.substr(0, macLength));
    valueText.assign(envelopeBytes.substr(macLength, envelopeBytes.size() - macLength - ivLength));
    ivText.assign(envelopeBytes.substr(envelopeBytes.size() - ivLength));
    return true;
}

// The MAC is checked over the IV and value texts as they came, before either is trusted further.
bool Encrypter::Open(std::string_view envelope, std::string_view key, std::string& valueText,
                     std::string& iv) const {
    if (envelope.empty())
        return false;
    std::string macText;
    std::string ivText;
    if (!Split(Base64Decode(envelope), macText, valueText, ivText))
        return false;
    iv = Base64Decode(ivText);
    if (iv.empty())
        return false;
    return EqualInConstantTime(Mac(ivText, valueText, key), macText);
}

// Builds a fresh Encrypter per call with Init's defaults; a key Init refuses gives empty.
std::string EncryptBytes(std::string_view bytes, std::string_view keyText) {
    Encrypter encrypter;
    if (!encrypter.Init(keyText))
        return {};
    return encrypter.Encrypt(bytes);
}

std::string EncryptText(std::string_view text, std::string_view keyText) {
    return EncryptBytes(text::Utf8ToLocal(text), keyText);
}

std::string DecryptText(std::string_view envelope, std::string_view keyText) {
    Encrypter encrypter;
    if (!encrypter.Init(keyText))
        return {};
    return encrypter.Decrypt(envelope);
}

std::string Base64Encode(std::string_view bytes) {
    if (bytes.empty())
        return {};
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte; its return value trims that
    // off.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(bytes),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string Base64Decode(std::string_view text) {
    static const std::array<signed char, 256> kValues = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);
        constexpr std::string_view kAlphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < kAlphabet.size(); ++i)
            values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    if (text.empty() || text.size() % 4 != 0)
        return {};
    // The text is at least 4 characters here, so reading the one before last is valid.
    std::size_t padding = text.back() != '=' ? 0 : (text[text.size() - 2] == '=' ? 2 : 1);
    std::string out(text.size() / 4 * 3, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g, in += 4, o += 3) {
        bool last = g + 1 == groups;
        int v0 = kValues[in[0]];
        int v1 = kValues[in[1]];
        // Padded positions count as zero only in the last group; four characters ending in == fill
        // 3 bytes, of which the final resize keeps 1.
        int v2 = last && padding == 2 ? 0 : kValues[in[2]];
        int v3 = last && padding >= 1 ? 0 : kValues[in[3]];
        // Any byte outside the alphabet (a stray "=" included) has the value -1.
        if ((v0 | v1 | v2 | v3) < 0)
            return {};
        unsigned group = static_cast<unsigned>(v0) << 18 | static_cast<unsigned>(v1) << 12 |
                         static_cast<unsigned>(v2) << 6 | static_cast<unsigned>(v3);
        o[0] = static_cast<unsigned char>(group >> 16);
        o[1] = static_cast<unsigned char>(group >> 8);
        o[2] = static_cast<unsigned char>(group);
    }
    out.resize(out.size() - padding);
    return out;
}

std::size_t DigestLength(HashAlgorithm algorithm) {
    const EVP_MD* md = DigestOf(algorithm);
    return md ? static_cast<std::size_t>(EVP_MD_get_size(md)) : 0;
}

// Empty input gives empty rather than the digest of nothing.
std::string Hash(HashAlgorithm algorithm, std::string_view bytes) {
    const EVP_MD* md = DigestOf(algorithm);
    if (!md || bytes.empty())
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// Unlike Hash, empty data and an empty key are both accepted.
std::string Hmac(HashAlgorithm algorithm, std::string_view data, std::string_view key) {
    const EVP_MD* md = DigestOf(algorithm);
    if (!md)
        return {};
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(md, Bytes(key), static_cast<int>(key.size()), Bytes(data), data.size(), mac,
              &length)) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(mac), length);
}

std::string HexText(std::string_view bytes, bool upper, bool spaced) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char b : bytes) {
        if (spaced && !out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Md5Hex(std::string_view bytes) {
    return HexText(Hash(HashAlgorithm::Md5, bytes));
}

// Draws 64 bytes at a time until count non-zero bytes are collected; a generator failure discards
// them all.
std::string RandomBytes(int count) {
    if (count <= 0)
        return {};
    std::string out;
    out.reserve(static_cast<std::size_t>(count));
    unsigned char buffer[64];
    // Zero bytes are drawn again rather than mapped, which keeps 1..255 uniform.
    while (out.size() < static_cast<std::size_t>(count)) {
        if (RAND_bytes(buffer, sizeof buffer) != 1) {
            ERR_clear_error();
            return {};
        }
        for (unsigned char b : buffer) {
            if (b != 0 && out.size() < static_cast<std::size_t>(count))
                out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

// Texts of different lengths return false at once; only the contents are compared in constant
// time.
bool EqualInConstantTime(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(Bytes(a), Bytes(b), a.size()) == 0;
}

}  // namespace kelvari::api
