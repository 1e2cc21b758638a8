/*
 * Signs a user in and out and handles a lost session. submitLogin runs the network login on
 * networkPool_, then clears the previous account's data, renews generation_, publishes the session
 * and saves or removes it in the keychain. signOut and handleError both go through signOutLocally,
 * which resets the model's state and starts a keychain removal without awaiting it. After each
 * await the coroutines check a QPointer to the model, and where they need it they compare
 * generation_, so work from an earlier sign-in never writes into a newer one.
 * keychainWritesPending_ counts keychain writes in flight through PendingKeychainWrite.
 */
#include "LauncherModel.h"
#include "LauncherModelShared.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <QCoroSignal>
#include <QDateTime>

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/GameFigures.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/PackageInstaller.h>

#include "model/SessionKeychain.h"
#include "platform/BootClock.h"

namespace Corvane {

using LauncherKit::LauncherError;
using LauncherKit::RankingMetric;
using namespace ModelShared;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Sign-in, sign-out, session loss

class LauncherModel::PendingKeychainWrite {
public:
    // Scope guard: each instance adds one to keychainWritesPending_ and its destructor takes that
    // one back, so the count covers every keychain call still being awaited.
    explicit PendingKeychainWrite(LauncherModel* model) : model_(model) { ++model->keychainWritesPending_; }
    // The signal fires only when the count reaches zero: with two overlapping writes, the first to
    // end takes it from 2 to 1 silently and the second emits once.
    ~PendingKeychainWrite()
    {
        // The keychain's answer may come after the model is gone; then no one waits for it.
        if (model_ && --model_->keychainWritesPending_ == 0)
            emit model_->keychainWritesEnded();
    }
    // Copying would decrement twice for one increment, so copies are forbidden.
    PendingKeychainWrite(const PendingKeychainWrite&) = delete;
    PendingKeychainWrite& operator=(const PendingKeychainWrite&) = delete;

private:
    // Becomes null when the model is destroyed, which is what the destructor's check relies on.
    QPointer<LauncherModel> model_;
};

QCoro::Task<> LauncherModel::submitLogin(QString username, QString password, bool remember, bool takeover)
{
    // A second submit while a login is in flight is dropped without touching the error text.
    if (loginBusy_)
        co_return;
    // Only the trimmed name is validated and sent; an all-space name counts as empty.
    const QString name = username.trimmed();
    if (name.isEmpty() || password.isEmpty()) {
        setLoginError(emptyCredentialsText);
        co_return;
    }
    setLoginBusy(true);
    setLoginError(std::nullopt);
    // Watched after every await: the model can be destroyed while the login or keychain call is
    // pending.
    QPointer<LauncherModel> self(this);

    std::optional<LauncherKit::UserSession> signedIn;
    std::exception_ptr failure;
    try {
        // Everything the worker thread needs is captured by value, so the call does not read model
        // members off the main thread.
        auto call = [api = api_, hardware = environment_.hardware.get(), version = environment_.launcherVersion,
                     name = name.toStdString(), password = password.toStdString(), remember, takeover,
                     stop = lifetimeStopToken()] {
            // Probing reads system files (the PCI database among them): off the main thread.
            const auto description = deviceInfo(hardware->describe(), version);
            return api->login(name, password, remember, takeover, description, stop);
        };
        // An exception from the login is rethrown at this co_await and kept in failure.
        signedIn = co_await run(networkPool_, std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        bool conflict = false;
        try {
            std::rethrow_exception(failure);
        } catch (const LauncherError& error) {
            // Only a LauncherError with code "login_conflict" raises the conflict flag; every
            // failure still sets the error text and clears busy.
            conflict = error.code == "login_conflict";
        } catch (...) {
        }
        if (conflict)
            setLoginConflict(true);
        setLoginError(errorText(failure));
        setLoginBusy(false);
        co_return;
    }

    clearAccountData();
    // The new key is announced with the new session, after the old account's data are gone:
    // a page that reloads for it never starts under the previous session.
    renewGeneration();
    setSession(signedIn);
    setShowLogin(false);
    setLoginConflict(false);
    environment_.defaults->setRememberLogin(remember);
    environment_.defaults->setLastUsername(username);

    // Taken after renewGeneration, so any sign-out or sign-in during the keychain await changes
    // generation_ and no longer matches.
    const QUuid generation = generation_;
    std::exception_ptr keychainFailure;
    try {
        // Lives until the try block ends, including when the keychain call throws.
        const PendingKeychainWrite pending(this);
        if (remember)
            co_await saveSessionToKeychain(*environment_.keychain, *signedIn);
        else
            co_await removeSessionFromKeychain(*environment_.keychain);
    } catch (...) {
        keychainFailure = std::current_exception();
    }
    if (!self)
        co_return;
    // A sign-out or another sign-in while the keychain answered ends this one's work.
    if (generation_ == generation) {
        // A keychain failure leaves the user signed in and only shows a notice.
        if (keychainFailure)
            setNotice(errorText(keychainFailure));
        setStatus(signedInText);
        co_await refreshAccount();
        if (!self)
            co_return;
    }
    // Busy is cleared even when a newer sign-in or sign-out took over.
    setLoginBusy(false);
}

QCoro::Task<> LauncherModel::signOut()
{
    // Signing out is refused while the game runs or is being installed.
    if (gameRunning_ || activity_ == GameActivity::installing) {
        setNotice(signOutRefusedText);
        co_return;
    }
    // The session is kept before signOutLocally clears it, because the server logout still needs
    // it.
    const std::shared_ptr<const LauncherKit::UserSession> kept = session_;
    signOutLocally();
    if (!kept)
        co_return;
    QPointer<LauncherModel> self(this);
    std::exception_ptr failure;
    try {
        auto call = [api = api_, session = *kept, stop = lifetimeStopToken()] { api->logout(session, stop); };
        co_await run(networkPool_, std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    // No notice on success, on cancellation or when the model is gone; only a real logout failure
    // is reported.
    if (!self || !failure || isCancellation(failure))
        co_return;
    supersedeKeychainNotice();
    setNotice(logoutUnconfirmedText);
}

// Clears only account-derived data and pending dashboard and ranking requests; the session and
// generation are left for the caller to change.
void LauncherModel::clearAccountData()
{
    setRelease(std::nullopt);
    setReleaseError(std::nullopt);
    setSummary({});
    setDashboard({});
    setDashboardError(std::nullopt);
    dashboardRequest_.reset();
    rankingRequests_.clear();
    clearRankingBoards();
    setAccountBusy(false);
    setSummaryError(std::nullopt);
}

// Cancels the game operation first, then renews the generation before the session becomes null,
// matching the order submitLogin uses.
void LauncherModel::signOutLocally()
{
    cancelGameOperation();
    clearAccountData();
    renewGeneration();
    setSession(std::nullopt);
    setActivity(GameActivity::idle);
    setProgress(0);
    setStatus(signedOutText);
    environment_.defaults->setRememberLogin(false);
    // The pre-increment gives this removal a serial larger than any earlier removal's.
    removeStoredSession(++keychainRemovalSerial_);
}

QCoro::Task<> LauncherModel::removeStoredSession(quint64 serial)
{
    QPointer<LauncherModel> self(this);
    std::exception_ptr failure;
    try {
        const PendingKeychainWrite pending(this);
        co_await removeSessionFromKeychain(*environment_.keychain);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure notice is shown only if supersededKeychainNotice_ is still below this serial; for
    // example, serial 3 with supersededKeychainNotice_ at 3 stays silent.
    if (!self || !failure || supersededKeychainNotice_ >= serial)
        co_return;
    setNotice(errorText(failure));
}

// Only LauncherErrors reporting an invalid session act here; every other error, and a null
// pointer, is ignored.
void LauncherModel::handleError(const std::exception_ptr& error)
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const LauncherError& failure) {
        if (!failure.invalidSession())
            return;
        signOutLocally();
        // supersedeKeychainNotice() runs before this notice is set, as in signOut;
        // removeStoredSession compares supersededKeychainNotice_ with its serial before posting
        // its own failure.
        supersedeKeychainNotice();
        setNotice(QString::fromStdString(failure.message));
    } catch (...) {
    }
}

} // namespace Corvane
