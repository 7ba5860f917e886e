#pragma once
// Ed25519 signatures of plugin catalogue entries, written once for the stand-in service (which
// signs) and the client (which verifies). The signed text binds the entry's id, name, version
// and package digest, so a valid signature vouches for the package bytes whose SHA-256 the
// client checks after the download, and cannot be moved to another entry.

#include <optional>
#include <string>
#include <string_view>

#include "core/api/plugin_protocol.h"

namespace kelvari::api {

constexpr std::size_t kPluginKeyBytes = 32;        // raw Ed25519 public key
constexpr std::size_t kPluginSignatureBytes = 64;  // raw Ed25519 signature

// "kelvari-plugin/1\n" id "\n" name "\n" version "\n" lower-case sha256 "\n".
std::string PluginSignedText(const PluginEntry& entry);

// A public key written as 64 hex digits or as Base64 of its 32 bytes; nothing for any other
// text.
std::optional<std::string> ParsePluginKey(std::string_view text);

// Whether `signatureBase64` is a valid Ed25519 signature of `message` by the raw 32-byte key.
bool VerifyPluginSignature(std::string_view publicKey, std::string_view message,
                           std::string_view signatureBase64);

}  // namespace kelvari::api
