#include "FirstFrameReport.h"
#include "WindowController.h"
#include "Shell.h"
#include "SingleInstance.h"
#include "StatusAreaIcon.h"
#include "model/LauncherModel.h"
#include "platform/ApplicationFolders.h"

#include <QApplication>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

namespace {

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Qt's desktop platforms abort without a display, with a message that suggests reinstalling; a
// start outside a graphical session says what is missing instead. A platform chosen on purpose
// (QT_QPA_PLATFORM, -platform) is left to Qt.
bool platformChosen(int argc, char* argv[])
{
    if (variable("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

// Whether DISPLAY names an X server that does not answer (it has gone, or never ran): Qt's X
// platform aborts on it the same way. Asked through the X library Qt's platform loads itself, so
// the answer is the one Qt would get; where that library is missing, Qt says so on its own.
bool xServerGone()
{
    if (!variable("DISPLAY") || variable("WAYLAND_DISPLAY"))
        return false;
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool gone = false;
    if (connect && hasError && disconnect) {
        void* connection = connect(nullptr, nullptr);
        gone = hasError(connection) != 0;
        disconnect(connection);
    }
    dlclose(xcb);
    return gone;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!platformChosen(argc, argv)) {
        if (!variable("DISPLAY") && !variable("WAYLAND_DISPLAY")) {
            std::fputs("Corvane: the launcher needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                stderr);
            return 1;
        }
        if (xServerGone()) {
            std::fprintf(stderr,
                "Corvane: the launcher needs a graphical session, and no X server answers at DISPLAY=%s "
                "(it has ended, or the variable is stale)\n",
                variable("DISPLAY"));
            return 1;
        }
    }

    // Installing and verifying a game open many files at once: the soft open-file limit is
    // raised to what the system allows this process.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // A widgets application only for the status-area icon and its menu; the window is Qt Quick.
    QApplication application(argc, argv);
    Shell::configureApplication(application);

    // One launcher per user: a second start shows the running window and ends.
    SingleInstance instance(Corvane::StandardApplicationFolders().supportFolder());
    switch (instance.acquire()) {
    case SingleInstance::Role::secondary:
        return 0;
    case SingleInstance::Role::unreachable:
        // Another launcher holds the lock but does not answer: say so rather than end silently.
        std::fprintf(stderr, "Corvane: %s\n", qPrintable(instance.problem()));
        QMessageBox::warning(nullptr, QStringLiteral("澜川能城 · Corvane"), instance.problem());
        return 1;
    case SingleInstance::Role::primary:
        if (!instance.problem().isEmpty())
            std::fprintf(stderr, "Corvane: %s\n", qPrintable(instance.problem()));
        break;
    }

    // The one model, for the life of the process; the engine goes before it.
    Corvane::LauncherModel model;
    Shell::attachModel(application, &model);
    QObject::connect(&instance, &SingleInstance::activationRequested, WindowController::instance(),
        &WindowController::activationRequested);

    QQmlApplicationEngine engine;
    Shell::configureEngine(engine);
    engine.load(Shell::mainWindowUrl());
    if (engine.rootObjects().isEmpty())
        return 1;

    StatusAreaIcon statusIcon(WindowController::instance()->quitController());
    QObject::connect(&statusIcon, &StatusAreaIcon::showRequested, WindowController::instance(),
        &WindowController::activationRequested);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    statusIcon.follow(window);
    Shell::linkToDesktopEntry(*window);
    FirstFrameReport::reportStartupIfAsked(window, QStringLiteral("contentView"), "startPageLoaded");
    return application.exec();
}
