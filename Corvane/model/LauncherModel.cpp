/*
 * Builds and drives the launcher's state. The constructor loads the configuration, falling back to
 * a built-in one and recording the error, then creates the API client and starts reading the
 * installed game on the file pool. start() restores a remembered session within a time bound,
 * refreshes, and then runs a heartbeat that revalidates the session and checks whether the game
 * has exited. Results that arrive after awaits are applied only if the model still exists and,
 * where it matters, `generation_` or the load serial is unchanged. The field writers store values
 * and emit their signals; those that feed derived properties also call announceDerived.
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
#include <LauncherKit/DownloadService.h>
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

namespace {

// Reads the whole file; failures carry the system's description.
std::string readWholeFile(const fs::path& path)
{
    // O_CLOEXEC keeps a program this process starts from inheriting the descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // A read interrupted by a signal before any data arrives is retried rather than
            // reported as a failure.
            if (errno == EINTR)
                continue;
            // errno is saved before close, which may overwrite it.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category());
        }
        // A read of zero bytes is end of file; an empty file yields an empty string.
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

LauncherKit::LauncherConfiguration loadConfiguration(const ConfigurationFile& file)
{
    // An empty result means no configuration file was found, which is reported with its own text
    // rather than as a failed open.
    const auto path = file.locate();
    if (!path)
        throw LauncherError(configurationMissingText.toStdString());
    // Both decoding and validation may throw; the constructor catches everything from here and
    // falls back.
    auto configuration = LauncherKit::LauncherConfiguration::decode(readWholeFile(*path));
    configuration.validate();
    // A well-formed configuration for another platform is refused like a broken one.
    if (configuration.packagePlatform != LauncherKit::GamePlatform::macOS)
        throw LauncherError(wrongPlatformText.toStdString());
    return configuration;
}

} // namespace

// Null gives an empty string rather than the unknown-error text. Launcher errors carry their own
// message; filesystem and system errors give their error code's description; any other standard
// exception gives what(); anything else gives the fixed fallback text below.
QString errorText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const LauncherError& failure) {
        return QString::fromStdString(failure.message);
    } catch (const fs::filesystem_error& failure) {
        return QString::fromStdString(failure.code().message());
    } catch (const std::system_error& failure) {
        return QString::fromStdString(failure.code().message());
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

// Only OperationCancelled counts, which ensureCurrent throws; every other exception, and null, is
// false.
bool isCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const LauncherKit::OperationCancelled&) {
        return true;
    } catch (...) {
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Start-up

LauncherModel::LauncherModel(QObject* parent)
    : LauncherModel(LauncherEnvironment::system(), nullptr, parent)
{
}

LauncherModel::LauncherModel(LauncherEnvironment environment, std::shared_ptr<LauncherKit::HTTPSession> httpSession,
                             QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    // Requests are short and many run at once (nine leaderboards beside a refresh); downloads
    // and file work are long and few.
    networkPool_.setMaxThreadCount(16);
    // Downloads and file work each get two threads, so a long transfer never starves the sixteen
    // request threads.
    transferPool_.setMaxThreadCount(2);
    filePool_.setMaxThreadCount(2);

    status_ = readyText;
    // A fresh identifier per model; coroutines capture it before awaiting and drop their result
    // when renewGeneration has changed it meanwhile.
    generation_ = QUuid::createUuid();

    std::optional<QString> configurationFailure;
    try {
        config_ = std::make_shared<const LauncherKit::LauncherConfiguration>(
            loadConfiguration(*environment_.configurationFile));
    } catch (...) {
        // The fallback keeps config_ and the API client valid, so the model stays usable for
        // display; start() refuses to run while configurationError_ is set.
        config_ = std::make_shared<const LauncherKit::LauncherConfiguration>(
            LauncherKit::LauncherConfiguration::fallback());
        configurationFailure = errorText(std::current_exception());
    }

    const auto storedDirectory = environment_.defaults->gamesDirectory();
    // A stored directory is used only when present and non-empty; otherwise the platform's default
    // games folder.
    gamesDirectory_ = storedDirectory && !storedDirectory->isEmpty()
        ? fs::path(storedDirectory->toStdString())
        : environment_.folders->defaultGames();

    api_ = std::make_shared<LauncherKit::APIClient>(
        *config_, deviceIdentifier(*environment_.machine, *environment_.defaults).toStdString(),
        environment_.launcherVersion, std::move(httpSession));

    configurationError_ = configurationFailure;
    // Seeded with the current identifier so announceDerived emits accountTaskIDChanged only on a
    // real change.
    lastAccountTaskID_ = accountTaskID();

    reloadInstalledGame();
}

LauncherModel::~LauncherModel()
{
    // Stopping first lets network calls holding the lifetime token end, so the waits below return
    // promptly instead of waiting for full requests.
    lifetimeStop_.request_stop();
    cancelGameOperation();
    // The pools wait for their running calls, which end promptly once stopped.
    networkPool_.waitForDone();
    transferPool_.waitForDone();
    filePool_.waitForDone();
    // A pause that dropped a body (a quit during a download the server gave no validator for)
    // deletes it off its own path: the launcher ends only once it is gone.
    LauncherKit::DownloadService::waitForDroppedBodies();
}

void LauncherModel::reloadInstalledGame()
{
    // The returned task is not awaited; callers that need the result use waitForInstalledGame.
    loadInstalledGame();
}

QCoro::Task<> LauncherModel::loadInstalledGame()
{
    QPointer<LauncherModel> self(this);
    // Each load takes a new serial; only the most recent load's result is applied below, so an
    // older read finishing late cannot overwrite a newer one.
    const quint64 serial = ++receiptSerial_;
    // receiptLoads_ counts loads in flight; the signal fires when it goes from 0 to 1 and back to
    // 0, which is what waitForInstalledGame waits on.
    if (receiptLoads_++ == 0)
        emit installedGameKnownChanged();
    const fs::path root = installRoot();
    // At the first load, before any download of this run can write there, the download cache loses
    // what killed runs left under temporary names: set-aside bodies of gigabytes among them, of
    // whichever package. An operation waits for this load before it downloads.
    std::optional<fs::path> sweptCache;
    if (!cacheSwept_) {
        // Set before the await, so a second load started while this one runs does not sweep as
        // well.
        cacheSwept_ = true;
        sweptCache = downloadCacheDirectory();
    }
    // Captures by value because it runs on a pool thread; recovery runs before the receipt is
    // read, so the receipt reflects any interrupted install being resolved.
    auto read = [root, sweptCache]() -> std::shared_ptr<const LauncherKit::InstalledGame> {
        if (sweptCache)
            LauncherKit::DownloadService::sweepAllTemporaryFiles(*sweptCache);
        LauncherKit::PackageInstaller::recover(root);
        auto receipt = LauncherKit::PackageInstaller::receipt(root);
        // No receipt means nothing installed, stored as a null pointer.
        return receipt ? std::make_shared<const LauncherKit::InstalledGame>(std::move(*receipt)) : nullptr;
    };
    std::shared_ptr<const LauncherKit::InstalledGame> installed;
    std::exception_ptr failure;
    try {
        installed = co_await run(filePool_, std::move(read));
    } catch (...) {
        failure = std::current_exception();
    }
    // The model was destroyed while the file work ran; nothing of it may be touched, not even the
    // load counter.
    if (!self)
        co_return;
    // A superseded load still decrements the counter below, so waiters are released only once
    // every load has ended.
    if (serial == receiptSerial_) {
        if (failure)
            setNotice(errorText(failure));
        // After a failure `installed` is still null, so a failed read clears the installed game as
        // well as showing the notice.
        setInstalledShared(std::move(installed));
        detectRunningGame();
    }
    if (--receiptLoads_ == 0)
        emit installedGameKnownChanged();
}

QCoro::Task<> LauncherModel::waitForInstalledGame()
{
    QPointer<LauncherModel> self(this);
    // Loops because the signal also fires when loads start; the count is re-checked after each
    // emission.
    while (self && receiptLoads_ > 0)
        co_await qCoro(this, &LauncherModel::installedGameKnownChanged);
}

namespace {

// The outcome is shared so it outlives restoreRememberedSession's frame when that returns at the
// time bound before the keychain answers.
QCoro::Task<> readRememberedSession(KeychainItem& keychain, std::shared_ptr<LauncherModel::RestoredSession> outcome,
                                    QPointer<LauncherModel> model)
{
    try {
        outcome->session = co_await restoreSessionFromKeychain(keychain);
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->answered = true;
    // The model pointer guards the emission only; the outcome is written whether or not the model
    // still exists.
    if (model)
        emit model->rememberedSessionAnswered();
}

} // namespace

QCoro::Task<LauncherModel::RestoredSession> LauncherModel::restoreRememberedSession()
{
    QPointer<LauncherModel> self(this);
    auto outcome = std::make_shared<RestoredSession>();
    // Left running past the bound: its late answer then lands in an outcome no one reads.
    readRememberedSession(*environment_.keychain, outcome, self);
    // The keychain may answer before the first suspension; waiting then for a signal already
    // emitted would always run the full bound.
    if (!outcome->answered)
        co_await qCoro(this, &LauncherModel::rememberedSessionAnswered, environment_.keychainRestoreBound);
    // The bound passed without an answer: reported as a failure with the keychain text, and the
    // session stays signed out.
    if (!outcome->answered)
        co_return RestoredSession{true, std::nullopt,
                                  std::make_exception_ptr(LauncherError(keychainRestoreFailedText.toStdString()))};
    co_return *outcome;
}

QCoro::Task<> LauncherModel::start()
{
    // Starts once per model; with a configuration error it never starts, so no request or
    // heartbeat runs against the fallback configuration.
    if (started_ || configurationError_)
        co_return;
    started_ = true;
    QPointer<LauncherModel> self(this);

    if (environment_.defaults->rememberLogin()) {
        // Captured so a sign-in or sign-out made while the keychain is read is detected after the
        // await.
        const QUuid generation = generation_;
        setSessionRestoring(true);
        const RestoredSession restored = co_await restoreRememberedSession();
        if (!self)
            co_return;
        // A sign-in or sign-out while the keychain answered wins over the remembered session.
        if (generation_ == generation) {
            if (restored.failure) {
                setNotice(errorText(restored.failure));
            } else if (restored.session) {
                setSession(restored.session);
                // A sign-in sheet opened meanwhile (by a page's own prompt) has nothing left to do.
                if (showLogin_ && !loginBusy_)
                    setShowLogin(false);
            }
        }
        // Cleared whatever the outcome, including when a newer generation discarded the restored
        // session.
        setSessionRestoring(false);
    }

    // Runs after the restore so the first refresh already sees a remembered session.
    co_await refresh();
    // The guard keeps a second heartbeat from starting if start ever reaches here twice.
    if (!self || heartbeatStarted_)
        co_return;
    heartbeatStarted_ = true;
    runHeartbeat();
}

QCoro::Task<> LauncherModel::runHeartbeat()
{
    QPointer<LauncherModel> self(this);
    const auto interval = environment_.heartbeatInterval;
    // Each round sleeps for the interval, validates the session, then checks for game exit; the
    // model and the stop request are checked between every step, so destruction ends the loop at
    // the next resumption.
    for (;;) {
        if (!self || lifetimeStop_.stop_requested())
            co_return;
        co_await sleepOnBootClock(interval);
        if (!self)
            co_return;
        co_await validateSession();
        if (!self)
            co_return;
        checkGameExit();
    }
}

QCoro::Task<> LauncherModel::validateSession()
{
    if (!session_)
        co_return;
    QPointer<LauncherModel> self(this);
    // The session and generation are copied before the call, so the pool thread never reads model
    // fields and a change meanwhile is detected afterwards.
    const LauncherKit::UserSession session = *session_;
    const QUuid generation = generation_;
    std::exception_ptr failure;
    try {
        // Captures the API client by shared pointer so it stays alive on the pool thread; the
        // lifetime token lets destruction end the call.
        auto call = [api = api_, session, stop = lifetimeStopToken()] { api->validate(session, stop); };
        co_await run(networkPool_, std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing is reported on success, after destruction, or when the account changed while the
    // call ran.
    if (!self || !failure || generation_ != generation)
        co_return;
    handleError(failure);
    // handleError may already have signed the user out; the network text is shown only while a
    // session remains.
    if (session_)
        setStatus(networkUnavailableText);
}

// Called by work that must stop when the account changes; the OperationCancelled it throws is what
// isCancellation recognises.
void LauncherModel::ensureCurrent(const QUuid& captured) const
{
    if (generation_ != captured || !session_)
        throw LauncherKit::OperationCancelled{};
}


// ---------------------------------------------------------------------------------------
// Pages

QString LauncherModel::pageTitle(LauncherPage page)
{
    // An out-of-range value returns the empty string below.
    switch (page) {
    case LauncherPage::game:
        return QStringLiteral("首页");
    case LauncherPage::rankings:
        return QStringLiteral("玩家排行榜");
    case LauncherPage::profile:
        return QStringLiteral("玩家中心");
    case LauncherPage::quiz:
        return QStringLiteral("知识挑战");
    case LauncherPage::career:
        return QStringLiteral("人员与证书");
    case LauncherPage::versions:
        return QStringLiteral("版本记录");
    case LauncherPage::settings:
        return QStringLiteral("设置");
    }
    return {};
}

std::optional<LauncherModel::LauncherPage> LauncherModel::pageFromTitle(const QString& title)
{
    // The reverse of pageTitle, by comparing each page's title; this list must name every page for
    // the lookup to be complete, and an unknown title gives nullopt.
    for (const LauncherPage page : {LauncherPage::game, LauncherPage::rankings, LauncherPage::profile, LauncherPage::quiz,
                                    LauncherPage::career, LauncherPage::versions, LauncherPage::settings}) {
        if (pageTitle(page) == title)
            return page;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Field writers: every assignment is announced, also of an equal value.

std::optional<LauncherKit::UserSession> LauncherModel::session() const
{
    // Returns a copy of the shared value; a null pointer reads as no session.
    return session_ ? std::optional<LauncherKit::UserSession>(*session_) : std::nullopt;
}

std::optional<LauncherKit::GameCatalog> LauncherModel::catalog() const
{
    return catalog_ ? std::optional<LauncherKit::GameCatalog>(*catalog_) : std::nullopt;
}

std::optional<LauncherKit::GameRelease> LauncherModel::release() const
{
    return release_ ? std::optional<LauncherKit::GameRelease>(*release_) : std::nullopt;
}

std::optional<LauncherKit::InstalledGame> LauncherModel::installed() const
{
    return installed_ ? std::optional<LauncherKit::InstalledGame>(*installed_) : std::nullopt;
}

void LauncherModel::setPage(LauncherPage page)
{
    // Emitted also when the page stays: a shortcut that sets a board and then the page it is
    // on asks that page to show the board.
    page_ = page;
    emit pageChanged();
}

void LauncherModel::setSession(std::optional<LauncherKit::UserSession> session)
{
    // Stored as a shared pointer to const: the value is only ever replaced, never changed in
    // place.
    session_ = session ? std::make_shared<const LauncherKit::UserSession>(std::move(*session)) : nullptr;
    emit sessionChanged();
    announceDerived();
}

void LauncherModel::setSessionRestoring(bool value)
{
    // Unlike the session, catalog and release writers, the flag writers return early on an equal
    // value and emit nothing.
    if (sessionRestoring_ == value)
        return;
    sessionRestoring_ = value;
    emit sessionRestoringChanged();
    announceDerived();
}

void LauncherModel::setCatalog(std::optional<LauncherKit::GameCatalog> catalog)
{
    catalog_ = catalog ? std::make_shared<const LauncherKit::GameCatalog>(std::move(*catalog)) : nullptr;
    emit catalogChanged();
}

void LauncherModel::setRelease(std::optional<LauncherKit::GameRelease> release)
{
    release_ = release ? std::make_shared<const LauncherKit::GameRelease>(std::move(*release)) : nullptr;
    emit releaseChanged();
    announceDerived();
}

void LauncherModel::setInstalled(std::optional<LauncherKit::InstalledGame> installed)
{
    // Wrapped and delegated so that this path and loadInstalledGame's shared result announce the
    // same way.
    setInstalledShared(installed ? std::make_shared<const LauncherKit::InstalledGame>(std::move(*installed)) : nullptr);
}

void LauncherModel::setInstalledShared(std::shared_ptr<const LauncherKit::InstalledGame> installed)
{
    installed_ = std::move(installed);
    emit installedChanged();
    announceDerived();
}

void LauncherModel::setVersions(std::vector<LauncherKit::VersionRecord> versions)
{
    versions_ = std::move(versions);
    emit versionsChanged();
}

void LauncherModel::setSummary(LauncherKit::JSONObject summary)
{
    summary_ = std::move(summary);
    emit summaryChanged();
    announceDerived();
}

void LauncherModel::setDashboard(LauncherKit::JSONObject dashboard)
{
    dashboard_ = std::move(dashboard);
    emit dashboardChanged();
}

void LauncherModel::setDashboardError(std::optional<QString> text)
{
    if (dashboardError_ == text)
        return;
    dashboardError_ = std::move(text);
    emit dashboardErrorChanged();
}

void LauncherModel::setRankingMetric(RankingMetric metric)
{
    if (rankingMetric_ == metric)
        return;
    rankingMetric_ = metric;
    emit rankingMetricChanged();
}

void LauncherModel::setAccountBusy(bool busy)
{
    if (accountBusy_ == busy)
        return;
    accountBusy_ = busy;
    emit accountBusyChanged();
}

void LauncherModel::setSummaryError(std::optional<QString> text)
{
    if (summaryError_ == text)
        return;
    summaryError_ = std::move(text);
    emit summaryErrorChanged();
    announceDerived();
}

void LauncherModel::setReleaseError(std::optional<QString> text)
{
    if (releaseError_ == text)
        return;
    releaseError_ = std::move(text);
    emit releaseErrorChanged();
}

void LauncherModel::setVersionsError(std::optional<QString> text)
{
    if (versionsError_ == text)
        return;
    versionsError_ = std::move(text);
    emit versionsErrorChanged();
}

void LauncherModel::setCatalogError(std::optional<QString> text)
{
    if (catalogError_ == text)
        return;
    catalogError_ = std::move(text);
    emit catalogErrorChanged();
}

void LauncherModel::setRefreshBusy(bool busy)
{
    if (refreshBusy_ == busy)
        return;
    refreshBusy_ = busy;
    emit refreshBusyChanged();
}

void LauncherModel::setShowLogin(bool value)
{
    if (showLogin_ == value)
        return;
    showLogin_ = value;
    emit showLoginChanged();
}

void LauncherModel::setLoginBusy(bool busy)
{
    if (loginBusy_ == busy)
        return;
    loginBusy_ = busy;
    emit loginBusyChanged();
}

void LauncherModel::setLoginError(std::optional<QString> text)
{
    if (loginError_ == text)
        return;
    loginError_ = std::move(text);
    emit loginErrorChanged();
}

void LauncherModel::setLoginConflict(bool value)
{
    if (loginConflict_ == value)
        return;
    loginConflict_ = value;
    emit loginConflictChanged();
}

void LauncherModel::setActivity(GameActivity activity)
{
    if (activity_ == activity)
        return;
    activity_ = activity;
    emit activityChanged();
    announceDerived();
}

void LauncherModel::setStatus(const QString& status)
{
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

void LauncherModel::setProgress(double progress)
{
    if (progress_ == progress)
        return;
    progress_ = progress;
    emit progressChanged();
}

void LauncherModel::setDownloadDetail(const QString& detail)
{
    if (downloadDetail_ == detail)
        return;
    downloadDetail_ = detail;
    emit downloadDetailChanged();
}

void LauncherModel::setNotice(std::optional<QString> text)
{
    if (notice_ == text)
        return;
    notice_ = std::move(text);
    emit noticeChanged();
}

void LauncherModel::setGameRunning(bool running)
{
    if (gameRunning_ == running)
        return;
    gameRunning_ = running;
    emit gameRunningChanged();
    announceDerived();
}

void LauncherModel::setGamesDirectory(fs::path directory)
{
    if (gamesDirectory_ == directory)
        return;
    gamesDirectory_ = std::move(directory);
    emit gamesDirectoryChanged();
    // Both signals fire because the install root is read from the games directory.
    emit installRootChanged();
}

void LauncherModel::setRankingBoard(RankingMetric metric, RankingBoardState state)
{
    // operator[] inserts a board not yet present or replaces the existing one.
    rankingBoards_[metric] = std::move(state);
    emit rankingBoardChanged(qs(metric.rawValue()));
    emit rankingBoardsChanged();
}

void LauncherModel::clearRankingBoards()
{
    // The keys are collected before clearing, so each former board is announced once the map is
    // already empty and listeners read it as gone.
    std::vector<RankingMetric> cleared;
    for (const auto& entry : rankingBoards_)
        cleared.push_back(entry.first);
    rankingBoards_.clear();
    for (const RankingMetric metric : cleared)
        emit rankingBoardChanged(qs(metric.rawValue()));
    emit rankingBoardsChanged();
}

void LauncherModel::renewGeneration()
{
    // Invalidates every captured generation: a restored session, a session validation in flight
    // and work guarded by ensureCurrent all drop their results.
    generation_ = QUuid::createUuid();
    // The callers set the session next, which announces the new account task identifier once.
}

void LauncherModel::announceDerived()
{
    const QString taskID = accountTaskID();
    // Only the task identifier is compared with its last value; the other three signals are
    // emitted on every call.
    if (taskID != lastAccountTaskID_) {
        lastAccountTaskID_ = taskID;
        emit accountTaskIDChanged();
    }
    emit updateAvailableChanged();
    emit primaryActionTitleChanged();
    emit cloudProgressStatusChanged();
}

} // namespace Corvane
