#include "desktop/app/system_keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace kelvari::desktop {
namespace {

const QString kService = QStringLiteral("Kelvari");
const QString kEntry = QStringLiteral("credential-key");
constexpr int kWaitMs = 5000;

// Runs the job and waits for it on a local loop, at most kWaitMs. A job still running after that
// deletes itself when it ends; nothing here is touched by it any more.
bool RunJob(QKeychain::Job* job) {
    job->setAutoDelete(true);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

}  // namespace

startup::CredentialKeyring::Lookup SystemKeyring::Read() {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(kEntry);
    Lookup lookup;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
    QObject::connect(job, &QKeychain::Job::finished, job, [&error, &text](QKeychain::Job* done) {
        error = done->error();
        text = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
    });
    if (!RunJob(job))
        return lookup;  // no answer: unavailable
    if (error == QKeychain::NoError) {
        lookup.state = State::kFound;
        lookup.key = text.toStdString();
    } else if (error == QKeychain::EntryNotFound) {
        lookup.state = State::kMissing;
    }
    return lookup;
}

bool SystemKeyring::Write(const std::string& key) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(kEntry);
    job->setTextData(QString::fromStdString(key));
    QKeychain::Error error = QKeychain::OtherError;
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [&error](QKeychain::Job* done) { error = done->error(); });
    return RunJob(job) && error == QKeychain::NoError;
}

}  // namespace kelvari::desktop
