// Signed catalogue entries: a package is taken only when its entry carries a valid signature of
// the trusted key, and only over https from hosts off this machine. The catalogue comes from a
// loopback server that signs with keys made here.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <memory>

#include "core/api/cipher.h"
#include "core/api/plugin_signature.h"
#include "core/client/api_client.h"
#include "core/plugins/plugin_catalog.h"
#include "core/plugins/plugin_trust.h"
#include "plugin_fixtures.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace kelvari::plugins {
namespace {

using kelvari::testing::LoopbackServer;
using kelvari::testing::ReadFileBytes;
using kelvari::testing::TempDir;
using testing::DemoLibrary;
using testing::Tree;
using Strings = std::vector<std::string>;

// Makes a fresh Ed25519 key pair through OpenSSL's EVP interface for each instance, so the trusted
// key and the stranger key in a test differ. The public half is given as hex of its 32 raw bytes,
// and signatures as Base64.
class SigningKey {
public:
    SigningKey() {
        EVP_PKEY* made = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY_keygen_init(context.get());
        EVP_PKEY_keygen(context.get(), &made);
        key_.reset(made);
    }
    std::string PublicHex() const {
        // An Ed25519 public key is 32 bytes, so the buffer is sized to that before the raw key is
        // copied in.
        std::string raw(32, '\0');
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &length);
        return api::HexText(raw);
    }
    std::string Sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        // Ed25519 signs the message whole, so no digest is named and the one-shot EVP_DigestSign
        // is used rather than update calls.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return api::Base64Encode(std::string_view(reinterpret_cast<char*>(signature), length));
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

TEST(PluginTrustTest, PlainHttpOnlyFromThisMachineUnlessAllowed) {
    const struct {
        const char* url;
        bool allowPlainHttp;
        bool taken;
    } cases[] = {
        {"https://plugins.example.com/v2/", false, true},
        {"HTTPS://plugins.example.com/v2/", false, true},
        {"http://127.0.0.1:8640/v2/", false, true},
        {"http://127.8.9.10/v2/", false, true},
        {"http://localhost:8640/v2/", false, true},
        {"http://[::1]:8640/v2/", false, true},
        {"http://plugins.example.com/v2/", false, false},
        {"http://127.0.0.1.example.com/v2/", false, false},
        {"http://localhost.example.com/v2/", false, false},
        {"http://127.0.0.1@plugins.example.com/v2/", false, false},
        {"http://10.0.0.1:8640/v2/", false, false},
        {"http://plugins.example.com/v2/", true, true},
        {"ftp://127.0.0.1/v2/", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DownloadRefusal(c.url, c.allowPlainHttp).empty(), c.taken);
    }
}

// A key is 32 raw bytes given as 64 hex digits or as Base64. The empty text, 63 digits, a non-hex
// digit and Base64 of 31 bytes are each refused by the parser and leave a keyProblem in the trust
// built from them.
TEST(PluginTrustTest, KeysAreTakenAsHexOrBase64AndNothingElse) {
    const std::string hex(64, 'a');
    const std::string raw = *api::ParsePluginKey(hex);
    EXPECT_EQ(raw.size(), 32u);
    EXPECT_EQ(api::ParsePluginKey(api::Base64Encode(raw)), raw);
    EXPECT_EQ(api::ParsePluginKey(" " + hex + "\n"), raw);  // as read from the .pub file
    for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(64, 'g'),
                                   api::Base64Encode(std::string(31, 'x'))}) {
        EXPECT_FALSE(api::ParsePluginKey(bad)) << bad;
        EXPECT_FALSE(PluginTrust::FromText(bad).keyProblem.empty());
    }
}

TEST(SignedCatalogueTest, OnlyAnEntrySignedByTheTrustedKeyIsInstalled) {
    const std::string library = ReadFileBytes(DemoLibrary(1));
    ASSERT_FALSE(library.empty()) << DemoLibrary(1);
    SigningKey trusted;
    SigningKey stranger;

    api::PluginEntry entry{7, "kelvari_demo", "演示", "说明", "", 0, 1, 0, ""};
    // Size and SHA-256 come from the real library, so the untouched package matches the entry
    // exactly.
    entry.size = static_cast<std::int64_t>(library.size());
    entry.sha256 = api::HexText(api::Hash(api::HashAlgorithm::Sha256, library));
    api::PluginEntry otherDigest = entry;  // what the signature covered before a swap
    otherDigest.sha256 = std::string(64, '0');
    api::PluginEntry otherId = entry;
    otherId.id = 8;
    // Flipping bit 0x20 of one byte in the middle keeps the size but changes the digest, so only
    // the hash check can catch it.
    std::string tamperedLibrary = library;
    tamperedLibrary[tamperedLibrary.size() / 2] ^= 0x20;

    // What the server lists and serves for one case.
    api::PluginEntry listed;
    std::string served;
    // Counts requests for the package, and is reset at the start of each case.
    std::atomic<int> downloads{0};
    // Any path holding /plugin/download/ gets the current package bytes under a .so file name.
    // Every other request gets a page listing the one current entry, read by reference so each
    // case's values are what is served.
    LoopbackServer server([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path.find("/plugin/download/") != std::string::npos) {
            ++downloads;
            res.set_header("Content-Disposition", "attachment; filename=\"kelvari_demo.so\"");
            res.set_content(served, "application/octet-stream");
            return;
        }
        api::PluginPage page;
        page.data.push_back(listed);
        res.set_content(api::WritePluginPage(page), "application/json");
    });
    ASSERT_TRUE(server.IsRunning());
    api::ApiClient client(nullptr, server.BaseUrl());

    // Every case whose signature fails, or whose client has no key, must be refused before any
    // download. Only a valid signature reaches the fetch, and there the digest decides.
    const struct {
        const char* what;
        std::string signature;
        std::string package;
        std::string key;  // the client's configured key
        bool fetched;     // whether the package is asked for at all
        bool installed;
    } cases[] = {
        {"unsigned", "", library, trusted.PublicHex(), false, false},
        {"signed by another key", stranger.Sign(api::PluginSignedText(entry)), library,
         trusted.PublicHex(), false, false},
        {"the signature of another digest", trusted.Sign(api::PluginSignedText(otherDigest)),
         library, trusted.PublicHex(), false, false},
        {"the signature of another entry", trusted.Sign(api::PluginSignedText(otherId)), library,
         trusted.PublicHex(), false, false},
        {"a broken signature", "not base64!", library, trusted.PublicHex(), false, false},
        {"no key configured", trusted.Sign(api::PluginSignedText(entry)), library, "", false,
         false},
        {"signed, but the package changed", trusted.Sign(api::PluginSignedText(entry)),
         tamperedLibrary, trusted.PublicHex(), true, false},
        {"signed and whole", trusted.Sign(api::PluginSignedText(entry)), library,
         trusted.PublicHex(), true, true},
    };
    // Each case gets a fresh run folder and catalogue, so a file installed in one case cannot
    // satisfy the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        const std::string plugins = run.File("plugins");
        listed = entry;
        listed.signature = c.signature;
        served = c.package;
        downloads = 0;
        // The trust is built from the case's key text, so the empty key of the no-key case carries
        // a key problem.
        PluginCatalog catalog(client, plugins, PluginTrust::FromText(c.key));
        ASSERT_TRUE(catalog.LoadPage(1).ok);
        // Install is requested by the entry's id 7, and a success places the library at 7/7.so in
        // the catalogue's folder.
        ActionResult result = catalog.Install(7);
        EXPECT_EQ(result.Ok(), c.installed) << result.message;
        EXPECT_EQ(downloads > 0, c.fetched);
        if (c.installed) {
            EXPECT_TRUE(ReadFileBytes(catalog.Folder() + "/7/7.so") == library);
        } else {
            // A refusal must leave the plugins folder empty and the record marked not installed,
            // whether or not the package was fetched.
            EXPECT_FALSE(result.message.empty());
            EXPECT_EQ(Tree(plugins), Strings{});
            EXPECT_EQ(catalog.Record(1)->status, kNotInstalled);
        }
    }
}

}  // namespace
}  // namespace kelvari::plugins
