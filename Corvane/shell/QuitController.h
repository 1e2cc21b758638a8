#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "model/LauncherModel.h"

class QSessionManager;

// Every request to quit the launcher (the menu, the configuration-error cover, the session
// manager) comes here. Quitting is refused while game files are installed, verified or
// launched; an authorisation or download is paused and the launcher quits; otherwise it quits
// at once. A running game is no reason to refuse, and nothing is done to it. A quit while the
// keychain is still storing or removing the session ends once it has answered (bounded), so the
// next start finds what this one left.
class QuitController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The launcher has one quit controller.")
    // The "正在处理游戏文件" alert is shown while this is true.
    Q_PROPERTY(bool busyAlertVisible READ busyAlertVisible NOTIFY busyAlertVisibleChanged)

public:
    using Activity = Corvane::LauncherModel::GameActivity;
    enum class Decision { terminate, pauseThenTerminate, refuse };

    explicit QuitController(QObject* parent = nullptr);

    // The rule itself; no model (never shown) quits at once.
    static Decision decide(std::optional<Activity> activity);

    // Held weakly: the application owns the model. Set when the window comes on screen.
    void setModel(Corvane::LauncherModel* model);
    Corvane::LauncherModel* model() const { return model_; }

    // Applies the rule; returns true when the launcher is quitting (perhaps once the keychain
    // has answered).
    Q_INVOKABLE bool requestQuit();
    // The session manager's request at log-out: a refusal cancels the log-out.
    void commitData(QSessionManager& manager);
    // The same answer, with the session manager's cancel given as a function (a session manager
    // cannot be made outside Qt).
    void answerLogout(const std::function<void()>& cancelLogout);

    bool busyAlertVisible() const { return busyAlertVisible_; }
    Q_INVOKABLE void dismissBusyAlert();

    // What ends the process; by default the application's event loop is left. Tests replace it.
    void setTerminator(std::function<void()> terminator) { terminator_ = std::move(terminator); }

    static QString busyTitle() { return QStringLiteral("正在处理游戏文件"); }
    static QString busyMessage() { return QStringLiteral("请等待本次安装、校验或启动完成后再退出。"); }
    static QString busyButton() { return QStringLiteral("继续等待"); }

signals:
    void busyAlertVisibleChanged();
    // The window should be shown so the alert is seen.
    void attentionRequested();

private:
    // Applies the rule without ending the process; true when quitting may proceed.
    bool permitQuit();
    // Ends a quit that waited for the keychain; called once whichever comes first.
    void endDeferredQuit();

    QPointer<Corvane::LauncherModel> model_;
    bool busyAlertVisible_ = false;
    std::function<void()> terminator_;
    // A permitted quit waits for the model's keychain work; later requests join it.
    bool quitDeferred_ = false;
    QMetaObject::Connection keychainEnded_;
    QMetaObject::Connection modelGone_;
    QTimer quitBound_;
};
