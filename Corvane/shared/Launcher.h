#pragma once
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "model/LauncherModel.h"

class QQmlEngine;
class QJSEngine;

// What every view of the window reaches through the shared environment: the one model and the
// website pages. One per process; the application sets the model before the window is loaded.
class Launcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Corvane::LauncherModel* model READ model NOTIFY modelChanged)
    Q_PROPERTY(QString launcherVersion READ launcherVersion CONSTANT)

public:
    static Launcher* instance();
    static Launcher* create(QQmlEngine*, QJSEngine*);

    Corvane::LauncherModel* model() const { return model_; }
    void setModel(Corvane::LauncherModel* model);
    QString launcherVersion() const;

    Q_INVOKABLE static void openWebsite();
    Q_INVOKABLE static void openFeedback();

signals:
    void modelChanged();

private:
    explicit Launcher(QObject* parent = nullptr);

    QPointer<Corvane::LauncherModel> model_;
};
