#pragma once
// One running copy of the program per run folder: two copies on one Config.ini and one file of
// kept rows would overwrite each other. The first start holds a lock file and listens on a local
// socket, both named by a hash of the run folder's canonical path in the user's runtime folder;
// a later start hands its arguments to that copy, which brings its window forward, and ends.
// A lock left by a copy that crashed is taken over, and its socket replaced.
//
//   SingleInstance instance;
//   if (instance.Claim(runFolder, arguments) == SingleInstance::Role::HandedOver) return 0;
//   connect(&instance, &SingleInstance::argumentsReceived, ...);

#include <QObject>
#include <QStringList>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace kelvari::desktop {

// The full path of the local socket of a run folder (the lock file is beside it, ".lock" added).
QString InstanceServerName(const std::string& runFolder);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,     // this copy runs the folder (or runs unguarded: no lock could be made)
        HandedOver,  // the running copy has the arguments; this one ends
        NoAnswer,    // a copy holds the folder but did not answer within the time
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the folder's running copy, or hands the arguments to the one that runs, waiting up
    // to `timeoutMs` for it to answer. Call once, before the event loop runs.
    Role Claim(const std::string& runFolder, const QStringList& arguments, int timeoutMs = 30000);

signals:
    // A later start handed these arguments over.
    void argumentsReceived(const QStringList& arguments);

private:
    bool Listen(const QString& name);
    void Receive(QLocalSocket* socket);

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace kelvari::desktop
