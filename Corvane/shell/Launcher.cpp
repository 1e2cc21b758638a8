/*
 * Implements the one per-process Launcher that QML reaches: it keeps the model, hands it to the
 * quit rules and starts it once content is shown, optionally deferred past the next frame swap,
 * and opens the configured website and feedback pages.
 */
#include "Launcher.h"
#include "UrlOpener.h"

#include <LauncherKit/LauncherConfiguration.h>

#include <QJSEngine>
#include <QQmlEngine>

#include <memory>

Launcher::Launcher(QObject* parent) : QObject(parent) {}

Launcher* Launcher::instance()
{
    // Built on first call, with no parent, and never deleted.
    static Launcher* shared = new Launcher();
    return shared;
}

Launcher* Launcher::create(QQmlEngine*, QJSEngine*)
{
    Launcher* shared = instance();
    // Keeps the QML engine from ever deleting the shared instance.
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

void Launcher::setModel(Corvane::LauncherModel* model)
{
    if (model_ == model)
        return;
    model_ = model;
    emit modelChanged();
}

QString Launcher::launcherVersion() const
{
    return model_ ? model_->launcherVersion() : QStringLiteral(CORVANE_VERSION);
}

void Launcher::contentShown()
{
    quitController_.setModel(model_);
    if (model_)
        model_->requestStart();
    emit shown();
}

void Launcher::contentShownAfterFrame(QQuickWindow* window)
{
    if (!window)
        return;
    // Shared so the lambda can hold its own connection and cut it: contentShown runs once, after
    // the first swapped frame only.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(window, &QQuickWindow::frameSwapped, this, [this, connection] {
        disconnect(*connection);
        contentShown();
    }, Qt::QueuedConnection);
}

void Launcher::openWebsite()
{
    UrlOpener::open(QUrl(QString::fromStdString(LauncherKit::LauncherConfiguration::website().text())));
}

void Launcher::openFeedback()
{
    UrlOpener::open(QUrl(QString::fromStdString(LauncherKit::LauncherConfiguration::feedback().text())));
}
