/*
 * Keeps the login section of the config store, passing the password through the credential keys on
 * the way in and out. Read can also write: a password found under an older key is saved again
 * under the current one. Write rebuilds the whole section.
 */
#include "desktop/app/remembered_login.h"

#include <string_view>

#include "core/app/config_store.h"
#include "core/startup/credential_keys.h"

namespace kelvari::desktop {
namespace {

constexpr std::string_view kSection = "login";
constexpr std::string_view kAccount = "account";
constexpr std::string_view kPassword = "password";
constexpr std::string_view kAutomatic = "auto";

}  // namespace

RememberedLoginStore::RememberedLoginStore(app::ConfigStore& config,
                                           startup::CredentialKeys& credentials)
    : config_(config), credentials_(credentials) {}

RememberedLogin RememberedLoginStore::Read() {
    app::TextMap section;
    config_.GetSection(kSection, section);
    RememberedLogin login;
    login.account = section.GetText(kAccount);
    bool stale = false;
    login.password = credentials_.Decrypt(section.GetText(kPassword), &stale);
    if (stale) {
        // The decrypted password is encrypted again under the current key and saved at once, so
        // the next Read no longer finds it stale.
        section.SetText(kPassword, credentials_.Encrypt(login.password));
        config_.SetSection(kSection, section);
        config_.Save();
    }
    // A missing "auto" key reads as false.
    login.automatic = section.GetBoolean(kAutomatic, false);
    return login;
}

void RememberedLoginStore::Write(const RememberedLogin& login) {
    // Because the map starts empty, any key not written here is dropped; with an empty password
    // the stored one disappears.
    app::TextMap section;
    section.SetText(kAccount, login.account);
    if (!login.password.empty())
        section.SetText(kPassword, credentials_.Encrypt(login.password));
    section.SetBoolean(kAutomatic, login.automatic);
    config_.SetSection(kSection, section);
    config_.Save();
}

void RememberedLoginStore::ForgetPassword() {
    // The file is saved only when something was removed, so calling this again writes nothing.
    if (config_.Remove(kSection, kPassword))
        config_.Save();
}

void RememberedLoginStore::Forget() {
    config_.Remove(kSection);
}

}  // namespace kelvari::desktop
