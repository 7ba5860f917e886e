#pragma once
// The service's secrets: slow salted password hashes, random session and reset tokens, six-digit
// mail codes, and the one-way digests under which tokens and codes are stored (a copy of the
// database never hands out a usable token).

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvari::service {

// PBKDF2-HMAC-SHA256, 16 bytes of salt. The cost goes into the stored text, so hashes made
// with another cost keep verifying.
inline constexpr int kDefaultPasswordIterations = 600000;

// "pbkdf2-sha256$<iterations>$<salt Base64>$<hash Base64>"; "" when the generator fails.
std::string HashPassword(std::string_view password, int iterations);
// Compares in constant time; false for a stored text that is not of the form above.
bool CheckPassword(std::string_view password, std::string_view stored);
// How many password hashes this process has computed (each HashPassword and each CheckPassword
// of a well-formed stored text is one): what the hashing limits are measured by.
std::uint64_t PasswordHashCount();

// Base64 of `bytes` random bytes from OpenSSL's generator; "" when it fails.
std::string RandomToken(int bytes = 32);
// Six decimal digits, uniform over 000000..999999; "" when the generator fails.
std::string RandomCode();
// A decimal number of `digits` digits (the first not 0); "" when the generator fails.
std::string RandomDigits(int digits);

// Lower-case hex SHA-256 of the text: how tokens and codes are kept.
std::string Digest(std::string_view text);

}  // namespace kelvari::service
