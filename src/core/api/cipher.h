#pragma once
// The envelope that carries secrets between the client and the service, and the codecs and
// digests around it.
//
// Envelope = Base64( mac + value + iv ), where value is the Base64 of the ciphertext, iv the Base64
// of the IV, and mac the lower-case hex HMAC of iv text followed by value text under the unfitted
// key. The default is AES-256-CBC with PKCS#7 padding and HMAC-SHA256. Every failure gives an
// empty result; callers treat an empty result as failure. All byte strings are std::string.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvari::api {

enum class HashAlgorithm { None, Md5, Sha1, Sha256, Sha384, Sha512 };

// Padding schemes of the block ciphers (n = bytes to add, 1..block length).
enum PaddingScheme : int {
    kPaddingNone = 0,      // also 1 and 6
    kPaddingZeros = 2,     // n zero bytes
    kPaddingAnsiX923 = 3,  // n-1 zero bytes, then n
    kPaddingIso10126 = 4,  // n-1 random bytes, then n
    kPaddingPkcs7 = 5,     // n bytes of value n; also 7
};

class Encrypter {
public:
    static constexpr std::string_view kDefaultCipher = "AES-256-CBC";
    static constexpr std::string_view kBase64KeyPrefix = "base64:";

    Encrypter();
    ~Encrypter();
    Encrypter(const Encrypter&);
    Encrypter& operator=(const Encrypter&);

    // keyText "base64:<Base64>" gives the decoded bytes; any other text gives its local (GB18030)
    // bytes. cipher is "<AES|DES>-<bits>-<CBC|ECB|OFB|CFB>" (AES 128/192/256; DES 64 = DES,
    // 128 = two-key 3DES, 192 = 3DES) or "RC2" / "RC4" (128-bit keys, no IV). DES, RC2 and RC4
    // need OpenSSL's legacy provider. False for an empty key, an unknown or unavailable cipher,
    // or no MAC hash.
    bool Init(std::string_view keyText, std::string_view cipher = kDefaultCipher,
              HashAlgorithm macHash = HashAlgorithm::Sha256);
    // One of the PaddingScheme values (0 to 7); others are ignored. Default PKCS#7.
    void SetPadding(int scheme);

    std::string Encrypt(std::string_view plain) const;
    std::string EncryptWith(std::string_view plain, std::string_view key) const;
    std::string Decrypt(std::string_view envelope) const;
    std::string DecryptWith(std::string_view envelope, std::string_view key) const;

    // A fresh IV of the algorithm's block length (bytes 1..255).
    std::string NewIv() const;
    std::size_t IvTextLength() const;
    std::string Mac(std::string_view ivText, std::string_view valueText,
                    std::string_view key) const;
    std::size_t MacTextLength(std::string_view key) const;
    static std::string Compose(std::string_view ivText, std::string_view valueText,
                               std::string_view macText);
    // Decodes and splits the envelope and checks its MAC (in constant time).
    bool Open(std::string_view envelope, std::string_view key, std::string& valueText,
              std::string& iv) const;
    // Splits decoded envelope bytes by the expected part lengths.
    bool Split(std::string_view envelopeBytes, std::string& macText, std::string& valueText,
               std::string& ivText) const;

    const std::string& Key() const { return key_; }
    bool IsReady() const { return static_cast<bool>(cipher_); }

private:
    struct Cipher;
    std::string key_;
    std::shared_ptr<const Cipher> cipher_;
    HashAlgorithm macHash_ = HashAlgorithm::Sha256;
    int padding_ = kPaddingPkcs7;
};

// AES-256-CBC / SHA-256 envelope of the local (GB18030) bytes of UTF-8 text under keyText (the
// remembered password's key is startup::CredentialKeys').
std::string EncryptText(std::string_view text, std::string_view keyText);
// The same envelope of bytes taken as they are (a response body of UTF-8 JSON, for instance).
std::string EncryptBytes(std::string_view bytes, std::string_view keyText);
// The plaintext bytes as they were encrypted (local text after EncryptText: LocalToUtf8 them).
std::string DecryptText(std::string_view envelope, std::string_view keyText);

// Standard alphabet with "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Strict: only the standard alphabet, length a multiple of 4, at most two "=" at the end.
// Anything else gives empty bytes.
std::string Base64Decode(std::string_view text);

// Digest bytes; empty for empty input or an unavailable algorithm.
std::string Hash(HashAlgorithm algorithm, std::string_view bytes);
std::string Hmac(HashAlgorithm algorithm, std::string_view data, std::string_view key);
std::size_t DigestLength(HashAlgorithm algorithm);

// Two hex digits per byte; spaced puts one space between pairs.
std::string HexText(std::string_view bytes, bool upper = false, bool spaced = false);
// The value of one hex digit of either case; -1 for any other character.
int HexDigitValue(char c);
// 32 lower-case hex digits of the MD5 of the bytes; empty for empty input.
std::string Md5Hex(std::string_view bytes);

// count bytes, each uniform in 1..255, from the system's cryptographic generator; empty when
// count is not positive or the generator fails.
std::string RandomBytes(int count);

// Equal-length comparison whose time does not depend on where the texts differ.
bool EqualInConstantTime(std::string_view a, std::string_view b);

}  // namespace kelvari::api
