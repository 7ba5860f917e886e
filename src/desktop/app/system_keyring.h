#pragma once
// The desktop's keyring (the Secret Service through Qt Keychain) as the keeper of the remembered
// password's key. Each call waits at most a few seconds for the keyring; a keyring that does not
// run or does not answer counts as unavailable, and the key file takes its place.

#include "core/startup/credential_keys.h"

namespace kelvari::desktop {

class SystemKeyring : public startup::CredentialKeyring {
public:
    Lookup Read() override;
    bool Write(const std::string& key) override;
};

}  // namespace kelvari::desktop
