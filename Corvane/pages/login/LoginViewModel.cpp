/*
 * The sign-in sheet's view model keeps the typed fields, decides where focus goes and which
 * message shows, and mirrors the model's login busy, error and conflict state as its own property
 * notifications. submit starts a coroutine that calls the model's submitLogin; on success it
 * clears the password and asks the presenter to close the sheet. Registration runs in a second
 * sheet: openRegistration resets the form and shows it, and attachRegistration gives that sheet
 * the model's API client and routes its registered signal back to completeRegistration. Until
 * setModel is called, sign-in, attaching registration and error changes all return without doing
 * anything.
 */
#include "LoginViewModel.h"
#include "RegistrationViewModel.h"

#include <LauncherKit/LauncherConfiguration.h>

#include <QDesktopServices>

// The default opener asks QDesktopServices. setUrlOpener can replace it, so openPasswordReset does
// not depend on a real desktop.
LoginViewModel::LoginViewModel(QObject* parent)
    : QObject(parent), urlOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    using Corvane::LauncherModel;
    // A change in busy also re-announces signInEnabled, because signInEnabled requires that no
    // sign-in is running.
    modelSignals_.follow(&LauncherModel::loginBusyChanged, this, [this] {
        emit busyChanged();
        emit signInEnabledChanged();
    });
    modelSignals_.follow(&LauncherModel::loginErrorChanged, this, &LoginViewModel::messageChanged);
    modelSignals_.follow(&LauncherModel::loginConflictChanged, this, &LoginViewModel::conflictChanged);
    // After the model is destroyed, model_ (a QPointer) reads null, so busy and the message fall
    // back to their no-model values; these emits refresh the layout.
    modelSignals_.follow(&QObject::destroyed, this, [this] {
        emit busyChanged();
        emit messageChanged();
    });
}

void LoginViewModel::setModel(Corvane::LauncherModel* model)
{
    // Setting the same model again emits nothing.
    if (model_ == model)
        return;
    model_ = model;
    modelSignals_.attach(model);
    // The remembered name fills only an empty field, so a name typed before the model arrives is
    // kept. The defaults store may be absent.
    if (model_ && username_.isEmpty() && model_->environment().defaults) {
        if (auto remembered = model_->environment().defaults->lastUsername())
            setUsername(*remembered);
    }
    // Each of these properties reads through model_, so all of them are re-announced.
    emit modelChanged();
    emit busyChanged();
    emit signInEnabledChanged();
    emit messageChanged();
    emit conflictChanged();
}

void LoginViewModel::setUrlOpener(UrlOpener opener)
{
    // A null opener is ignored, so urlOpener_ always holds something callable.
    if (opener)
        urlOpener_ = std::move(opener);
}

// ---- Fields ------------------------------------------------------------------------------

void LoginViewModel::setUsername(const QString& value)
{
    if (username_ == value)
        return;
    username_ = value;
    emit usernameChanged();
    // signInEnabled depends on both the name and the password, so both setters announce it.
    emit signInEnabledChanged();
}

void LoginViewModel::setPassword(const QString& value)
{
    if (password_ == value)
        return;
    password_ = value;
    emit passwordChanged();
    emit signInEnabledChanged();
}

void LoginViewModel::setPasswordVisible(bool value)
{
    if (passwordVisible_ == value)
        return;
    passwordVisible_ = value;
    emit passwordVisibleChanged();
}

void LoginViewModel::setRemember(bool value)
{
    if (remember_ == value)
        return;
    remember_ = value;
    emit rememberChanged();
}

void LoginViewModel::setShowRegistration(bool value)
{
    if (showRegistration_ == value)
        return;
    showRegistration_ = value;
    emit showRegistrationChanged();
    // The focus rule runs only on closing. After completeRegistration has filled in the name, the
    // caret therefore lands in the password field.
    if (!value)
        applyFocusRule();
}

void LoginViewModel::setFocusField(Field value)
{
    if (focus_ == value)
        return;
    focus_ = value;
    emit focusFieldChanged();
}

void LoginViewModel::setRegistrationNotice(std::optional<QString> value)
{
    if (registrationNotice_ == value)
        return;
    registrationNotice_ = std::move(value);
    emit registrationNoticeChanged();
    // The notice shows only while there is no error, but a change to it always changes messageKind
    // or messageText.
    emit messageChanged();
}

QVariant LoginViewModel::registrationNoticeValue() const
{
    return registrationNotice_ ? QVariant(*registrationNotice_) : QVariant();
}

bool LoginViewModel::busy() const
{
    return model_ && model_->loginBusy();
}

bool LoginViewModel::conflict() const
{
    return model_ && model_->loginConflict();
}

void LoginViewModel::setConflict(bool value)
{
    // Without a model the write is dropped, and conflict() stays false.
    if (model_)
        model_->setLoginConflict(value);
}

// ---- Derived -----------------------------------------------------------------------------

LoginViewModel::Message LoginViewModel::messageKind() const
{
    // An error always takes the place of the registration notice.
    if (model_ && model_->loginError())
        return ErrorMessage;
    if (registrationNotice_)
        return NoticeMessage;
    return NoMessage;
}

QString LoginViewModel::messageText() const
{
    switch (messageKind()) {
    // ErrorMessage is chosen only when model_ is set and loginError holds a value, so both
    // dereferences here are valid.
    case ErrorMessage: return *model_->loginError();
    case NoticeMessage: return *registrationNotice_;
    case NoMessage: break;
    }
    return {};
}

bool LoginViewModel::signInEnabled() const
{
    // The password counts as typed, white space included; the name does not.
    return !busy() && !username_.trimmed().isEmpty() && !password_.isEmpty();
}

QString LoginViewModel::signInTitle() const
{
    return busy() ? QStringLiteral("正在安全登录…") : QStringLiteral("安全登录");
}

QString LoginViewModel::passwordResetFailureText()
{
    const auto& page = LauncherKit::LauncherConfiguration::passwordReset();
    // When the configuration has no host, the text names only the path.
    const QString address = QString::fromStdString(page.host.value_or(std::string()) + page.path);
    return QStringLiteral("无法打开浏览器，请前往 ") + address + QStringLiteral(" 找回密码。");
}

// ---- Actions -----------------------------------------------------------------------------

void LoginViewModel::clearLoginError()
{
    if (model_)
        model_->setLoginError(std::nullopt);
}

void LoginViewModel::applyFocusRule()
{
    // A remembered or just-registered name puts the caret into the password field.
    setFocusField(username_.isEmpty() ? Username : Password);
}

void LoginViewModel::shown()
{
    applyFocusRule();
    clearLoginError();
}

void LoginViewModel::submit(bool force)
{
    // The returned task is discarded. The coroutine runs up to its first suspension and resumes by
    // itself when the model's sign-in finishes.
    submitTask(force);
}

QCoro::Task<> LoginViewModel::submitTask(bool force)
{
    // A submit while a sign-in is running, or while the registration sheet is open, is ignored.
    if (!model_ || model_->loginBusy())
        co_return;
    if (showRegistration_)
        co_return;
    setPasswordVisible(false);

    QPointer<LoginViewModel> self(this);
    QPointer<Corvane::LauncherModel> model(model_);
    // The name goes as typed: the model trims it and remembers it untrimmed.
    // Named, not temporary: GCC 12 may destroy temporaries of a co_await expression twice.
    auto signIn = model->submitLogin(username_, password_, remember_, force);
    co_await std::move(signIn);
    // A successful sign-in closes the sheet through the model, which may destroy this object.
    if (!self || !model)
        co_return;
    // After a failed attempt the password stays for another try, and the model's error takes the
    // message slot.
    if (model->signedIn()) {
        setPassword(QString());
        emit dismissRequested();
    }
}

void LoginViewModel::usernameSubmitted()
{
    setFocusField(Password);
}

void LoginViewModel::openRegistration()
{
    setPassword(QString());
    setPasswordVisible(false);
    clearLoginError();
    // The notice is dropped so that leaving registration without an account shows nothing stale.
    setRegistrationNotice(std::nullopt);
    setShowRegistration(true);
}

void LoginViewModel::completeRegistration(const QString& username)
{
    setUsername(username);
    setPassword(QString());
    setPasswordVisible(false);
    clearLoginError();
    // This does not close the registration sheet; that sheet asks for its own dismissal after it
    // emits registered.
    setRegistrationNotice(QStringLiteral("注册成功，请使用新账号登录。"));
}

void LoginViewModel::openPasswordReset()
{
    setPasswordVisible(false);
    const QUrl page(QString::fromStdString(LauncherKit::LauncherConfiguration::passwordReset().text()));
    // Only a failed open writes the error, and only when a model exists to hold it.
    if (!urlOpener_(page) && model_)
        model_->setLoginError(passwordResetFailureText());
}

void LoginViewModel::closing()
{
    setPassword(QString());
    setPasswordVisible(false);
}

void LoginViewModel::attachRegistration(RegistrationViewModel* registration)
{
    if (!registration || !model_)
        return;
    // Qt::UniqueConnection lets the sheet attach the same registration object again without
    // completeRegistration running twice.
    registration->setClient(model_->sharedAPI(), &model_->networkPool());
    connect(registration, &RegistrationViewModel::registered, this, &LoginViewModel::completeRegistration,
            Qt::UniqueConnection);
}
