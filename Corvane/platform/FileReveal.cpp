#include "FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace Corvane {

namespace {

constexpr int showItemsTimeoutMs = 5000;

QDBusConnection revealBus(const QString& address)
{
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(address, QStringLiteral("corvane-file-reveal-") + address);
}

} // namespace

DesktopFileRevealer::DesktopFileRevealer(QString busAddress, FolderOpener openFolder)
    : busAddress_(std::move(busAddress)), openFolder_(std::move(openFolder))
{
    if (!openFolder_)
        openFolder_ = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
}

void DesktopFileRevealer::reveal(const std::filesystem::path& file)
{
    const QUrl item = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    QDBusConnection bus = revealBus(busAddress_);
    if (!bus.isConnected()) {
        openFolder_(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager that is slow to start must not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, showItemsTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder, open = openFolder_] {
        if (watcher->isError())
            open(folder);
        watcher->deleteLater();
    });
}

} // namespace Corvane
