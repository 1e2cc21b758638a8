#include "Shell.h"
#include "ItemAccessibility.h"
#include "Launcher.h"
#include "WindowController.h"
#include "LayoutRefresh.h"
#include "PasswordAccessibility.h"
#include "SymbolImageProvider.h"

#include <cstdlib>

#include <QFont>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickStyle>
#include <QSessionManager>
#include <QTranslator>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

// The answer to a request the window may not make: failed at once, before any connection.
class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        setError(QNetworkReply::ContentAccessDenied,
            QStringLiteral("The window loads nothing remote: pictures from the platform go through RemotePicture"));
        setFinished(true);
        // Who asked connects after this returns.
        QMetaObject::invokeMethod(this, [this] {
            emit errorOccurred(error());
            emit finished();
        }, Qt::QueuedConnection);
    }

    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

// The QML engine's network access: the launcher's own files only. Every remote picture comes
// through the one loader and its limits, so an item given a remote address (an Image source, a
// Loader, an XMLHttpRequest) fails instead of fetching it.
class LocalOnlyNetwork final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* body) override
    {
        const QUrl& url = request.url();
        if (url.isLocalFile() || url.scheme().compare(u"qrc", Qt::CaseInsensitive) == 0)
            return QNetworkAccessManager::createRequest(operation, request, body);
        return new RefusedReply(operation, request, this);
    }
};

class LocalOnlyNetworkFactory final : public QQmlNetworkAccessManagerFactory {
public:
    // Called on the engine's threads (the picture reader has its own): makes nothing shared.
    QNetworkAccessManager* create(QObject* parent) override { return new LocalOnlyNetwork(parent); }
};

} // namespace

namespace Shell {

QUrl mainWindowUrl()
{
    return QUrl(QStringLiteral("qrc:/Corvane/shell/Main.qml"));
}

void configureApplication(QGuiApplication& application)
{
    QGuiApplication::setApplicationName(QStringLiteral("Corvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("澜川能城 · Corvane"));
    QGuiApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    // The installed desktop entry and icon share this name (cn.tolv.Corvane.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("cn.tolv.Corvane"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Corvane/resources/images/LauncherLogo.svg")));
    // Closing the window leaves the launcher running, so a running game is still watched.
    application.setQuitOnLastWindowClosed(false);

    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK"),
        QStringLiteral("Noto Sans")});
    QGuiApplication::setFont(font);

    installQtTranslations(application);

    // The style can be chosen once, before the first QML that imports the controls.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        return true;
    }();
    Q_UNUSED(styled);

    LayoutRefresh::install();
}

void installQtTranslations(QCoreApplication& application)
{
    // Qt's own texts (the standard buttons of the desktop's or Qt's dialogs) in the window's
    // language, once per process. Only qtbase: qtdeclarative's catalog would also turn the QML
    // engine's warnings into Chinese.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&application);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

void linkToDesktopEntry(QWindow& window)
{
    // Qt's xcb platform names the window's class (WM_CLASS "corvane", "Corvane") but not its
    // desktop entry (see QtQuickInternals.h); docks that go by _KDE_NET_WM_DESKTOP_FILE or _GTK_APPLICATION_ID read these.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const QByteArray entry = QGuiApplication::desktopFileName().toUtf8();
    const auto atom = [connection](const char* name) {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, uint16_t(qstrlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    };
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    for (const char* property : {"_KDE_NET_WM_DESKTOP_FILE", "_GTK_APPLICATION_ID"}) {
        const xcb_atom_t name = atom(property);
        if (name != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), name, utf8, 8,
                uint32_t(entry.size()), entry.constData());
    }
    xcb_flush(connection);
}

void configureEngine(QQmlEngine& engine)
{
    // The module "Corvane" lives in the resources at :/Corvane (its qmldir lists every view).
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider());
    static LocalOnlyNetworkFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
    PasswordAccessibility::install();
    ItemAccessibility::install();
}

void attachModel(QGuiApplication& application, Corvane::LauncherModel* model)
{
    Launcher::instance()->setModel(model);
    WindowController* window = WindowController::instance();
    QObject::connect(&application, &QGuiApplication::commitDataRequest, window,
        [window](QSessionManager& manager) { window->quitController()->commitData(manager); });
}

} // namespace Shell
