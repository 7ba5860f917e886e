#pragma once
// Whom the client trusts for plugin packages: the Ed25519 key that must have signed a catalogue
// entry before its package is fetched, and whether packages may come over plain http from a
// host other than this machine.
//
//   KELVARI_PLUGIN_KEY         the service's public key: 64 hex digits or Base64 of 32 bytes
//                              (kelvari-service admin public-key prints it)
//   KELVARI_PLUGIN_ALLOW_HTTP  "1": plain http is taken from any host, not only loopback

#include <string>
#include <string_view>

namespace kelvari::plugins {

struct PluginTrust {
    std::string publicKey;        // raw 32 bytes; empty: no package is accepted
    std::string keyProblem;       // why publicKey is empty, for the refusal
    bool allowPlainHttp = false;  // http from any host (https and loopback need no leave)

    // The key as text (hex or Base64); a text that is no key leaves publicKey empty.
    static PluginTrust FromText(std::string_view keyText, bool allowPlainHttp = false);
    // From KELVARI_PLUGIN_KEY and KELVARI_PLUGIN_ALLOW_HTTP.
    static PluginTrust FromEnvironment();
};

// Why packages may not be fetched from a service at `baseUrl`; "" when they may: https always,
// http when the host is loopback (localhost, 127.0.0.0/8, [::1]) or allowPlainHttp is set.
std::string DownloadRefusal(std::string_view baseUrl, bool allowPlainHttp);

}  // namespace kelvari::plugins
