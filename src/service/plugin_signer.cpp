/*
 * Keeps one Ed25519 key, stored as a PEM file in the data folder, for signing plugin entries. Open
 * makes a fresh key and tries to write it exclusively, then reads the file back, so a key already
 * on disk wins over the new one. It then writes the public half as hex and wraps the key in a
 * PluginSigner. Sign produces a base64 Ed25519 signature with that key.
 */
#include "service/plugin_signer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/api/cipher.h"
#include "core/platform/files.h"

namespace kelvari::service {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Deleter so that a FILE from fdopen is closed with fclose, which also closes its descriptor.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// A failure to create the context or to generate the key leaves made null, so a null KeyPtr comes
// back.
KeyPtr MakeKey() {
    EVP_PKEY* made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (context && EVP_PKEY_keygen_init(context.get()) == 1)
        EVP_PKEY_keygen(context.get(), &made);
    return KeyPtr(made, EVP_PKEY_free);
}

// Writes a new key file, owner-only from its creation; false when it exists or fails.
bool WriteNewKey(const std::string& path, EVP_PKEY* key, std::string& error) {
    // O_EXCL makes the create fail when the file exists, and mode 0600 applies from the moment of
    // creation; O_NOFOLLOW refuses a symbolic link at the path.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // An existing file is not an error here: error stays unchanged, so Open goes on to read
        // that file.
        if (errno != EEXIST)
            error = "cannot write " + path;
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(fdopen(fd, "w"));
    if (!file) {
        // fdopen failed, so the descriptor is still open and must be closed directly.
        close(fd);
        error = "cannot write " + path;
        return false;
    }
    if (PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        std::fflush(file.get()) != 0 || fsync(fd) != 0) {
        // The file is closed before unlinking, so no half-written key stays behind.
        file.reset();
        unlink(path.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

KeyPtr ReadKey(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        error = "cannot read " + path;
        return KeyPtr(nullptr, EVP_PKEY_free);
    }
    // Accepts only a regular file owned by the effective user with no group or other permission
    // bits; for example, mode 0600 passes and 0640 fails.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
        close(fd);
        error = path + " must be a file of this user that only its owner can read";
        return KeyPtr(nullptr, EVP_PKEY_free);
    }
    std::unique_ptr<FILE, FileCloser> file(fdopen(fd, "r"));
    if (!file) {
        close(fd);
        error = "cannot read " + path;
        return KeyPtr(nullptr, EVP_PKEY_free);
    }
    KeyPtr key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // A readable PEM holding another type of key is rejected as well.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        error = path + " holds no Ed25519 key";
        return KeyPtr(nullptr, EVP_PKEY_free);
    }
    return key;
}

}  // namespace

struct PluginSigner::Key {
    KeyPtr key{nullptr, EVP_PKEY_free};
};

PluginSigner::PluginSigner(std::unique_ptr<Key> key, std::string publicKey)
    : key_(std::move(key)), publicKey_(std::move(publicKey)) {}

PluginSigner::~PluginSigner() = default;

std::unique_ptr<PluginSigner> PluginSigner::Open(const std::string& root, std::string& error) {
    const std::string path = platform::JoinPath(root, kPluginKeyFile);
    // A new key is made on every call; when the file already exists that key is discarded and the
    // stored one is used.
    if (KeyPtr made = MakeKey(); !made) {
        error = "cannot make a signing key";
        return nullptr;
    } else if (!WriteNewKey(path, made.get(), error) && !error.empty()) {
        return nullptr;
    }
    auto key = std::make_unique<Key>();
    key->key = ReadKey(path, error);
    if (!key->key)
        return nullptr;
    // Ed25519 public keys are 32 bytes, and any other length is treated as failure.
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key->key.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &length) != 1 ||
        length != raw.size()) {
        error = "cannot read the public key of " + path;
        return nullptr;
    }
    const std::string publicPath = platform::JoinPath(root, kPluginPublicKeyFile);
    // The public file is rewritten on every Open from the key actually read, so it stays in step
    // with the private file.
    if (!platform::WriteFileAtomically(publicPath, api::HexText(raw) + "\n")) {
        error = "cannot write " + publicPath;
        return nullptr;
    }
    return std::unique_ptr<PluginSigner>(new PluginSigner(std::move(key), std::move(raw)));
}

std::string PluginSigner::Sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    // Ed25519 signs the whole message, so no digest is given and the one-shot EVP_DigestSign is
    // used.
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_->key.get()) != 1)
        return {};
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    if (EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != sizeof signature)
        return {};
    // The 64 signature bytes become 88 base64 characters.
    return api::Base64Encode(
        std::string_view(reinterpret_cast<const char*>(signature), sizeof signature));
}

}  // namespace kelvari::service
