#pragma once
// The stand-in's Ed25519 key for plugin packages. It lives in the data folder: the private key
// in "plugin-signing.key" (PEM, owner-only), made on first use; its public half, as hex, in
// "plugin-signing.pub", so that whoever starts the service can hand it to the client
// (KELVARI_PLUGIN_KEY).

#include <memory>
#include <string>
#include <string_view>

namespace kelvari::service {

constexpr const char* kPluginKeyFile = "plugin-signing.key";
constexpr const char* kPluginPublicKeyFile = "plugin-signing.pub";

class PluginSigner {
public:
    // Reads the key of the data folder `root`, making it when there is none; null (with the
    // reason) when it cannot be read or made.
    static std::unique_ptr<PluginSigner> Open(const std::string& root, std::string& error);
    ~PluginSigner();
    PluginSigner(const PluginSigner&) = delete;
    PluginSigner& operator=(const PluginSigner&) = delete;

    // Base64 of the 64-byte signature; "" when signing fails.
    std::string Sign(std::string_view message) const;
    const std::string& PublicKey() const { return publicKey_; }  // raw 32 bytes

private:
    struct Key;
    explicit PluginSigner(std::unique_ptr<Key> key, std::string publicKey);
    std::unique_ptr<Key> key_;
    std::string publicKey_;
};

}  // namespace kelvari::service
