/*
 * Checks how CredentialKeys picks the key it encrypts credentials with: the KELVARI_CREDENTIAL_KEY
 * setting first, then a keyring reached through CredentialKeyring, then a key file in the
 * configured directory with owner-only permissions. FakeKeyring stands in for the keyring,
 * answering with a fixed state and counting its reads and writes. Each case configures a fresh
 * CredentialKeys and encrypts a password. It then opens the envelope with the key expected from
 * the reported source, which proves that source was really used. Further tests cover the key file
 * across runs, reading data under earlier keys, and the home directory when HOME is unset.
 */
#include "core/startup/credential_keys.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "core/api/cipher.h"
#include "core/platform/paths.h"
#include "core/text/encoding.h"
#include "support/temp_dir.h"

namespace kelvari::startup {
namespace {

using State = CredentialKeyring::State;
using Source = CredentialKeys::Source;

// A keyring that answers as told and remembers what it was given.
class FakeKeyring : public CredentialKeyring {
public:
    // With takesWrites false, Write counts the call but returns false and keeps the state and key,
    // which models a keyring that refuses to store a key.
    explicit FakeKeyring(State state, std::string key = {}, bool takesWrites = true)
        : state_(state), key_(std::move(key)), takesWrites_(takesWrites) {}
    // Reads are counted so a test can check that the keyring is asked only once per Configure
    // call.
    Lookup Read() override {
        ++reads;
        return {state_, key_};
    }
    // A successful write switches the state to kFound and keeps the key, so a later Read returns
    // it and key() lets the test decrypt with it.
    bool Write(const std::string& key) override {
        ++writes;
        if (!takesWrites_)
            return false;
        state_ = State::kFound;
        key_ = key;
        return true;
    }
    const std::string& key() const { return key_; }
    int reads = 0;
    int writes = 0;

private:
    State state_;
    std::string key_;
    bool takesWrites_;
};

class CredentialKeysTest : public ::testing::Test {
protected:
    // The setting is cleared before and after each test, so a value from the shell or from another
    // test can't make the setting win.
    void SetUp() override { ::unsetenv("KELVARI_CREDENTIAL_KEY"); }
    void TearDown() override { ::unsetenv("KELVARI_CREDENTIAL_KEY"); }

    std::string KeyFile() const { return dir.File(std::string(kCredentialKeyFileName)); }
    bool KeyFileExists() const { return ::access(KeyFile().c_str(), F_OK) == 0; }

    testing::TempDir dir;
};

// This is a well-formed 32-byte key in the "base64:" form; the "short" key in a case below checks
// that a found but unusable key is replaced.
const std::string kKeyringKey = "base64:" + api::Base64Encode(std::string(32, 'r'));

TEST_F(CredentialKeysTest, TheKeyComesFromTheSettingTheKeyringOrAnOwnerOnlyFile) {
    struct Case {
        const char* name;
        bool setting;
        std::shared_ptr<FakeKeyring> keyring;
        Source source;
        bool keyFile;
        int keyringWrites;
    };
    // keyFile says whether a key file should exist afterwards and keyringWrites how many writes
    // are expected; for example, a refusing keyring is written once and the file is then used.
    const Case cases[] = {
        {"setting beats keyring", true, std::make_shared<FakeKeyring>(State::kFound, kKeyringKey),
         Source::kSetting, false, 0},
        {"keyring's key", false, std::make_shared<FakeKeyring>(State::kFound, kKeyringKey),
         Source::kKeyring, false, 0},
        {"keyring without a key gets one", false, std::make_shared<FakeKeyring>(State::kMissing),
         Source::kKeyring, false, 1},
        {"keyring holding no usable key gets one", false,
         std::make_shared<FakeKeyring>(State::kFound, "short"), Source::kKeyring, false, 1},
        {"keyring refusing the key", false,
         std::make_shared<FakeKeyring>(State::kMissing, "", false), Source::kKeyFile, true, 1},
        {"keyring not running", false, std::make_shared<FakeKeyring>(State::kUnavailable),
         Source::kKeyFile, true, 0},
        {"no keyring", false, nullptr, Source::kKeyFile, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(KeyFile().c_str());
        if (c.setting)
            ::setenv("KELVARI_CREDENTIAL_KEY", "a deployment's own key", 1);
        else
            ::unsetenv("KELVARI_CREDENTIAL_KEY");
        CredentialKeys keys;
        keys.Configure(dir.path(), c.keyring);
        const std::string envelope = keys.Encrypt("密码Abc123");
        ASSERT_FALSE(envelope.empty());
        EXPECT_EQ(keys.KeySource(), c.source);
        EXPECT_EQ(KeyFileExists(), c.keyFile);
        if (c.keyring) {
            EXPECT_EQ(c.keyring->writes, c.keyringWrites);
        }

        // The expected key is taken from the reported source: the setting's text, whatever the
        // fake keyring stored, or the file's bytes.
        std::string key = c.source == Source::kSetting   ? "a deployment's own key"
                          : c.source == Source::kKeyring ? c.keyring->key()
                                                         : testing::ReadFileBytes(KeyFile());
        // The key file ends with a newline (the later test shows it holds the key plus "\n"), so
        // the newline is dropped before the key is used.
        if (!key.empty() && key.back() == '\n')
            key.pop_back();
        EXPECT_EQ(text::LocalToUtf8(api::DecryptText(envelope, key)), "密码Abc123");
        // The new envelope must not open with the legacy key, which shows fresh data isn't written
        // under it.
        EXPECT_EQ(api::DecryptText(envelope, LegacyCredentialKeyText()), "");
        bool stale = true;
        // stale starts true so the test can see Decrypt clear it for data under the current key.
        EXPECT_EQ(keys.Decrypt(envelope, &stale), "密码Abc123");
        EXPECT_FALSE(stale);
        if (c.keyFile) {
            struct stat info {};
            ASSERT_EQ(::stat(KeyFile().c_str(), &info), 0);
            // Only the permission bits are compared; the file must be readable and writable by its
            // owner alone.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
    }
}

TEST_F(CredentialKeysTest, TheKeyFileKeepsItsKeyAcrossRunsAndIsReplacedWhenDamaged) {
    CredentialKeys first;
    first.Configure(dir.path(), nullptr);
    const std::string envelope = first.Encrypt("pw-1");
    CredentialKeys second;
    second.Configure(dir.path(), nullptr);
    EXPECT_EQ(second.Decrypt(envelope), "pw-1");

    // Two installations never share a key.
    testing::TempDir other;
    CredentialKeys elsewhere;
    elsewhere.Configure(other.path(), nullptr);
    // The other directory gets its own key file, so the envelope doesn't open there and Decrypt
    // yields an empty string.
    EXPECT_EQ(elsewhere.Decrypt(envelope), "");

    // A copy with wider permissions is narrowed; a damaged file gets a new key.
    ::chmod(KeyFile().c_str(), 0644);
    // A key file with mode 0644 still yields its key, and the call resets the mode to 0600.
    EXPECT_FALSE(ReadOrMakeKeyFile(KeyFile()).empty());
    struct stat info {};
    ASSERT_EQ(::stat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // After the file's content is replaced with text that is not a key, ReadOrMakeKeyFile writes a
    // fresh "base64:" key followed by a newline.
    testing::WriteFileBytes(KeyFile(), "not a key\n");
    const std::string made = ReadOrMakeKeyFile(KeyFile());
    EXPECT_EQ(made.rfind("base64:", 0), 0u);
    EXPECT_EQ(testing::ReadFileBytes(KeyFile()), made + "\n");
}

TEST_F(CredentialKeysTest, EarlierKeysStillOpenWhatTheyEncryptedAndSayItIsStale) {
    const std::string legacy = api::EncryptText("旧密码1", LegacyCredentialKeyText());
    // The directory is still empty here, so this call creates the key file that the configured
    // object later treats as an earlier key.
    const std::string underFile = api::EncryptText("file-pw", ReadOrMakeKeyFile(KeyFile()));

    // The keyring took over from the key file.
    auto keyring = std::make_shared<FakeKeyring>(State::kFound, kKeyringKey);
    CredentialKeys keys;
    keys.Configure(dir.path(), keyring);
    // stale is set when the text opened only under an earlier key; it is true for both legacy and
    // file data and false when no key opens it.
    bool stale = false;
    EXPECT_EQ(keys.Decrypt(legacy, &stale), "旧密码1");
    EXPECT_TRUE(stale);
    EXPECT_EQ(keys.Decrypt(underFile, &stale), "file-pw");
    EXPECT_TRUE(stale);
    EXPECT_EQ(keys.Decrypt(api::EncryptText("x", "some other key"), &stale), "");
    EXPECT_FALSE(stale);
    EXPECT_EQ(keys.Decrypt("", &stale), "");
    // The keyring is asked once per configuration.
    EXPECT_EQ(keyring->reads, 1);
}

TEST(HomeDirectory, WithoutHomeTheAccountsEntryNamesIt) {
    const char* saved = std::getenv("HOME");
    const std::string home = saved ? saved : "";
    ::unsetenv("HOME");
    // With HOME unset, HomeDirectory must match pw_dir, the home folder recorded in the password
    // database for this user.
    passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::HomeDirectory(), entry->pw_dir);
    EXPECT_NE(platform::HomeDirectory(), "/tmp");
    ::setenv("HOME", "/somewhere/else", 1);
    EXPECT_EQ(platform::HomeDirectory(), "/somewhere/else");
    // HOME is put back as it was so later tests see the original environment.
    if (saved)
        ::setenv("HOME", home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

}  // namespace
}  // namespace kelvari::startup
