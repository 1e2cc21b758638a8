#pragma once
#include <QObject>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include "QuitController.h"

class QQmlEngine;
class QJSEngine;

// What the window itself reaches: the quit rules, the model's start once the content is on
// screen, and a later start's request to show the window. One per process.
class WindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QuitController* quitController READ quitController CONSTANT)

public:
    static WindowController* instance();
    static WindowController* create(QQmlEngine*, QJSEngine*);

    QuitController* quitController() { return &quitController_; }

    // The window's content came on screen: the quit rules get the model, and the model starts
    // (which does its work only the first time, and never while the configuration is refused).
    Q_INVOKABLE void contentShown();
    // The same once `window` has swapped its next frame, so that the start's keychain and
    // network work never delays the frame that shows the content.
    Q_INVOKABLE void contentShownAfterFrame(QQuickWindow* window);

signals:
    // A later start of the launcher asked to show the window.
    void activationRequested();
    // contentShown() ran: the model has started (or was started before).
    void shown();

private:
    explicit WindowController(QObject* parent = nullptr);

    QuitController quitController_;
};
