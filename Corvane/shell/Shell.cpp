#include "Shell.h"
#include "Launcher.h"
#include "LayoutRefresh.h"
#include "SymbolImageProvider.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickStyle>
#include <QSessionManager>

namespace {

// Keeps no cookie: every session of the launcher is ephemeral.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

class EphemeralNetworkFactory final : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override
    {
        auto* manager = new QNetworkAccessManager(parent);
        manager->setCookieJar(new NoCookieJar(manager));
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        manager->setCache(nullptr);
        return manager;
    }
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

    // The style can be chosen once, before the first QML that imports the controls.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        return true;
    }();
    Q_UNUSED(styled);

    LayoutRefresh::install();
}

void configureEngine(QQmlEngine& engine)
{
    // The module "Corvane" lives in the resources at :/Corvane (its qmldir lists every view).
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider());
    static EphemeralNetworkFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

void attachModel(QGuiApplication& application, Corvane::LauncherModel* model)
{
    Launcher* launcher = Launcher::instance();
    launcher->setModel(model);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, launcher,
        [launcher](QSessionManager& manager) { launcher->quitController()->commitData(manager); });
}

} // namespace Shell
