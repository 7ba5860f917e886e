/*
 * Reads and writes the remembered password's key in the desktop keyring through Qt Keychain jobs,
 * each given a bounded wait. RunJob connects a job's finished signal to a KeyringWait completion,
 * starts the job and blocks in Wait for at most kWaitMs. Read and Write then turn the answer's
 * error code into a lookup state or a success flag. The answer lives in State, which the wait
 * shares with its completions, so a job that ends late writes only there.
 */
#include "desktop/app/system_keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace kelvari::desktop {

struct KeyringWait::State {
    std::optional<KeyringAnswer> answer;
    QPointer<QEventLoop> loop;  // set while a wait runs
};

KeyringWait::KeyringWait() : state_(std::make_shared<State>()) {}

KeyringWait::Done KeyringWait::Completion() const {
    // The lambda keeps its own copy of the shared pointer, so calling it stays valid after the
    // KeyringWait that made it is gone.
    return [state = state_](int error, const QString& text) {
        // A later call is ignored, so the first answer stands.
        if (state->answer)
            return;
        state->answer = KeyringAnswer{error, text};
        if (state->loop)
            state->loop->quit();
    };
}

std::optional<KeyringAnswer> KeyringWait::Wait(int timeoutMs) {
    // An answer that came before Wait was called is returned without running a loop.
    if (!state_->answer) {
        QEventLoop loop;
        state_->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        state_->loop = nullptr;
    }
    return state_->answer;
}

std::weak_ptr<const std::optional<KeyringAnswer>> KeyringWait::Shared() const {
    // This is the aliasing constructor: the pointer shares ownership of the whole State but points
    // at its answer field only.
    return std::shared_ptr<const std::optional<KeyringAnswer>>(state_, &state_->answer);
}

namespace {

const QString kService = QStringLiteral("Kelvari");
const QString kEntry = QStringLiteral("credential-key");
constexpr int kWaitMs = 5000;

// Starts the job and waits for its answer, at most kWaitMs. A job still running after that
// deletes itself when it ends, and its answer goes to the wait's shared state only.
std::optional<KeyringAnswer> RunJob(QKeychain::Job* job, bool withText) {
    job->setAutoDelete(true);
    KeyringWait wait;
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [done = wait.Completion(), withText](QKeychain::Job* finished) {
                         done(finished->error(),
                              withText
                                  ? static_cast<QKeychain::ReadPasswordJob*>(finished)->textData()
                                  : QString());
                     });
    job->start();
    return wait.Wait(kWaitMs);
}

}  // namespace

startup::CredentialKeyring::Lookup SystemKeyring::Read() {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(kEntry);
    Lookup lookup;
    const std::optional<KeyringAnswer> answer = RunJob(job, true);
    if (!answer)
        return lookup;  // no answer: unavailable
    if (answer->error == QKeychain::NoError) {
        lookup.state = State::kFound;
        lookup.key = answer->text.toStdString();
    } else if (answer->error == QKeychain::EntryNotFound) {
        lookup.state = State::kMissing;
    }
    return lookup;
}

bool SystemKeyring::Write(const std::string& key) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(kEntry);
    job->setTextData(QString::fromStdString(key));
    const std::optional<KeyringAnswer> answer = RunJob(job, false);
    return answer && answer->error == QKeychain::NoError;
}

}  // namespace kelvari::desktop
