/*
 * Keeps one window controller per process and hands it to QML with C++ ownership. Once content is
 * shown, it gives the quit rules the launcher's model, asks that model to start and emits shown().
 * It can also wait for the window's next swapped frame before doing so.
 */
#include "WindowController.h"
#include "Launcher.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <memory>

WindowController::WindowController(QObject* parent) : QObject(parent) {}

WindowController* WindowController::instance()
{
    static WindowController* shared = new WindowController();
    return shared;
}

WindowController* WindowController::create(QQmlEngine*, QJSEngine*)
{
    WindowController* shared = instance();
    // Keeps the QML engine from deleting the shared instance that C++ code also uses.
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

void WindowController::contentShown()
{
    Corvane::LauncherModel* model = Launcher::instance()->model();
    quitController_.setModel(model);
    if (model)
        model->requestStart();
    emit shown();
}

void WindowController::contentShownAfterFrame(QQuickWindow* window)
{
    if (!window)
        return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(window, &QQuickWindow::frameSwapped, this, [this, connection] {
        // Disconnecting first makes the start run after only the first swapped frame, not every
        // later one.
        disconnect(*connection);
        contentShown();
    }, Qt::QueuedConnection);
}
