#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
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
    // The running launcher may still be starting its server: try again briefly, but never hold
    // the start (the GUI thread) for long.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (lock_->tryLock(0)) {
            if (!listen())
                problem_ = QStringLiteral("cannot listen on the local socket \"%1\" (%2), so a later start "
                                          "cannot bring this window forward")
                               .arg(serverName_, server_.errorString());
            return Role::primary;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            lock_.reset();
            return Role::primary; // no usable folder: run unguarded rather than not at all
        }
        if (signalRunning())
            return Role::secondary;
        if (waited.elapsed() >= 1000)
            break;
        QThread::msleep(50);
    }
    qint64 pid = 0;
    QString host;
    QString application;
    lock_->getLockInfo(&pid, &host, &application);
    problem_ = QStringLiteral("澜川能城启动器已在运行（进程 %1），但没有响应显示窗口的请求。"
                              "请结束该进程后再启动。").arg(pid);
    lock_.reset();
    return Role::unreachable;
}

bool SingleInstance::listen()
{
    // Only the lock holder gets here, so a socket file of that name is a leftover.
    QLocalServer::removeServer(serverName_);
    return server_.listen(serverName_);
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
