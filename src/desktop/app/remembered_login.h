#pragma once
// The login remembered in Config.ini: section "login" with the account name ("account"), the
// password encrypted under the credential key ("password", only while "记住密码" is ticked) and
// whether to log in by itself ("auto"). The section and its keys are named here only.
//
//   RememberedLoginStore store(globals.config, globals.credentials);
//   RememberedLogin login = store.Read();
//   login.automatic = true;
//   store.Write(login);

#include <string>

namespace kelvari::app {
class ConfigStore;
}
namespace kelvari::startup {
class CredentialKeys;
}

namespace kelvari::desktop {

struct RememberedLogin {
    std::string account;
    std::string password;  // in plain text (UTF-8); empty when none is remembered
    bool automatic = false;
};

class RememberedLoginStore {
public:
    // Both outlive the store.
    RememberedLoginStore(app::ConfigStore& config, startup::CredentialKeys& credentials);

    // What Config.ini remembers. A password that no longer opens (another key, a damaged file)
    // reads as empty; one encrypted under a key used before is encrypted again under the current
    // one and the file saved.
    RememberedLogin Read();
    // Replaces the section and saves the file; an empty password is not written.
    void Write(const RememberedLogin& login);
    // The service has changed the password: the remembered one is removed and the file saved
    // (the account name stays).
    void ForgetPassword();
    // The whole login is forgotten in memory; the file follows at its next save.
    void Forget();

private:
    app::ConfigStore& config_;
    startup::CredentialKeys& credentials_;
};

}  // namespace kelvari::desktop
