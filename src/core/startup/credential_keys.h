#pragma once
// The key of the remembered password in Config.ini. It never lives in the program: it is
//   - KELVARI_CREDENTIAL_KEY when that is set (a deployment's own key), else
//   - the desktop's keyring entry (made there with 32 random bytes the first time), else
//   - the key file "credential.key" in the run folder (made the same way, owner-only), when no
//     keyring runs or it refuses to keep the key.
// Passwords remembered by older versions were encrypted under a key built into the program; that
// key is kept only to read them (KELVARI_LEGACY_CREDENTIAL_KEY, defaulting to its old value), and
// an envelope opened with it is reported stale so the caller encrypts it again under the current
// key.
//
// The key is looked up on first use, not at start-up: a program that remembers no password never
// touches the keyring.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::startup {

inline constexpr std::string_view kCredentialKeyFileName = "credential.key";

// A store outside the run folder for the key (the desktop's keyring). Calls may block for a
// bounded time; they are made on the thread that first needs the key.
class CredentialKeyring {
public:
    enum class State { kFound, kMissing, kUnavailable };
    struct Lookup {
        State state = State::kUnavailable;
        std::string key;
    };

    virtual ~CredentialKeyring() = default;
    virtual Lookup Read() = 0;
    // Whether the keyring now keeps `key`.
    virtual bool Write(const std::string& key) = 0;
};

class CredentialKeys {
public:
    enum class Source { kNone, kSetting, kKeyring, kKeyFile };

    // Where the key file goes (the run folder; the process's run folder when never called) and
    // the keyring, if any. Forgets a key already looked up.
    void Configure(std::string runDirectory, std::shared_ptr<CredentialKeyring> keyring);

    // The envelope of `password` (UTF-8) under the current key; "" when no key can be had.
    std::string Encrypt(std::string_view password);
    // The UTF-8 password of an envelope made under the current key or a key this installation
    // used before (the key file once a keyring took over, the old built-in key); "" when none
    // opens it. `stale` tells that it was not the current key.
    std::string Decrypt(std::string_view envelope, bool* stale = nullptr);

    // Where the current key came from (looks it up if needed).
    Source KeySource();

private:
    void ResolveLocked();

    std::mutex mutex_;
    std::string runDirectory_;
    std::shared_ptr<CredentialKeyring> keyring_;
    bool resolved_ = false;
    Source source_ = Source::kNone;
    std::string current_;
    std::vector<std::string> earlier_;
};

// The key text older versions built in; only for reading what they remembered.
std::string LegacyCredentialKeyText();

// The key in the key file at `path`, made (32 random bytes, mode 0600) when the file is missing
// or does not hold a usable key; "" when it can be neither read nor made.
std::string ReadOrMakeKeyFile(const std::string& path);

// A new random key text.
std::string MakeCredentialKeyText();

}  // namespace kelvari::startup
