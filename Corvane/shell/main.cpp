#include "Launcher.h"
#include "Shell.h"
#include "SingleInstance.h"
#include "model/LauncherModel.h"
#include "platform/ApplicationFolders.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    Shell::configureApplication(application);

    // One launcher per user: a second start shows the running window and ends.
    SingleInstance instance(Corvane::StandardApplicationFolders().supportFolder());
    if (instance.acquire() == SingleInstance::Role::secondary)
        return 0;

    // The one model, for the life of the process; the engine goes before it.
    Corvane::LauncherModel model;
    Shell::attachModel(application, &model);
    QObject::connect(&instance, &SingleInstance::activationRequested, Launcher::instance(),
        &Launcher::activationRequested);

    QQmlApplicationEngine engine;
    Shell::configureEngine(engine);
    engine.load(Shell::mainWindowUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    return application.exec();
}
