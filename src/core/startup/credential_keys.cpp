/*
 * Chooses and keeps the key that encrypts the remembered password; a usable key text is "base64:"
 * followed by the base64 of exactly 32 bytes. ResolveLocked runs once, under the mutex, on the
 * first Encrypt, Decrypt or KeySource after Configure. It takes the environment setting, then the
 * keyring, then a key file, and collects earlier keys that Decrypt tries after the current one. A
 * key file is read by its first line and created by writing a temporary file and linking it into
 * place.
 */
#include "core/startup/credential_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "core/api/cipher.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/text/encoding.h"

namespace kelvari::startup {
namespace {

constexpr std::string_view kKeyPrefix = "base64:";
constexpr size_t kKeyBytes = 32;

bool IsUsableKey(std::string_view text) {
    // An empty text, or one shorter than the prefix, fails the first comparison.
    return text.substr(0, kKeyPrefix.size()) == kKeyPrefix &&
           api::Base64Decode(text.substr(kKeyPrefix.size())).size() == kKeyBytes;
}

std::string FirstLine(std::string_view text) {
    // With no line break, end is npos and substr takes the whole text.
    const size_t end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

std::optional<std::string> ReadKeyFile(const std::string& path) {
    std::optional<std::string> bytes = platform::ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    // Only the first line counts, so the newline PlaceKeyFile writes, or a CRLF, never reaches the
    // key check.
    std::string key = FirstLine(*bytes);
    if (!IsUsableKey(key))
        return std::nullopt;
    // A copy that came with wider permissions is narrowed again.
    struct stat info {};
    // Mode bits 077 are the group and other permissions; if any is set, the file is narrowed to
    // owner read and write. A failed stat or chmod is ignored and the key is still returned.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
        ::chmod(path.c_str(), 0600);
    return key;
}

// Writes the key under a temporary name and links it into place, so two processes starting at
// once agree on one key: the second link fails and that process reads the first one's key.
std::string PlaceKeyFile(const std::string& path, const std::string& key) {
    // The pid keeps two processes off one temporary name; a leftover under the same name is
    // unlinked first so that O_EXCL can succeed.
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const std::string line = key + "\n";
    // A short write or a failed fsync leaves placed empty, so the temporary file is removed and ""
    // is returned.
    const bool written =
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    std::string placed;
    if (written) {
        // link never replaces an existing path. When it fails, the file already there wins if it
        // holds a usable key; otherwise rename overwrites it, and the early return skips the
        // unlink because the temporary name no longer exists.
        if (::link(temporary.c_str(), path.c_str()) == 0)
            placed = key;
        else if (std::optional<std::string> other = ReadKeyFile(path))
            placed = *other;
        else if (::rename(temporary.c_str(), path.c_str()) == 0)  // a damaged file is replaced
            return key;
    }
    ::unlink(temporary.c_str());
    return placed;
}

}  // namespace

std::string LegacyCredentialKeyText() {
    return platform::EnvironmentSetting("KELVARI_LEGACY_CREDENTIAL_KEY",
                                        "base64:fXs5Hmr1VfF3NKaCuAlbVjO3oEOc49qvGI1R9aKIBhs=");
}

std::string MakeCredentialKeyText() {
    // Anything but exactly 32 bytes gives "" and no key.
    const std::string bytes = api::RandomBytes(static_cast<int>(kKeyBytes));
    if (bytes.size() != kKeyBytes)
        return {};
    // 32 bytes encode to 44 base64 characters, so a key text is 51 characters long.
    return std::string(kKeyPrefix) + api::Base64Encode(bytes);
}

std::string ReadOrMakeKeyFile(const std::string& path) {
    // An existing file without a usable key falls through to a new key, which PlaceKeyFile writes
    // over it.
    if (std::optional<std::string> key = ReadKeyFile(path))
        return *key;
    const std::string key = MakeCredentialKeyText();
    return key.empty() ? std::string() : PlaceKeyFile(path, key);
}

void CredentialKeys::Configure(std::string runDirectory,
                               std::shared_ptr<CredentialKeyring> keyring) {
    std::lock_guard lock(mutex_);
    runDirectory_ = std::move(runDirectory);
    keyring_ = std::move(keyring);
    // Cleared under the lock, so the next use resolves again with the new folder and keyring.
    resolved_ = false;
    source_ = Source::kNone;
    current_.clear();
    earlier_.clear();
}

void CredentialKeys::ResolveLocked() {
    if (resolved_)
        return;
    // Set before any lookup, so a resolution that finds no key is not retried until Configure is
    // called again.
    resolved_ = true;
    const std::string folder = runDirectory_.empty() ? platform::RunDirectory() : runDirectory_;
    const std::string keyFile = platform::JoinPath(folder, kCredentialKeyFileName);

    std::string setting = platform::EnvironmentSetting("KELVARI_CREDENTIAL_KEY", "");
    if (!setting.empty()) {
        // In this case neither the keyring nor the key file is read, so only the legacy key is
        // added as an earlier key.
        current_ = std::move(setting);
        source_ = Source::kSetting;
    } else if (keyring_) {
        CredentialKeyring::Lookup found = keyring_->Read();
        // An entry that is found but unusable is handled like a missing one and replaced by a new
        // key if Write succeeds.
        if (found.state == CredentialKeyring::State::kFound && IsUsableKey(found.key)) {
            current_ = std::move(found.key);
            source_ = Source::kKeyring;
        } else if (found.state != CredentialKeyring::State::kUnavailable) {
            // Nothing (usable) kept yet: a new key, kept only if the keyring takes it.
            std::string made = MakeCredentialKeyText();
            // When the keyring refuses the key, source_ stays kNone and the key file below is used
            // instead.
            if (!made.empty() && keyring_->Write(made)) {
                current_ = std::move(made);
                source_ = Source::kKeyring;
            }
        }
        // A key file from the time before the keyring still opens what it encrypted.
        if (source_ == Source::kKeyring)
            if (std::optional<std::string> old = ReadKeyFile(keyFile))
                earlier_.push_back(*old);
    }
    // Reached when the setting is empty and the keyring is absent, unavailable, or refused a new
    // key.
    if (source_ == Source::kNone) {
        current_ = ReadOrMakeKeyFile(keyFile);
        if (!current_.empty())
            source_ = Source::kKeyFile;
    }
    // Always added last, so Decrypt tries an old key file before the legacy key.
    earlier_.push_back(LegacyCredentialKeyText());
}

std::string CredentialKeys::Encrypt(std::string_view password) {
    std::lock_guard lock(mutex_);
    ResolveLocked();
    // "" also when resolution found no key, so nothing is encrypted without one.
    if (current_.empty())
        return {};
    return api::EncryptText(password, current_);
}

std::string CredentialKeys::Decrypt(std::string_view envelope, bool* stale) {
    std::lock_guard lock(mutex_);
    if (stale)
        *stale = false;
    // Returns before ResolveLocked, so an empty remembered password never touches the keyring or
    // the key file.
    if (envelope.empty())
        return {};
    ResolveLocked();
    if (!current_.empty()) {
        std::string plain = api::DecryptText(envelope, current_);
        // An empty result counts as not opened, and the earlier keys are tried.
        if (!plain.empty())
            return text::LocalToUtf8(plain);
    }
    // Keys are tried in the order ResolveLocked added them; with a keyring key, for example, the
    // old key file comes first and then the legacy key.
    for (const std::string& key : earlier_) {
        std::string plain = api::DecryptText(envelope, key);
        if (!plain.empty()) {
            if (stale)
                *stale = true;
            return text::LocalToUtf8(plain);
        }
    }
    return {};
}

CredentialKeys::Source CredentialKeys::KeySource() {
    std::lock_guard lock(mutex_);
    ResolveLocked();
    return source_;
}

}  // namespace kelvari::startup
