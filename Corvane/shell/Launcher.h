#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include "QuitController.h"
#include "model/LauncherModel.h"

class QQmlEngine;
class QJSEngine;

// What every view of the window reaches through the shared environment: the one model, the
// quit controller, and the website pages. One per process; the application sets the model
// before the window is loaded.
class Launcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Corvane::LauncherModel* model READ model NOTIFY modelChanged)
    Q_PROPERTY(QuitController* quitController READ quitController CONSTANT)
    Q_PROPERTY(QString launcherVersion READ launcherVersion CONSTANT)

public:
    static Launcher* instance();
    static Launcher* create(QQmlEngine*, QJSEngine*);

    Corvane::LauncherModel* model() const { return model_; }
    void setModel(Corvane::LauncherModel* model);
    QuitController* quitController() { return &quitController_; }
    QString launcherVersion() const;

    // The window's content came on screen: the quit rules get the model, and the model starts
    // (which does its work only the first time, and never while the configuration is refused).
    Q_INVOKABLE void contentShown();
    // The same once `window` has swapped its next frame, so that the start's keychain and
    // network work never delays the frame that shows the content.
    Q_INVOKABLE void contentShownAfterFrame(QQuickWindow* window);

    Q_INVOKABLE static void openWebsite();
    Q_INVOKABLE static void openFeedback();

signals:
    void modelChanged();
    // A later start of the launcher asked to show the window.
    void activationRequested();
    // contentShown() ran: the model has started (or was started before).
    void shown();

private:
    explicit Launcher(QObject* parent = nullptr);

    QPointer<Corvane::LauncherModel> model_;
    QuitController quitController_;
};
