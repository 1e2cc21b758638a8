#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace {
constexpr char showRequest[] = "show\n";

QString defaultServerName(const std::filesystem::path& folder)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(folder.string()), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("corvane-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}
} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, QString serverName, QObject* parent)
    : QObject(parent), folder_(std::move(folder)),
      serverName_(serverName.isEmpty() ? defaultServerName(folder_) : std::move(serverName))
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray line = socket->readLine(64);
                if (line == showRequest)
                    emit activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    server_.close();
}

SingleInstance::Role SingleInstance::acquire()
{
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    lock_ = std::make_unique<QLockFile>(QString::fromStdString((folder_ / "corvane.lock").string()));
    // A lock left by a process that died is taken over by QLockFile itself.
    lock_->setStaleLockTime(0);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (lock_->tryLock(0)) {
            listen();
            return Role::primary;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            lock_.reset();
            return Role::primary; // no usable folder: run unguarded rather than not at all
        }
        // The running launcher may still be starting its server; try again briefly.
        if (signalRunning())
            return Role::secondary;
        QThread::msleep(100);
    }
    return Role::secondary;
}

void SingleInstance::listen()
{
    // Only the lock holder gets here, so a socket file of that name is a leftover.
    QLocalServer::removeServer(serverName_);
    server_.listen(serverName_);
}

bool SingleInstance::signalRunning() const
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(showRequest);
    const bool written = socket.waitForBytesWritten(500);
    socket.waitForDisconnected(200);
    return written;
}
