/*
 * Shows a file selected in its folder through the freedesktop FileManager1 ShowItems call over
 * D-Bus, and opens folders through a replaceable opener that defaults to xdg-open or
 * QDesktopServices. Each request reports one bool through the caller's Outcome. reveal falls back
 * to opening the parent folder when the bus is not connected or the call fails, including a reply
 * not arriving within five seconds.
 */
#include "FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <utility>

namespace Corvane {

namespace {

constexpr int showItemsTimeoutMs = 5000;

QDBusConnection revealBus(const QString& address)
{
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    // Named after the address, so reveals on the same address share one connection.
    return QDBusConnection::connectToBus(address, QStringLiteral("corvane-file-reveal-") + address);
}

QUrl localAddress(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Tells the outcome once, whichever of the process's signals comes first.
class OnceOutcome {
public:
    explicit OnceOutcome(FileRevealer::Outcome done) : done_(std::move(done)) {}
    void operator()(bool shown)
    {
        if (done_)
            std::exchange(done_, {})(shown);
    }

private:
    FileRevealer::Outcome done_;
};

} // namespace

DesktopFileRevealer::DesktopFileRevealer(QString busAddress, FolderOpener openFolder)
    : busAddress_(std::move(busAddress)), openFolder_(std::move(openFolder))
{
    // After this, openFolder_ is never empty, so reveal and openFolder can call it unchecked.
    if (!openFolder_)
        openFolder_ = &DesktopFileRevealer::openWithDesktop;
}

void DesktopFileRevealer::openWithDesktop(const QUrl& address, Outcome done)
{
    // Shared because both signal handlers hold it and either may come first.
    auto once = std::make_shared<OnceOutcome>(std::move(done));
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        (*once)(QDesktopServices::openUrl(address));
        return;
    }
    // Not parented: a handler that xdg-open runs in the foreground outlives the launcher's quit.
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, [process, once](int code, QProcess::ExitStatus status) {
        (*once)(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, once](QProcess::ProcessError error) {
        // Only a failure to start ends without finished; other errors are left to the finished
        // handler, which reports the outcome.
        if (error != QProcess::FailedToStart)
            return;
        (*once)(false);
        process->deleteLater();
    });
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(opener, {address.toString(QUrl::FullyEncoded)});
}

void DesktopFileRevealer::openFolder(const std::filesystem::path& folder, Outcome done)
{
    openFolder_(localAddress(folder), std::move(done));
}

void DesktopFileRevealer::reveal(const std::filesystem::path& file, Outcome done)
{
    const QUrl item = localAddress(file);
    const QUrl folder = localAddress(file.parent_path());
    QDBusConnection bus = revealBus(busAddress_);
    if (!bus.isConnected()) {
        openFolder_(folder, std::move(done));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of item URIs and a startup id, here left empty.
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager that is slow to start must not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, showItemsTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, open = openFolder_, done = std::move(done)]() mutable {
                         if (watcher->isError())
                             open(folder, std::move(done));
                         else if (done)
                             done(true);
                         watcher->deleteLater();
                     });
}

} // namespace Corvane
