/*
 * Shows the XDG desktop portal's file chooser in folder mode over D-Bus and turns its later
 * Response signal into exactly one of chosen, cancelled or unavailable. open() subscribes to the
 * request path the portal will use and only then sends OpenFile. callFinished() moves the
 * subscription if the portal replies with another handle, and answered() clears the request and
 * emits the result. requestPath is the shared state: non-empty means busy, and listen() and
 * forget() emit busyChanged only when the value flips.
 */
#include "DesktopFolderChooser.h"

#include <QDBusMessage>
#include <QFile>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QWindow>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal's answers (org.freedesktop.portal.Request.Response).
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;

// Offscreen and minimal platforms have no desktop to host the portal's window, so open() reports
// unavailable there.
bool desktopPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// How the portal names the window its chooser belongs to; empty where it cannot tell.
QString parentWindowOf(QWindow* window)
{
    // On X11 the portal expects "x11:" followed by the window id in hex. Other platforms get an
    // empty handle, and the chooser then has no parent window.
    if (window && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:") + QString::number(window->winId(), 16);
    return {};
}

} // namespace

DesktopFolderChooser::DesktopFolderChooser(QObject* parent)
    : QObject(parent)
    , bus(QDBusConnection::sessionBus())
{
}

DesktopFolderChooser::DesktopFolderChooser(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , bus(bus)
    , onEveryPlatform(true)
{
}

DesktopFolderChooser::~DesktopFolderChooser()
{
    // The page went: its question goes with it.
    if (busy() && bus.isConnected())
        bus.asyncCall(QDBusMessage::createMethodCall(portalService, requestPath, requestInterface, QStringLiteral("Close")));
    stopListening();
}

void DesktopFolderChooser::open(const QString& title, const QString& acceptLabel, const QUrl& currentFolder, QWindow* window)
{
    if (busy())
        return;
    // The constructor that takes a bus sets onEveryPlatform, so the desktop check is skipped on
    // any platform.
    if (!bus.isConnected() || (!onEveryPlatform && !desktopPlatform())) {
        emit unavailable();
        return;
    }
    // The answer comes as a signal on a request object whose path the token decides; listening
    // there before asking means an answer given at once is not missed.
    const QString token = QStringLiteral("corvane%1").arg(QRandomGenerator::global()->generate());
    // A unique bus name such as ":1.42" becomes "1_42". That gives a request path like
    // .../request/1_42/corvane123, which is the path the portal builds from the sender and
    // handle_token.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    listen(portalPath + QStringLiteral("/request/") + sender + u'/' + token);

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("directory"), true);
    options.insert(QStringLiteral("multiple"), false);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("accept_label"), acceptLabel);
    if (currentFolder.isLocalFile())
        options.insert(QStringLiteral("current_folder"), QFile::encodeName(currentFolder.toLocalFile()) + '\0');
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface, QStringLiteral("OpenFile"));
    call << parentWindowOf(window) << title << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopFolderChooser::callFinished);
}

void DesktopFolderChooser::callFinished(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    // The Response signal can arrive before the OpenFile reply; answered() has then already
    // cleared the request, and this handle no longer matters.
    if (!busy())
        return; // answered already
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        forget();
        emit unavailable();
        return;
    }
    // Portals older than the handle token answer on a path of their own.
    const QString handle = reply.value().path();
    // listen() keeps the object busy here without a second busyChanged, since it was already busy.
    if (handle != requestPath)
        listen(handle);
}

void DesktopFolderChooser::answered(uint response, const QVariantMap& results)
{
    forget();
    if (response == responseCancelled) {
        emit cancelled();
        return;
    }
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    // Anything other than exactly one URI counts as no folder.
    const QUrl folder = uris.size() == 1 ? QUrl(uris.first()) : QUrl();
    // A success that names no local folder reads as cancelled. Any response code besides success
    // and cancelled reads as unavailable.
    if (response == responseSuccess && folder.isLocalFile())
        emit chosen(folder);
    else if (response == responseSuccess)
        emit cancelled(); // nothing the launcher can install into
    else
        emit unavailable();
}

void DesktopFolderChooser::listen(const QString& path)
{
    const bool wasBusy = busy();
    // Only one Response subscription is ever live: the old path is dropped before the new one is
    // stored.
    stopListening();
    requestPath = path;
    bus.connect(portalService, requestPath, requestInterface, QStringLiteral("Response"), this,
                SLOT(answered(uint, QVariantMap)));
    if (!wasBusy)
        emit busyChanged();
}

void DesktopFolderChooser::stopListening()
{
    // Nothing is subscribed before the first listen().
    if (!requestPath.isEmpty())
        bus.disconnect(portalService, requestPath, requestInterface, QStringLiteral("Response"), this,
                       SLOT(answered(uint, QVariantMap)));
}

void DesktopFolderChooser::forget()
{
    // forget() may run more than once; only the first call after a request emits busyChanged.
    if (requestPath.isEmpty())
        return;
    stopListening();
    requestPath.clear();
    emit busyChanged();
}
