/*
 * A QML singleton that gives every view the one model, the version and the website links.
 * instance() makes a single object on first use and never deletes it, and create() hands that same
 * object to each QML engine.
 */
#include "Launcher.h"
#include "UrlOpener.h"

#include <LauncherKit/LauncherConfiguration.h>

#include <QJSEngine>
#include <QQmlEngine>

Launcher::Launcher(QObject* parent) : QObject(parent) {}

Launcher* Launcher::instance()
{
    static Launcher* shared = new Launcher();
    return shared;
}

Launcher* Launcher::create(QQmlEngine*, QJSEngine*)
{
    Launcher* shared = instance();
    // Marked as owned by C++, so the JS engine never deletes the shared object.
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
    // model_ is a QPointer, so a destroyed model reads as null and the build's CORVANE_VERSION is
    // shown instead.
    return model_ ? model_->launcherVersion() : QStringLiteral(CORVANE_VERSION);
}

void Launcher::openWebsite()
{
    UrlOpener::open(QUrl(QString::fromStdString(LauncherKit::LauncherConfiguration::website().text())));
}

void Launcher::openFeedback()
{
    UrlOpener::open(QUrl(QString::fromStdString(LauncherKit::LauncherConfiguration::feedback().text())));
}
