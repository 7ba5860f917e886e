#include "desktop/app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>
#include <filesystem>

namespace kelvari::desktop {
namespace {

// The running copy's answer once it has the arguments.
constexpr char kAcknowledged = 'K';
// More than any command line; a peer that sends more is not a copy of this program.
constexpr quint32 kMessageLimit = 64 * 1024;

// A big-endian length, then each argument in UTF-8 followed by a zero byte (which no argument
// can hold).
QByteArray ArgumentsMessage(const QStringList& arguments) {
    QByteArray body;
    for (const QString& argument : arguments)
        body += argument.toUtf8() + '\0';
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), message.data());
    return message + body;
}

std::string CanonicalFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(folder, error);
    return error ? folder : path.string();
}

// The per-user runtime folder (mode 0700), so no other user can take or listen on the name.
QString RuntimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

// Hands the arguments over on a connected socket; true once the running copy acknowledged.
bool HandOver(QLocalSocket& socket, const QStringList& arguments, QDeadlineTimer deadline) {
    socket.write(ArgumentsMessage(arguments));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAcknowledged;
}

}  // namespace

QString InstanceServerName(const std::string& runFolder) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(CanonicalFolder(runFolder)),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    return RuntimeFolder() + QStringLiteral("/kelvari-") + QString::fromLatin1(digest);
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    delete server_;
    server_ = nullptr;
}

SingleInstance::Role SingleInstance::Claim(const std::string& runFolder,
                                           const QStringList& arguments, int timeoutMs) {
    const QString name = InstanceServerName(runFolder);
    lock_ = std::make_unique<QLockFile>(name + QStringLiteral(".lock"));
    // Never stale by age: a copy may run for weeks. A lock whose process is gone is stale.
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (lock_->tryLock(0)) {
            if (!Listen(name))
                qWarning("kelvari: no later start can reach this one: %s",
                         qPrintable(server_->errorString()));
            return Role::Primary;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            // No lock can be made here at all: run as before rather than not at all.
            lock_.reset();
            return Role::Primary;
        }
        // The holder may still be on its way to listening, or just gone: try again until the
        // time is up.
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(std::clamp<qint64>(deadline.remainingTime(), 1, 2000))) &&
            HandOver(socket, arguments, deadline))
            return Role::HandedOver;
        if (deadline.hasExpired())
            return Role::NoAnswer;
        QThread::msleep(50);
    }
}

bool SingleInstance::Listen(const QString& name) {
    server_ = new QLocalServer;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket of that name is a crashed copy's.
    QLocalServer::removeServer(name);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Receive(socket); });
            if (socket->bytesAvailable() > 0)
                Receive(socket);
        }
    });
    return server_->listen(name);
}

void SingleInstance::Receive(QLocalSocket* socket) {
    if (socket->bytesAvailable() < 4)
        return;
    const quint32 length = qFromBigEndian<quint32>(socket->peek(4).constData());
    if (length > kMessageLimit) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;  // the rest is still on its way
    socket->skip(4);
    QList<QByteArray> parts = socket->read(length).split('\0');
    parts.removeLast();  // after the last terminator
    QStringList arguments;
    for (const QByteArray& part : parts)
        arguments << QString::fromUtf8(part);
    socket->putChar(kAcknowledged);
    socket->flush();
    socket->disconnectFromServer();
    emit argumentsReceived(arguments);
}

}  // namespace kelvari::desktop
