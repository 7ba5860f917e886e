#pragma once
// The desktop's keyring (the Secret Service through Qt Keychain) as the keeper of the remembered
// password's key. Each call waits at most a few seconds for the keyring; a keyring that does not
// run or does not answer counts as unavailable, and the key file takes its place.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/startup/credential_keys.h"

namespace kelvari::desktop {

class SystemKeyring : public startup::CredentialKeyring {
public:
    Lookup Read() override;
    bool Write(const std::string& key) override;
};

// What a keyring job answered: its error code (QKeychain::Error) and, for a read, the text.
struct KeyringAnswer {
    int error = 0;
    QString text;
};

// One bounded wait for a keyring job. The job reports through Completion(), which may be
// called after the wait has given up, or after this object is gone: the answer lives in a state
// shared with every completion, never on the waiting call's stack.
//
//   KeyringWait wait;
//   connect(job, &Job::finished, job, [done = wait.Completion()](Job* j) { done(j->error(), {});
//   }); job->start(); if (std::optional<KeyringAnswer> answer = wait.Wait(5000)) ...
class KeyringWait {
public:
    KeyringWait();

    using Done = std::function<void(int error, const QString& text)>;
    // Records the answer (the first one counts) and ends a running wait.
    Done Completion() const;
    // Runs a local event loop (no user input) until the answer has come, at most `timeoutMs`;
    // nothing when it has not come by then.
    std::optional<KeyringAnswer> Wait(int timeoutMs);

    // The shared answer, for looking at it after the wait (tests): empty until it has come.
    std::weak_ptr<const std::optional<KeyringAnswer>> Shared() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kelvari::desktop
