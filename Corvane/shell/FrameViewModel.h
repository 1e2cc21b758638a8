#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/JSONValue.h>

#include "model/LauncherModel.h"

// The logic of the window frame: sidebar entries, the header's account area and the footer's
// activity dot, and the frame's own view state (whether the messages sheet is open).
class FrameViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Corvane::LauncherModel* model READ model WRITE setModel NOTIFY modelChanged)

    // Sidebar
    Q_PROPERTY(QVariantList navigationEntries READ navigationEntries CONSTANT)
    Q_PROPERTY(QVariantList accountEntries READ accountEntries CONSTANT)
    Q_PROPERTY(int page READ page NOTIFY pageChanged)

    // Header
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY pageChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY sessionChanged)
    // The remembered session is still being read: neither the player nor "登录账号" is shown.
    Q_PROPERTY(bool restoringSession READ restoringSession NOTIFY sessionChanged)
    Q_PROPERTY(QString playerName READ playerName NOTIFY sessionChanged)
    Q_PROPERTY(QString avatarURL READ avatarURL NOTIFY sessionChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY dashboardChanged)
    Q_PROPERTY(QString messagesText READ messagesText NOTIFY dashboardChanged)
    Q_PROPERTY(QString messagesSymbol READ messagesSymbol NOTIFY dashboardChanged)
    Q_PROPERTY(bool messagesHighlighted READ messagesHighlighted NOTIFY dashboardChanged)
    Q_PROPERTY(bool signOutEnabled READ signOutEnabled NOTIFY operationChanged)
    // The messages sheet; closed at every sign-in and sign-out.
    Q_PROPERTY(bool messagesOpen READ messagesOpen WRITE setMessagesOpen NOTIFY messagesOpenChanged)

    // Footer
    Q_PROPERTY(bool activityBusy READ activityBusy NOTIFY operationChanged)

public:
    using Page = Corvane::LauncherModel::LauncherPage;
    using Activity = Corvane::LauncherModel::GameActivity;

    explicit FrameViewModel(QObject* parent = nullptr);

    Corvane::LauncherModel* model() const { return model_; }
    void setModel(Corvane::LauncherModel* model);

    // One entry: page (int), title, symbol.
    static QVariantList navigationEntries();
    static QVariantList accountEntries();
    static QString symbolOf(Page page);
    Q_INVOKABLE static QString titleOf(int page);
    Q_INVOKABLE static QString symbolOfPage(int page);
    int page() const;

    QString pageTitle() const;
    bool signedIn() const;
    bool restoringSession() const;
    QString playerName() const;
    QString avatarURL() const;
    int unreadCount() const;
    // The label writes the full count, beyond the int range of the unreadCount property too.
    QString messagesText() const { return messagesText(model_ ? unreadCount(model_->dashboard()) : 0); }
    QString messagesSymbol() const { return messagesSymbol(unreadCount()); }
    bool messagesHighlighted() const { return unreadCount() > 0; }
    bool signOutEnabled() const;
    bool messagesOpen() const { return messagesOpen_; }
    void setMessagesOpen(bool open);
    bool activityBusy() const;

    // The rules, as pure functions.
    static std::int64_t unreadCount(const LauncherKit::JSONObject& dashboard);
    static QString messagesText(std::int64_t unread);
    static QString messagesSymbol(std::int64_t unread);
    static bool signOutEnabled(bool gameRunning, Activity activity);
    static bool activityBusy(Activity activity);

    // Actions.
    Q_INVOKABLE void selectPage(int page);
    Q_INVOKABLE void showSignIn();
    Q_INVOKABLE void openPlayerCenter();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void openMessages() { setMessagesOpen(true); }
    Q_INVOKABLE void clearNotice();

signals:
    void modelChanged();
    void pageChanged();
    void sessionChanged();
    void dashboardChanged();
    void operationChanged();
    void messagesOpenChanged();

private:
    QPointer<Corvane::LauncherModel> model_;
    bool messagesOpen_ = false;
};
