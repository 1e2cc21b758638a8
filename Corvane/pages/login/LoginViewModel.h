#pragma once
// The sign-in sheet's presentation state and rules. The sign-in itself, its input check, the
// busy flag, the error text and the conflict flag belong to the model; the sheet reads them and
// clears or sets the error text in a few places.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include "ModelSignals.h"
#include "model/LauncherModel.h"

#include "RegistrationViewModel.h"

class LoginViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    // Which of the sheet's two fields has the keyboard focus; None while neither has it.
    enum Field { None, Username, Password };
    Q_ENUM(Field)

    // What the message slot shows.
    enum Message { NoMessage, ErrorMessage, NoticeMessage };
    Q_ENUM(Message)

    Q_PROPERTY(Corvane::LauncherModel* model READ model WRITE setModel NOTIFY modelChanged)

    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY passwordVisibleChanged)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY rememberChanged)
    Q_PROPERTY(bool showRegistration READ showRegistration WRITE setShowRegistration NOTIFY showRegistrationChanged)
    // null, or the notice shown after a registration.
    Q_PROPERTY(QVariant registrationNotice READ registrationNoticeValue NOTIFY registrationNoticeChanged)
    Q_PROPERTY(Field focusField READ focusField WRITE setFocusField NOTIFY focusFieldChanged)

    // From the model.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The takeover alert is shown while this is set; closing the alert clears it.
    Q_PROPERTY(bool conflict READ conflict WRITE setConflict NOTIFY conflictChanged)

    // Derived for the layout.
    Q_PROPERTY(Message messageKind READ messageKind NOTIFY messageChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY messageChanged)
    Q_PROPERTY(bool signInEnabled READ signInEnabled NOTIFY signInEnabledChanged)
    Q_PROPERTY(QString signInTitle READ signInTitle NOTIFY busyChanged)
    // False while a sign-in runs: the sheet then refuses the system's ways of closing it.
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY busyChanged)

public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit LoginViewModel(QObject* parent = nullptr);

    Corvane::LauncherModel* model() const { return model_; }
    // Also reads the remembered name ("lastUsername") into an empty name field.
    void setModel(Corvane::LauncherModel* model);
    // How web pages are opened; true when the browser took the address. The default asks the
    // desktop. Tests put an opener of their own here.
    void setUrlOpener(UrlOpener opener);

    QString username() const { return username_; }
    void setUsername(const QString& value);
    QString password() const { return password_; }
    void setPassword(const QString& value);
    bool passwordVisible() const { return passwordVisible_; }
    void setPasswordVisible(bool value);
    bool remember() const { return remember_; }
    void setRemember(bool value);
    bool showRegistration() const { return showRegistration_; }
    // Closing the registration sheet (for whatever reason) runs the focus rule again.
    void setShowRegistration(bool value);
    const std::optional<QString>& registrationNotice() const { return registrationNotice_; }
    Field focusField() const { return focus_; }
    void setFocusField(Field value);

    bool busy() const;
    bool conflict() const;
    void setConflict(bool value);

    Message messageKind() const;
    QString messageText() const;
    bool signInEnabled() const;
    QString signInTitle() const;
    bool dismissible() const { return !busy(); }

    // The sheet came on screen: the focus rule, and an error of an earlier attempt goes away.
    Q_INVOKABLE void shown();
    // Starts one sign-in (the sign-in button, Return in the password field, and the takeover
    // alert with `force`).
    Q_INVOKABLE void submit(bool force);
    QCoro::Task<> submitTask(bool force);
    // Return in the account field.
    Q_INVOKABLE void usernameSubmitted();
    // The "注册账号" button.
    Q_INVOKABLE void openRegistration();
    // The registration sheet's callback, with the new account's name.
    Q_INVOKABLE void completeRegistration(const QString& username);
    // The "忘记密码？" link.
    Q_INVOKABLE void openPasswordReset();
    // The sheet goes away: the password is dropped and hidden again.
    Q_INVOKABLE void closing();
    // Hands the registration sheet the model's client and takes its result back.
    Q_INVOKABLE void attachRegistration(RegistrationViewModel* registration);

    // "无法打开浏览器，请前往 <host>/reset-password/ 找回密码。"
    static QString passwordResetFailureText();

signals:
    void modelChanged();
    void usernameChanged();
    void passwordChanged();
    void passwordVisibleChanged();
    void rememberChanged();
    void showRegistrationChanged();
    void registrationNoticeChanged();
    void focusFieldChanged();
    void busyChanged();
    void conflictChanged();
    void messageChanged();
    void signInEnabledChanged();
    // The sheet asks its presenter to close it.
    void dismissRequested();

private:
    QVariant registrationNoticeValue() const;
    void setRegistrationNotice(std::optional<QString> value);
    void clearLoginError();
    void applyFocusRule();

    QPointer<Corvane::LauncherModel> model_;
    ModelSignals modelSignals_;
    UrlOpener urlOpener_;

    QString username_;
    QString password_;
    bool passwordVisible_ = false;
    bool remember_ = true;
    bool showRegistration_ = false;
    std::optional<QString> registrationNotice_;
    Field focus_ = None;
};
