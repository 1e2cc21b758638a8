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
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

namespace {

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The platform named on the command line ("-platform NAME"), if any.
const char* platformArgument(int argc, char* argv[])
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    return nullptr;
}

// Qt's desktop platforms abort without a display, with a message that suggests reinstalling; a
// start outside a graphical session says what is missing instead. A platform chosen on purpose
// (QT_QPA_PLATFORM, -platform) is Qt's to try; PlatformStart speaks for it when it cannot.
bool platformChosen(int argc, char* argv[])
{
    return variable("QT_QPA_PLATFORM") || platformArgument(argc, argv);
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

// Where no platform Qt tries can start (a WAYLAND_DISPLAY or QT_QPA_PLATFORM whose server has
// gone, a platform whose plugin is not installed), Qt prints warnings of its own and then aborts
// with a message that suggests reinstalling. While the application object is made, this holds
// back what is written to the standard error: when Qt gives up, one sentence says which session
// was asked for and the launcher ends with 1; when a platform starts, what was held back follows.
class PlatformStart {
public:
    PlatformStart(int argc, char* argv[])
    {
        asked_ = askedFor(argc, argv);
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        held_ = ::memfd_create("corvane-platform-start", MFD_CLOEXEC);
        if (saved_ < 0 || held_ < 0 || ::dup2(held_, STDERR_FILENO) < 0) {
            closeAll();
            return;
        }
        current_ = this;
        previous_ = qInstallMessageHandler(&PlatformStart::message);
    }

    // The platform has started: the messages held back are written out after all.
    ~PlatformStart()
    {
        if (current_ != this)
            return;
        qInstallMessageHandler(previous_);
        current_ = nullptr;
        restoreStandardError();
        char buffer[4096];
        ssize_t length;
        if (::lseek(held_, 0, SEEK_SET) == 0)
            while ((length = ::read(held_, buffer, sizeof buffer)) > 0)
                (void)!::write(STDERR_FILENO, buffer, std::size_t(length));
        closeAll();
    }

    PlatformStart(const PlatformStart&) = delete;
    PlatformStart& operator=(const PlatformStart&) = delete;

private:
    static void message(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtFatalMsg || !current_) {
            previous_(type, context, text);
            return;
        }
        current_->restoreStandardError();
        std::fprintf(stderr,
            "Corvane: the launcher needs a graphical session, and Qt could not start one with %s "
            "(its server is not running, the variable is stale, or Qt's plugin for it is not installed)\n",
            current_->asked_.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }

    // What the start asked Qt for, as the environment and the command line say it.
    static std::string askedFor(int argc, char* argv[])
    {
        std::string asked;
        auto add = [&](const std::string& part) { asked += (asked.empty() ? "" : ", ") + part; };
        if (const char* platform = platformArgument(argc, argv))
            add(std::string("-platform ") + platform);
        for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
            if (const char* value = variable(name))
                add(std::string(name) + "=" + value);
        return asked.empty() ? std::string("Qt's default platform") : asked;
    }

    void restoreStandardError()
    {
        if (saved_ >= 0)
            ::dup2(saved_, STDERR_FILENO);
    }

    void closeAll()
    {
        restoreStandardError();
        for (int* descriptor : {&saved_, &held_})
            if (*descriptor >= 0) {
                ::close(*descriptor);
                *descriptor = -1;
            }
    }

    static inline PlatformStart* current_ = nullptr;
    static inline QtMessageHandler previous_ = nullptr;
    std::string asked_;
    int saved_ = -1;
    int held_ = -1;
};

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
    std::optional<PlatformStart> platformStart(std::in_place, argc, argv);
    QApplication application(argc, argv);
    platformStart.reset();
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
