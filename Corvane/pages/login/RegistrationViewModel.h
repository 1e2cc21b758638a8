#pragma once
// The registration sheet's state and rules: the form, the e-mail code request with its
// 60-second wait, and the registration itself. The sheet talks to nothing but the client it is
// given; it never reads the model, the user defaults or the keychain.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace LauncherKit {
class APIClient;
}

// The clock the resend wait is counted against. Tests put a clock of their own here, so the
// countdown can be checked without waiting.
class RegistrationClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~RegistrationClock() = default;
    virtual TimePoint now() const = 0;
};

class SteadyRegistrationClock final : public RegistrationClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

class RegistrationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    // Which input has the keyboard focus; None while none of the sheet's inputs has it.
    enum Field { None, Username, Email, Code, Password, Confirmation };
    Q_ENUM(Field)

    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY passwordVisibleChanged)
    Q_PROPERTY(bool confirmationVisible READ confirmationVisible WRITE setConfirmationVisible NOTIFY confirmationVisibleChanged)
    Q_PROPERTY(Field focusField READ focusField WRITE setFocusField NOTIFY focusFieldChanged)

    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool sendingCode READ sendingCode NOTIFY busyChanged)
    // null until a code was sent to the address now in the form.
    Q_PROPERTY(QVariant sentToEmail READ sentToEmailValue NOTIFY sentToEmailChanged)
    // The message slot: the error wins over the success text; both null when the slot is empty.
    Q_PROPERTY(QVariant error READ errorValue NOTIFY messageChanged)
    Q_PROPERTY(QVariant status READ statusValue NOTIFY messageChanged)
    Q_PROPERTY(int resendCountdown READ resendCountdown NOTIFY countdownChanged)

    // Derived for the layout.
    Q_PROPERTY(QString sendCodeTitle READ sendCodeTitle NOTIFY sendCodeChanged)
    Q_PROPERTY(bool sendCodeEnabled READ sendCodeEnabled NOTIFY sendCodeChanged)
    Q_PROPERTY(QString createTitle READ createTitle NOTIFY busyChanged)
    Q_PROPERTY(bool createInProgress READ createInProgress NOTIFY busyChanged)
    // False while a request runs: the sheet then refuses the system's ways of closing it.
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY busyChanged)

public:
    static constexpr std::chrono::seconds resendWait{60};

    explicit RegistrationViewModel(QObject* parent = nullptr);
    ~RegistrationViewModel() override;

    // The client the requests go through and the pool they run on (the model's). The sign-in
    // sheet attaches them when it opens this sheet.
    void setClient(std::shared_ptr<const LauncherKit::APIClient> client, QThreadPool* pool);
    // Replaces the clock; `now` is read again at once.
    void setClock(std::shared_ptr<const RegistrationClock> clock);

    QString username() const { return username_; }
    void setUsername(const QString& value);
    QString email() const { return email_; }
    // Any change clears the sent address, the code, the success text and the error.
    void setEmail(const QString& value);
    QString code() const { return code_; }
    void setCode(const QString& value);
    QString password() const { return password_; }
    void setPassword(const QString& value);
    QString confirmation() const { return confirmation_; }
    void setConfirmation(const QString& value);
    bool passwordVisible() const { return passwordVisible_; }
    void setPasswordVisible(bool value);
    bool confirmationVisible() const { return confirmationVisible_; }
    void setConfirmationVisible(bool value);
    Field focusField() const { return focus_; }
    void setFocusField(Field value);

    bool busy() const { return busy_; }
    bool sendingCode() const { return sendingCode_; }
    const std::optional<QString>& sentToEmail() const { return sentToEmail_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& status() const { return status_; }

    // Whole seconds until another code may be requested, rounded up; 0 when none is due.
    int resendCountdown() const;
    static int countdown(RegistrationClock::TimePoint now, RegistrationClock::TimePoint availableAt);

    QString sendCodeTitle() const;
    bool sendCodeEnabled() const;
    QString createTitle() const;
    bool createInProgress() const { return busy_ && !sendingCode_; }
    bool dismissible() const { return !busy_; }

    // The send-code button.
    Q_INVOKABLE void sendCode();
    // The create button and Return in the confirmation input.
    Q_INVOKABLE void createAccount();
    // The sheet came on screen: the caret goes into the name input.
    Q_INVOKABLE void shown();
    // Return in an input: the focus moves on along the form; in the confirmation it registers.
    Q_INVOKABLE void submitField(Field field);
    // The sheet goes away, for whatever reason: the secrets and the code are dropped.
    Q_INVOKABLE void closing();
    // One tick of the sheet's one-second timer (also called by tests after moving the clock).
    Q_INVOKABLE void tick();

    // Awaitable forms of the two requests (the invokables start these and let them run).
    QCoro::Task<> sendCodeTask();
    QCoro::Task<> createAccountTask();

signals:
    void usernameChanged();
    void emailChanged();
    void codeChanged();
    void passwordChanged();
    void confirmationChanged();
    void passwordVisibleChanged();
    void confirmationVisibleChanged();
    void focusFieldChanged();
    void busyChanged();
    void sentToEmailChanged();
    void messageChanged();
    void countdownChanged();
    void sendCodeChanged();
    // A registration succeeded: the new account's name, without surrounding white space.
    void registered(const QString& username);
    // The sheet asks its presenter to close it.
    void dismissRequested();

private:
    QVariant sentToEmailValue() const;
    QVariant errorValue() const;
    QVariant statusValue() const;
    void setBusy(bool busy, bool sendingCode);
    void setSentToEmail(std::optional<QString> value);
    void setError(std::optional<QString> value);
    void setStatus(std::optional<QString> value);
    void setNow(RegistrationClock::TimePoint now);
    void startWait();
    void announceCountdown(int before);

    std::shared_ptr<const LauncherKit::APIClient> client_;
    QPointer<QThreadPool> pool_;
    std::shared_ptr<const RegistrationClock> clock_;
    // Ends a request that is still running when the sheet is destroyed.
    std::stop_source stop_;
    QTimer timer_;

    QString username_;
    QString email_;
    QString code_;
    QString password_;
    QString confirmation_;
    bool passwordVisible_ = false;
    bool confirmationVisible_ = false;
    bool busy_ = false;
    bool sendingCode_ = false;
    std::optional<QString> sentToEmail_;
    RegistrationClock::TimePoint resendAvailableAt_ = RegistrationClock::TimePoint::min();
    RegistrationClock::TimePoint now_;
    std::optional<QString> error_;
    std::optional<QString> status_;
    Field focus_ = None;
};
