/*
 * Builds the text that a plugin entry's signature covers, reads a public key written as text, and
 * checks a Base64 Ed25519 signature with OpenSSL. A caller parses the key with ParsePluginKey,
 * then passes the raw 32 bytes and the entry's PluginSignedText to VerifyPluginSignature.
 */
#include "core/api/plugin_signature.h"

#include <openssl/evp.h>

#include <cctype>
#include <memory>

#include "core/api/cipher.h"

namespace kelvari::api {
namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string PluginSignedText(const PluginEntry& entry) {
    // The digest is lower-cased, so "AB01…" and "ab01…" sign the same text; the name is taken as
    // it is, so names that differ only in case sign differently.
    return "kelvari-plugin/1\n" + std::to_string(entry.id) + "\n" + entry.name + "\n" +
           std::to_string(entry.version) + "\n" + Lower(entry.sha256) + "\n";
}

std::optional<std::string> ParsePluginKey(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    // For 64 hex digits, each pair becomes one byte, high digit first: "a7" gives 10*16+7 = 167.
    if (text.size() == 2 * kPluginKeyBytes) {
        std::string raw;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int high = HexDigitValue(text[i]);
            const int low = HexDigitValue(text[i + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            raw.push_back(static_cast<char>(high * 16 + low));
        }
        return raw;
    }
    // Base64 of 32 bytes is 44 characters ending in one '='; the round trip refuses any other
    // spelling of the same bytes.
    if (text.size() == 44 && text.back() == '=') {
        std::string raw = Base64Decode(text);
        if (raw.size() == kPluginKeyBytes && Base64Encode(raw) == text)
            return raw;
    }
    return std::nullopt;
}

bool VerifyPluginSignature(std::string_view publicKey, std::string_view message,
                           std::string_view signatureBase64) {
    if (publicKey.size() != kPluginKeyBytes || signatureBase64.empty())
        return false;
    const std::string signature = Base64Decode(signatureBase64);
    // Only the canonical Base64 of exactly 64 bytes passes, so each signature has one accepted
    // text.
    if (signature.size() != kPluginSignatureBytes || Base64Encode(signature) != signatureBase64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    publicKey.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, hence the null digest, and the smart pointers free the key
    // and context on every return.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace kelvari::api
