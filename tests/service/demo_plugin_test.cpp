// The demo plugin in the demo world's catalogue: a real plugin library in a zip whose digest the
// catalogue carries and signs, the admin command that publishes its second version, and the
// signing key in the data folder.
#include <sys/stat.h>

#include <filesystem>

#include "core/api/plugin_signature.h"

#include "core/plugins/package_install.h"
#include "core/plugins/plugin_catalog.h"
#include "service/plugin_signer.h"
#include "service_fixture.h"
#include "support/answers.h"
#include "support/temp_dir.h"

namespace kelvari::service {
namespace {

// Tests the demo plugin published in a service started in demo mode, through the client, the admin
// command and the signer. Entry finds the entry named kelvari_demo on the first catalogue page.
// DownloadedLibrary downloads that entry's package, checks its digest and size against the entry,
// unpacks it and returns the library's bytes. BuiltLibrary reads the same library from the build
// tree, so each download is compared byte for byte with what was built, before and after version 2
// is published.
class DemoPluginTest : public ServiceTest {
protected:
    DemoPluginTest() : ServiceTest({.demo = true}) {}

    // The demo plugin's catalogue entry.
    api::PluginEntry Entry() {
        // Only page 1 is searched, so the demo plugin must appear on the first page of the
        // product's plugins.
        api::Answer<api::PluginPage> page = client.ListPlugins(api::kProductWord, 1);
        EXPECT_TRUE(AnswerOk(page));
        for (const api::PluginEntry& entry : page.Value().data) {
            if (entry.name == "kelvari_demo")
                return entry;
        }
        // After the failure a default entry is returned, so the caller keeps running and its own
        // checks on that entry fail as well.
        ADD_FAILURE() << "no demo plugin among " << page.Value().data.size();
        return {};
    }

    // The library inside the downloaded package, after checking the package's digest.
    std::string DownloadedLibrary(const api::PluginEntry& entry) {
        testing::TempDir target;
        const std::string saved = client.DownloadPlugin(entry.id, target.path());
        EXPECT_EQ(std::filesystem::path(saved).filename(), "kelvari_demo.zip");
        // The digest is checked on the zip as saved, before unpacking, so a package that differs
        // from its entry fails here rather than only in the library comparison.
        EXPECT_EQ(plugins::FileSha256(saved), entry.sha256);
        EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(saved)), entry.size);
        const std::string unpacked = target.File("unpacked");
        std::filesystem::create_directory(unpacked);
        plugins::UnpackResult result = plugins::UnpackArchive(saved, unpacked, {});
        EXPECT_TRUE(result.ok) << result.message;
        return testing::ReadFileBytes(unpacked + "/kelvari_demo.so");
    }

    static std::string BuiltLibrary(int version) {
        // With KELVARI_BUILD_DIR unset the path is relative to the working folder; the first test
        // asserts the version 1 bytes are not empty, which catches a wrong folder.
        const char* build = std::getenv("KELVARI_BUILD_DIR");
        return testing::ReadFileBytes(std::string(build ? build : ".") + "/src/plugins/demo/v" +
                                      std::to_string(version) + "/kelvari_demo.so");
    }
};

TEST_F(DemoPluginTest, PublishedAtVersionOneAndThenTwo) {
    const api::PluginEntry first = Entry();
    EXPECT_EQ(first.title, "演示插件");
    EXPECT_EQ(first.version, 1);
    EXPECT_DOUBLE_EQ(first.price, 0);
    EXPECT_NE(first.logoUrl, "");
    const std::string v1 = BuiltLibrary(1);
    ASSERT_FALSE(v1.empty());
    EXPECT_EQ(DownloadedLibrary(first), v1);

    // Publishing version 2 keeps the entry's id but gives it a new version and digest.
    auto published = service.Admin({"publish-demo-plugin", "--version", "2"});
    ASSERT_EQ(published.exitCode, 0) << published.output;
    const api::PluginEntry second = Entry();
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.version, 2);
    EXPECT_NE(second.sha256, first.sha256);
    EXPECT_EQ(DownloadedLibrary(second), BuiltLibrary(2));

    // Only versions 1 and 2 exist: 3 exits with code 1 and a message naming them.
    auto refused = service.Admin({"publish-demo-plugin", "--version", "3"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("--version wants 1 or 2"), std::string::npos) << refused.output;
}

TEST_F(DemoPluginTest, EntriesAreSignedByTheKeyKeptInTheDataFolder) {
    // The fixture's key and both output formats of the public-key command must all parse to the
    // same key.
    const std::optional<std::string> key = api::ParsePluginKey(service.PluginKey());
    ASSERT_TRUE(key);
    auto hex = service.Admin({"public-key"});
    auto base64 = service.Admin({"public-key", "--format", "base64"});
    ASSERT_EQ(hex.exitCode, 0) << hex.output;
    ASSERT_EQ(base64.exitCode, 0) << base64.output;
    EXPECT_EQ(api::ParsePluginKey(hex.output), key);
    EXPECT_EQ(api::ParsePluginKey(base64.output), key);
    struct stat st {};
    ASSERT_EQ(stat((service.DataFolder() + "/plugin-signing.key").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits: the key file must be readable and writable
    // by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    api::Answer<api::PluginPage> page = client.ListPlugins(api::kProductWord, 1);
    ASSERT_TRUE(AnswerOk(page));
    ASSERT_FALSE(page.Value().data.empty());
    for (const api::PluginEntry& entry : page.Value().data) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(
            api::VerifyPluginSignature(*key, api::PluginSignedText(entry), entry.signature));
    }
    // A new version is signed anew; the old signature does not cover it.
    const api::PluginEntry first = Entry();
    ASSERT_EQ(service.Admin({"publish-demo-plugin", "--version", "2"}).exitCode, 0);
    const api::PluginEntry second = Entry();
    EXPECT_TRUE(api::VerifyPluginSignature(*key, api::PluginSignedText(second), second.signature));
    // The first version's signature must not verify the second version's signed text.
    EXPECT_FALSE(api::VerifyPluginSignature(*key, api::PluginSignedText(second), first.signature));
}

TEST(PluginSignerTest, TheKeyIsMadeOnceAndRefusedWhenOthersCanReadIt) {
    testing::TempDir data;
    std::string error;
    // The first Open makes the key and the second reads it back, as the equal public keys and the
    // cross-verified signature show.
    std::unique_ptr<PluginSigner> made = PluginSigner::Open(data.path(), error);
    ASSERT_TRUE(made) << error;
    std::unique_ptr<PluginSigner> again = PluginSigner::Open(data.path(), error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->PublicKey(), made->PublicKey());
    EXPECT_TRUE(api::VerifyPluginSignature(made->PublicKey(), "text", again->Sign("text")));

    // With 0640 the group may read the key, and Open then refuses it with an error naming its
    // owner.
    chmod(data.File(kPluginKeyFile).c_str(), 0640);
    EXPECT_FALSE(PluginSigner::Open(data.path(), error));
    EXPECT_NE(error.find("only its owner"), std::string::npos) << error;
}

}  // namespace
}  // namespace kelvari::service
