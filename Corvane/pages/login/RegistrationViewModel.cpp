/*
 * The account-registration sheet's view model keeps the form fields, sends verification codes
 * under a resend wait, and creates the account. Both network calls run on the pool given to
 * setClient through LauncherModel::run. Each call captures copies of the client and its inputs,
 * plus a token from stop_, which the destructor triggers. When a call returns, the coroutine
 * checks a QPointer to itself before it touches any state. A code belongs to the address it was
 * sent to (sentToEmail_): editing the email drops that address, and createAccount refuses a
 * registration whose email differs from it. The resend wait is a deadline compared against now_,
 * which a one-second timer refreshes from a replaceable clock.
 */
#include "RegistrationViewModel.h"

#include <LauncherKit/APIClient.h>
#include <LauncherKit/AccountRegistration.h>
#include <LauncherKit/LauncherError.h>

#include "model/LauncherModel.h"

namespace {

// Shown when no code has been sent to the email the registration would use.
const QString missingCodeText = QStringLiteral("请先为当前邮箱获取验证码。");

std::string utf8(const QString& text) { return text.toStdString(); }

} // namespace

RegistrationViewModel::RegistrationViewModel(QObject* parent)
    : QObject(parent), clock_(std::make_shared<SteadyRegistrationClock>())
{
    // now_ changes only through setNow and startWait, so it is seeded here before any countdown is
    // read.
    now_ = clock_->now();
    // Runs for as long as the sheet exists, whether or not a wait counts down.
    timer_.setInterval(1000);
    // A precise timer keeps the ticks close to one second apart, so the shown countdown steps once
    // per second.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &RegistrationViewModel::tick);
    timer_.start();
}

RegistrationViewModel::~RegistrationViewModel()
{
    // Requests still running on the pool hold tokens from stop_, so they see the stop request
    // after the sheet is gone.
    stop_.request_stop();
}

void RegistrationViewModel::setClient(std::shared_ptr<const LauncherKit::APIClient> client, QThreadPool* pool)
{
    client_ = std::move(client);
    pool_ = pool;
}

void RegistrationViewModel::setClock(std::shared_ptr<const RegistrationClock> clock)
{
    // A null clock is ignored, so clock_ is never empty.
    if (!clock)
        return;
    clock_ = std::move(clock);
    // Goes through setNow, so a countdown change caused by the new clock is announced.
    setNow(clock_->now());
}

// ---- Fields ------------------------------------------------------------------------------

void RegistrationViewModel::setUsername(const QString& value)
{
    if (username_ == value)
        return;
    username_ = value;
    emit usernameChanged();
}

void RegistrationViewModel::setEmail(const QString& value)
{
    if (email_ == value)
        return;
    email_ = value;
    emit emailChanged();
    // A code belongs to the address it was sent to; a running wait goes on for the new one.
    setSentToEmail(std::nullopt);
    setCode(QString());
    setStatus(std::nullopt);
    setError(std::nullopt);
    // Emitted even when the three setters above changed nothing, because sendCodeEnabled reads the
    // email itself.
    emit sendCodeChanged();
}

void RegistrationViewModel::setCode(const QString& value)
{
    if (code_ == value)
        return;
    code_ = value;
    emit codeChanged();
}

void RegistrationViewModel::setPassword(const QString& value)
{
    if (password_ == value)
        return;
    password_ = value;
    emit passwordChanged();
}

void RegistrationViewModel::setConfirmation(const QString& value)
{
    if (confirmation_ == value)
        return;
    confirmation_ = value;
    emit confirmationChanged();
}

void RegistrationViewModel::setPasswordVisible(bool value)
{
    if (passwordVisible_ == value)
        return;
    passwordVisible_ = value;
    emit passwordVisibleChanged();
}

void RegistrationViewModel::setConfirmationVisible(bool value)
{
    if (confirmationVisible_ == value)
        return;
    confirmationVisible_ = value;
    emit confirmationVisibleChanged();
}

void RegistrationViewModel::setFocusField(Field value)
{
    if (focus_ == value)
        return;
    focus_ = value;
    emit focusFieldChanged();
}

// busy and sendingCode change as a pair; sendingCode only selects the "发送中…" title.
void RegistrationViewModel::setBusy(bool busy, bool sendingCode)
{
    if (busy_ == busy && sendingCode_ == sendingCode)
        return;
    busy_ = busy;
    sendingCode_ = sendingCode;
    emit busyChanged();
    emit sendCodeChanged();
}

void RegistrationViewModel::setSentToEmail(std::optional<QString> value)
{
    if (sentToEmail_ == value)
        return;
    sentToEmail_ = std::move(value);
    emit sentToEmailChanged();
    emit sendCodeChanged();
}

void RegistrationViewModel::setError(std::optional<QString> value)
{
    if (error_ == value)
        return;
    error_ = std::move(value);
    emit messageChanged();
}

void RegistrationViewModel::setStatus(std::optional<QString> value)
{
    if (status_ == value)
        return;
    status_ = std::move(value);
    emit messageChanged();
}

QVariant RegistrationViewModel::sentToEmailValue() const
{
    return sentToEmail_ ? QVariant(*sentToEmail_) : QVariant();
}

QVariant RegistrationViewModel::errorValue() const
{
    return error_ ? QVariant(*error_) : QVariant();
}

QVariant RegistrationViewModel::statusValue() const
{
    return status_ ? QVariant(*status_) : QVariant();
}

// ---- The resend wait ---------------------------------------------------------------------

int RegistrationViewModel::countdown(RegistrationClock::TimePoint now, RegistrationClock::TimePoint availableAt)
{
    // A deadline that is now or in the past means no wait.
    if (availableAt <= now)
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(availableAt - now).count();
    constexpr std::int64_t second = 1'000'000'000;
    // Rounds up to whole seconds: 2.3 s left gives 2 + 1 = 3, and exactly 2 s gives 2. The result
    // is capped at 1,000,000 so it fits in an int.
    const std::int64_t whole = left / second + (left % second != 0 ? 1 : 0);
    return whole > 1'000'000 ? 1'000'000 : int(whole);
}

int RegistrationViewModel::resendCountdown() const
{
    return countdown(now_, resendAvailableAt_);
}

void RegistrationViewModel::setNow(RegistrationClock::TimePoint now)
{
    // The value before the change is kept so that announceCountdown can tell whether the shown
    // number moved.
    const int before = resendCountdown();
    now_ = now;
    announceCountdown(before);
}

void RegistrationViewModel::startWait()
{
    const int before = resendCountdown();
    now_ = clock_->now();
    // The new deadline is counted from a fresh clock reading, not from the last tick.
    resendAvailableAt_ = now_ + resendWait;
    announceCountdown(before);
}

void RegistrationViewModel::announceCountdown(int before)
{
    // Ticks that leave the whole-second value unchanged emit nothing, and neither does a countdown
    // that is already 0.
    if (resendCountdown() != before) {
        emit countdownChanged();
        emit sendCodeChanged();
    }
}

void RegistrationViewModel::tick()
{
    setNow(clock_->now());
}

QString RegistrationViewModel::sendCodeTitle() const
{
    if (sendingCode_)
        return QStringLiteral("发送中…");
    if (const int seconds = resendCountdown(); seconds >= 1)
        return QString::number(seconds) + QStringLiteral(" 秒后重发");
    if (sentToEmail_)
        return QStringLiteral("重新发送");
    return QStringLiteral("获取验证码");
}

bool RegistrationViewModel::sendCodeEnabled() const
{
    // This does not check client_ or pool_. sendCodeTask checks them and returns early when either
    // is missing.
    return !busy_ && resendCountdown() == 0 && !email_.trimmed().isEmpty();
}

QString RegistrationViewModel::createTitle() const
{
    return createInProgress() ? QStringLiteral("正在创建…") : QStringLiteral("创建账号");
}

// ---- Actions -----------------------------------------------------------------------------

void RegistrationViewModel::sendCode()
{
    sendCodeTask();
}

void RegistrationViewModel::createAccount()
{
    createAccountTask();
}

QCoro::Task<> RegistrationViewModel::sendCodeTask()
{
    // The guard repeats the enable rules, because the action can also be called directly.
    if (busy_ || resendCountdown() != 0 || !client_ || !pool_)
        co_return;
    std::string address;
    try {
        // validatedEmail throws on an unusable address. Its text becomes the error, and focus
        // returns to the email field.
        address = LauncherKit::AccountRegistration::validatedEmail(utf8(email_));
    } catch (...) {
        setError(Corvane::errorText(std::current_exception()));
        setFocusField(Email);
        co_return;
    }
    setBusy(true, true);
    setError(std::nullopt);
    setStatus(std::nullopt);

    QPointer<RegistrationViewModel> self(this);
    std::string reply;
    std::exception_ptr failure;
    try {
        // Named, not temporary: GCC 12 may destroy temporaries of a co_await expression twice.
        auto request = [client = client_, address, stop = stop_.get_token()] {
            return client->requestRegistrationCode(address, stop);
        };
        auto task = Corvane::LauncherModel::run(*pool_, std::move(request));
        reply = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // The sheet was destroyed during the request, so there is nothing left to update.
    if (!self)
        co_return;

    if (!failure) {
        setStatus(QString::fromStdString(reply));
        // The validated address is stored rather than the raw field, because createAccount
        // compares it with the registration's email.
        setSentToEmail(QString::fromStdString(address));
        startWait();
        setFocusField(Code);
        setBusy(false, false);
        co_return;
    }
    setError(Corvane::errorText(failure));
    // Only the platform's "too many requests" holds the button back; any other failure may be
    // retried at once.
    try {
        // Rethrown only to inspect its type: a status of 429 starts the same wait a successful
        // send would.
        std::rethrow_exception(failure);
    } catch (const LauncherKit::LauncherError& error) {
        if (error.status == 429)
            startWait();
    } catch (...) {
    }
    setBusy(false, false);
}

QCoro::Task<> RegistrationViewModel::createAccountTask()
{
    if (busy_ || !client_ || !pool_)
        co_return;
    setError(std::nullopt);
    setStatus(std::nullopt);

    std::optional<LauncherKit::AccountRegistration> registration;
    try {
        // The AccountRegistration constructor checks all five inputs and throws with a readable
        // message on the first bad one.
        registration.emplace(utf8(username_), utf8(email_), utf8(password_), utf8(confirmation_), utf8(code_));
    } catch (...) {
        setError(Corvane::errorText(std::current_exception()));
        co_return;
    }
    // The code must have been sent to exactly the address this registration uses. Otherwise, focus
    // goes back to the email field.
    if (!sentToEmail_ || utf8(*sentToEmail_) != registration->email()) {
        setError(missingCodeText);
        setFocusField(Email);
        co_return;
    }
    setBusy(true, false);
    // Both password fields are hidden again while the request runs.
    setPasswordVisible(false);
    setConfirmationVisible(false);

    QPointer<RegistrationViewModel> self(this);
    std::exception_ptr failure;
    try {
        auto request = [client = client_, registration = *registration, stop = stop_.get_token()] {
            client->registerAccount(registration, stop);
        };
        auto task = Corvane::LauncherModel::run(*pool_, std::move(request));
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        // The whole form stays, the code included, so the player can correct a field.
        setError(Corvane::errorText(failure));
        setBusy(false, false);
        co_return;
    }
    // On success the secret fields are cleared; the name and the email stay.
    setPassword(QString());
    setConfirmation(QString());
    setCode(QString());
    // A receiver such as LoginViewModel::completeRegistration may destroy this object, hence the
    // self checks after each emit.
    emit registered(QString::fromStdString(registration->username()));
    if (!self)
        co_return;
    emit dismissRequested();
    if (!self)
        co_return;
    setBusy(false, false);
}

void RegistrationViewModel::shown()
{
    setFocusField(Username);
}

void RegistrationViewModel::submitField(Field field)
{
    // Return in each field moves focus to the next field; in the confirmation field it submits.
    switch (field) {
    case Username: setFocusField(Email); break;
    case Email: setFocusField(Code); break;
    case Code: setFocusField(Password); break;
    case Password: setFocusField(Confirmation); break;
    case Confirmation: createAccount(); break;
    case None: break;
    }
}

void RegistrationViewModel::closing()
{
    // Closing clears only the secrets and hides them. The name, the email, the sent-to address and
    // a running wait are kept.
    setPassword(QString());
    setConfirmation(QString());
    setCode(QString());
    setPasswordVisible(false);
    setConfirmationVisible(false);
}
