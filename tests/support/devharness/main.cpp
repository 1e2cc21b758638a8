// The development harness: the real launcher window against the loopback test platform with a
// sample account, catalog, release and package. The configuration and the trusted certificate
// are handed to the model here; the product itself has no such switch.
//
//   corvane-devharness [--sign-in] [--page N] [--size WxH] [--unread N] [--screenshot FILE]
//
// --sign-in signs the sample account in at start; --page shows page N (0 home ... 6 settings);
// --screenshot saves the window as PNG after it settled and quits.
#include "SampleWorld.h"

#include "Launcher.h"
#include "Shell.h"
#include "model/LauncherModel.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    Shell::configureApplication(application);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption signIn(QStringLiteral("sign-in"), QStringLiteral("Sign the sample account in."));
    const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("Page to show (0-6)."), QStringLiteral("N"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"));
    const QCommandLineOption unread(QStringLiteral("unread"), QStringLiteral("Unread messages."), QStringLiteral("N"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save a PNG and quit."),
        QStringLiteral("FILE"));
    parser.addOptions({signIn, page, size, unread, screenshot});
    parser.process(application);

    DevHarness::SampleWorld world;
    if (parser.isSet(unread))
        world.setUnreadMessages(parser.value(unread).toInt());
    std::printf("Test platform: %s (sample account \"%s\")\n", world.platform().baseURL().c_str(),
        DevHarness::SampleWorld::username);
    std::fflush(stdout);

    Corvane::LauncherModel model(world.environment(), world.httpSession());
    Shell::attachModel(application, &model);
    if (parser.isSet(page))
        model.setPage(Corvane::LauncherModel::LauncherPage(qBound(0, parser.value(page).toInt(), 6)));
    if (parser.isSet(signIn))
        model.requestSubmitLogin(QString::fromLatin1(DevHarness::SampleWorld::username),
            QString::fromLatin1(DevHarness::SampleWorld::password), false, false);

    QQmlApplicationEngine engine;
    Shell::configureEngine(engine);
    engine.load(Shell::mainWindowUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (parser.isSet(size)) {
        const QStringList parts = parser.value(size).split(u'x');
        if (parts.size() == 2)
            window->resize(parts[0].toInt(), parts[1].toInt());
    }
    if (parser.isSet(screenshot)) {
        // Quitting here is the harness's own; it does not stand for the launcher's quit rules.
        QTimer::singleShot(2500, &application, [&] {
            const bool saved = window->grabWindow().save(parser.value(screenshot));
            QCoreApplication::exit(saved ? 0 : 2);
        });
    }
    return application.exec();
}
