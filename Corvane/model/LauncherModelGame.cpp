// The game operation (install, update, launch), the verification, the game watch and the
// maintenance of the install location and the download cache.
#include "LauncherModel.h"
#include "LauncherModelGameText.h"

#include <LauncherKit/APIClient.h>
#include <LauncherKit/Cancellation.h>
#include <LauncherKit/DownloadService.h>
#include <LauncherKit/GameCatalog.h>
#include <LauncherKit/GameLaunchProtocol.h>
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/InstallProgress.h>
#include <LauncherKit/InstalledGame.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/MacGameTransfer.h>
#include <LauncherKit/PackageInstaller.h>
#include <LauncherKit/UserSession.h>

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

#include <system_error>

// Every blocking call below is a named lambda handed to run(): GCC 12 may destroy a lambda
// temporary that sits inside a co_await expression twice.

namespace Corvane {

namespace fs = std::filesystem;
using LauncherKit::LauncherError;
using namespace std::chrono_literals;

namespace {

// A paused or signed-out operation ends as a cancellation, whatever the interrupted step raised
// on its way out.
std::exception_ptr stoppedAsCancellation(const std::stop_source& stop, std::exception_ptr error)
{
    if (stop.stop_requested() && !isCancellation(error))
        return std::make_exception_ptr(LauncherKit::OperationCancelled{});
    return error;
}

// After every wait: the model must still exist, the sign-in must be the same, and the
// operation must not have been cancelled.
void checkAfterWait(const QPointer<LauncherModel>& model, const QUuid& generation, const std::stop_token& stop)
{
    if (!model)
        throw LauncherKit::OperationCancelled{};
    model->ensureCurrent(generation);
    LauncherKit::throwIfCancelled(stop);
}

const QString authorizingText = QStringLiteral("正在验证账号与游戏授权…");
const QString downloadingText = QStringLiteral("正在下载游戏…");
const QString pausedText = QStringLiteral("下载已暂停，点击继续下载可恢复。");
const char* const maintenanceText = "游戏正在维护，暂时无法下载或启动。";
const char* const releaseChangedText = "下载期间官网发布版本已变更，请点击更新以获取当前版本。";
const char* const runningDuringInstallText = "请退出正在运行的澜川能城后继续安装。";
const char* const alreadyRunningText = "澜川能城已在运行，请先退出已打开的游戏，再启动所选版本。";
const char* const claimDeferredText = "上次游戏尚未结束，账号收益暂未完成同步，请稍后重试。";
const char* const wrongApplicationText = "macOS 返回的游戏位置与官网安装位置不一致，请退出游戏后重试。";
const QString launchedText = QStringLiteral("澜川能城正式版已启动");
const QString exitedText = QStringLiteral("游戏已退出");
const QString verifyFailedText = QStringLiteral("校验未通过，可重新安装修复。");
const QString cacheClearedText = QStringLiteral("下载缓存已清理");

// Resolves symbolic links where the path exists and normalises the rest, so that two
// spellings of one folder compare equal.
fs::path resolved(const fs::path& path)
{
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// One game operation or verification: its cancellation and whether it has really ended.
struct LauncherModel::GameOperationState {
    struct Forward {
        mutable std::stop_source target;
        void operator()() const noexcept { target.request_stop(); }
    };

    std::stop_source stop;
    bool finished = false;
    // The model's end stops the operation too, so its pools never wait for a long transfer.
    std::optional<std::stop_callback<Forward>> onModelGone;
};

// ---------------------------------------------------------------------------------------
// Operation bookkeeping

std::shared_ptr<LauncherModel::GameOperationState> LauncherModel::beginOperation()
{
    auto state = std::make_shared<GameOperationState>();
    state->onModelGone.emplace(lifetimeStopToken(), GameOperationState::Forward{state->stop});
    operation_ = state;
    return state;
}

void LauncherModel::endOperation(const std::shared_ptr<GameOperationState>& state)
{
    state->finished = true;
    state->onModelGone.reset();
    emit gameOperationFinished();
}

QCoro::Task<> LauncherModel::waitForOperation(std::shared_ptr<GameOperationState> previous)
{
    // A sign-out cancels an operation without waiting for it; the next one waits here until
    // the earlier transfer or install has let go of the cache files and the game folder.
    QPointer<LauncherModel> self(this);
    while (self && previous && !previous->finished)
        co_await qCoro(this, &LauncherModel::gameOperationFinished);
}

bool LauncherModel::gameOperationRunning() const
{
    return operation_ && !operation_->finished;
}

void LauncherModel::cancelGameOperation()
{
    if (operation_)
        operation_->stop.request_stop();
}

// ---------------------------------------------------------------------------------------
// Entry points

void LauncherModel::performPrimaryAction()
{
    detectRunningGame();
    if (activity_ != GameActivity::idle && activity_ != GameActivity::paused)
        return;
    if (gameRunning_)
        return;
    // The remembered session may still come: a sign-in sheet now would be a second way in.
    if (!session_ && sessionRestoring_)
        return;
    if (!session_) {
        setShowLogin(true);
        return;
    }
    startGameOperation(false);
}

void LauncherModel::reinstallGame()
{
    detectRunningGame();
    if (activity_ != GameActivity::idle && activity_ != GameActivity::paused)
        return;
    if (gameRunning_)
        return;
    startGameOperation(true);
}

void LauncherModel::pauseDownload()
{
    if (activity_ == GameActivity::downloading || activity_ == GameActivity::authorizing)
        cancelGameOperation();
}

void LauncherModel::startGameOperation(bool reinstall)
{
    if (!session_ && sessionRestoring_)
        return;
    if (!session_) {
        setShowLogin(true);
        return;
    }
    const bool resume = activity_ == GameActivity::paused;
    const QUuid generation = generation_;
    setActivity(GameActivity::authorizing);
    setStatus(authorizingText);
    setProgress(0);
    setDownloadDetail(QString());
    auto previous = operation_;
    auto state = beginOperation();
    runGameOperation(state, previous, *session_, generation, reinstall, resume);
}

// ---------------------------------------------------------------------------------------
// Progress

void LauncherModel::reportDownloadProgress(const LauncherKit::TransferProgress& progress, const QUuid& generation)
{
    QMetaObject::invokeMethod(
        this,
        [this, progress, generation] {
            if (generation_ != generation || activity_ != GameActivity::downloading)
                return;
            setProgress(progress.fraction());
            setStatus(qText(progress.stage));
            setDownloadDetail(qText(
                downloadDetailText(progress.received, progress.total, progress.bytesPerSecond, progress.reused)));
        },
        Qt::QueuedConnection);
}

void LauncherModel::reportInstallProgress(const LauncherKit::InstallProgress& progress, const QUuid& generation)
{
    QMetaObject::invokeMethod(
        this,
        [this, progress, generation] {
            if (generation_ != generation || activity_ != GameActivity::installing)
                return;
            setProgress(progress.fraction);
            setStatus(qText(progress.stage));
        },
        Qt::QueuedConnection);
}

void LauncherModel::reportVerifyProgress(const LauncherKit::InstallProgress& progress)
{
    QMetaObject::invokeMethod(
        this,
        [this, progress] {
            if (activity_ != GameActivity::verifying)
                return;
            setProgress(progress.fraction);
            setStatus(qText(progress.stage));
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------
// The game operation

void LauncherModel::failGameOperation(const std::exception_ptr& error, const QUuid& generation)
{
    if (isCancellation(error)) {
        if (generation_ == generation) {
            setActivity(GameActivity::paused);
            setStatus(pausedText);
        }
        return;
    }
    if (generation_ != generation)
        return;
    const QString text = errorText(error);
    setActivity(GameActivity::idle);
    setStatus(text);
    setNotice(text);
    handleError(error);
}

QCoro::Task<> LauncherModel::runGameOperation(std::shared_ptr<GameOperationState> state,
                                              std::shared_ptr<GameOperationState> previous,
                                              LauncherKit::UserSession session, QUuid generation, bool reinstall,
                                              bool resume)
{
    QPointer<LauncherModel> self(this);
    const std::stop_token stop = state->stop.get_token();
    const auto api = sharedAPI();
    const auto check = [&] { checkAfterWait(self, generation, stop); };

    try {
        co_await waitForOperation(previous);
        check();
        co_await waitForInstalledGame();
        check();

        // Session, catalog, release.
        auto validation = [api, session, stop] { api->validate(session, stop); };
        co_await run(networkPool_, validation);
        check();
        auto catalogRead = [api, stop] { return api->catalog(stop); };
        const LauncherKit::GameCatalog catalog = co_await run(networkPool_, std::move(catalogRead));
        check();
        setCatalog(catalog);
        if (!catalog.enabled)
            throw LauncherError(maintenanceText);
        std::optional<std::string> installedVersion;
        if (installed_)
            installedVersion = installed_->version;
        auto releaseRead = [api, session, installedVersion, stop] { return api->release(session, installedVersion, stop); };
        const LauncherKit::GameRelease release = co_await run(networkPool_, std::move(releaseRead));
        check();
        setRelease(release);
        setReleaseError(std::nullopt);
        const std::shared_ptr<const LauncherKit::InstalledGame> snapshot = installed_;

        // Install, or launch what is installed.
        if (!reinstall && !resume && snapshot && !updateAvailable()) {
            co_await launchInstalledGame(state, session, generation, catalog, snapshot);
            if (self)
                endOperation(state);
            co_return;
        }

        // Download.
        check();
        setActivity(GameActivity::downloading);
        setStatus(downloadingText);
        const fs::path cache = downloadCacheDirectory();
        LauncherKit::TransferSessions sessions;
        if (const auto& authority = environment_.transferCertificateAuthority) {
            auto download = LauncherKit::DownloadService::defaultSessionOptions();
            download.caFile = authority;
            auto content = LauncherKit::MacGameTransfer::contentSessionOptions();
            content.caFile = authority;
            sessions.download = std::make_shared<LauncherKit::HTTPSession>(download);
            sessions.content = std::make_shared<LauncherKit::HTTPSession>(content);
        }
        LauncherModel* model = this;
        auto transfer = [=] {
            const auto earlier = snapshot ? std::optional<LauncherKit::InstalledGame>(*snapshot) : std::nullopt;
            return LauncherKit::MacGameTransfer::download(
                release, earlier, cache,
                [model, generation](const LauncherKit::TransferProgress& progress) {
                    model->reportDownloadProgress(progress, generation);
                },
                stop, sessions);
        };
        const fs::path archive = co_await run(transferPool_, std::move(transfer));

        // The session and the release once more.
        check();
        co_await run(networkPool_, validation);
        check();
        std::optional<std::string> snapshotVersion;
        if (snapshot)
            snapshotVersion = snapshot->version;
        auto releaseCheck = [api, session, snapshotVersion, stop] { return api->release(session, snapshotVersion, stop); };
        const LauncherKit::GameRelease current = co_await run(networkPool_, std::move(releaseCheck));
        check();

        // Install, unless the release changed or the game runs.
        if (current.sha256 != release.sha256) {
            setRelease(current);
            throw LauncherError(releaseChangedText);
        }
        detectRunningGame();
        if (gameRunning_)
            throw LauncherError(runningDuringInstallText);
        setActivity(GameActivity::installing);
        setProgress(0);
        setDownloadDetail(QString());
        const fs::path base = gamesDirectory_;
        const auto configuration = config_;
        auto installation = [=] {
            return LauncherKit::PackageInstaller::install(
                archive, release, base, *configuration,
                [model, generation](const LauncherKit::InstallProgress& progress) {
                    model->reportInstallProgress(progress, generation);
                },
                stop);
        };
        LauncherKit::InstalledGame result = co_await run(filePool_, std::move(installation));
        if (!self)
            co_return;
        const auto installedGame = std::make_shared<const LauncherKit::InstalledGame>(std::move(result));
        // The receipt on disk is what is installed now, whoever is signed in: keep the model's
        // picture of the game folder true even when the sign-in changed meanwhile.
        if (base == gamesDirectory_)
            setInstalledShared(installedGame);

        // Clean up and report. Deleting a replaced package can take a while: not here.
        check();
        auto prune = [snapshot, installedGame, cache] {
            const auto earlier = snapshot ? std::optional<LauncherKit::InstalledGame>(*snapshot) : std::nullopt;
            LauncherKit::MacGameTransfer::discardSupersededCache(earlier, *installedGame, cache);
        };
        co_await run(filePool_, std::move(prune));
        // A sign-out while the files were deleted has set its own state; the line stays its.
        check();
        setStatus(QStringLiteral("macOS 游戏 ") + qText(installedGame->version) + QStringLiteral(" 已安装并通过校验"));
        if (generation_ == generation)
            setActivity(GameActivity::idle);
    } catch (...) {
        if (!self)
            co_return;
        failGameOperation(stoppedAsCancellation(state->stop, std::current_exception()), generation);
    }
    if (self)
        endOperation(state);
}

// ---------------------------------------------------------------------------------------
// The launch

std::filesystem::path LauncherModel::installedApplicationLocation() const
{
    return resolved(installRoot() / config().macApplicationName);
}

QCoro::Task<> LauncherModel::launchInstalledGame(std::shared_ptr<GameOperationState> state,
                                                 LauncherKit::UserSession session, QUuid generation,
                                                 LauncherKit::GameCatalog catalog,
                                                 std::shared_ptr<const LauncherKit::InstalledGame> installed)
{
    QPointer<LauncherModel> self(this);
    const std::stop_token stop = state->stop.get_token();
    const auto api = sharedAPI();
    const auto check = [&] { checkAfterWait(self, generation, stop); };

    try {
        // The installed application must be a macOS application with its executable.
        check();
        const fs::path root = installRoot();
        const std::string applicationName = config().macApplicationName;
        auto applicationCheck = [root, applicationName] {
            return LauncherKit::PackageInstaller::macExecutable(root, applicationName);
        };
        const fs::path executable = co_await run(filePool_, std::move(applicationCheck));
        check();

        // Never a second copy.
        const fs::path location = installedApplicationLocation();
        const std::optional<std::string> identifier = environment_.gameProcess->bundleIdentifier(location);
        for (const auto& application : environment_.gameProcess->runningApplications()) {
            const bool sameBundle = application.bundle && resolved(*application.bundle) == location;
            const bool sameIdentifier = identifier && application.bundleIdentifier == identifier;
            if (sameBundle || sameIdentifier)
                throw LauncherError(alreadyRunningText);
        }

        // Quiz income still being booked from the last game blocks the start.
        auto claimRequest = [api, session, stop] { return api->claimQuizIncome(session, stop); };
        const LauncherKit::JSONObject claim = co_await run(networkPool_, std::move(claimRequest));
        check();
        if (LauncherKit::Dictionary::boolValue(LauncherKit::Dictionary::object(claim, "claim"), "deferred", false))
            throw LauncherError(claimDeferredText);

        // The launch parameters go into the game's environment only.
        const std::string launchData = LauncherKit::GameLaunchProtocol::encode(
            session, catalog, installed->version, gamesDirectory_, installRoot(), config().apiBaseURL);
        setActivity(GameActivity::launching);
        std::shared_ptr<GameApplication> opened =
            environment_.gameProcess->open(location, executable, {{"TOLV_APP_DATA", launchData}});

        // The started program must be the installed one.
        check();
        if (!opened || !opened->bundleLocation() || resolved(*opened->bundleLocation()) != location)
            throw LauncherError(wrongApplicationText);

        // Watch the running game and report.
        attachRunningGame(std::move(opened));
        setStatus(launchedText);
        if (generation_ == generation)
            setActivity(GameActivity::idle);
    } catch (...) {
        if (!self)
            co_return;
        failGameOperation(stoppedAsCancellation(state->stop, std::current_exception()), generation);
    }
}

// ---------------------------------------------------------------------------------------
// The running game

bool LauncherModel::matchesInstalledGame(const RunningApplicationInfo& application) const
{
    return application.bundle && resolved(*application.bundle) == installedApplicationLocation();
}

void LauncherModel::attachRunningGame(std::shared_ptr<GameApplication> application)
{
    const bool wasRunning = gameRunning_;
    runningApplication_ = std::move(application);
    setGameRunning(true);
    if (!wasRunning)
        monitorRunningGame(QPointer<LauncherModel>(this));
}

void LauncherModel::detectRunningGame()
{
    if (config().packagePlatform != LauncherKit::GamePlatform::macOS)
        return;
    for (const auto& application : environment_.gameProcess->runningApplications()) {
        if (!matchesInstalledGame(application))
            continue;
        if (runningApplication_ && runningApplication_->pid() == application.pid
            && !runningApplication_->isTerminated()) {
            // Already attached to this very process.
            attachRunningGame(runningApplication_);
            return;
        }
        if (auto handle = environment_.gameProcess->attach(application)) {
            attachRunningGame(std::move(handle));
            return;
        }
    }
    checkGameExit();
}

void LauncherModel::checkGameExit()
{
    if (!gameRunning_ || !runningApplication_ || !runningApplication_->isTerminated())
        return;
    setGameRunning(false);
    runningApplication_.reset();
    setStatus(exitedText);
    if (session_)
        syncAfterGameExit(*session_);
}

QCoro::Task<> LauncherModel::monitorRunningGame(QPointer<LauncherModel> model)
{
    for (;;) {
        if (!model || !model->gameRunning_)
            co_return;
        std::shared_ptr<GameApplication> application = model->runningApplication_;
        if (application && !application->isTerminated())
            co_await qCoro(application.get(), &GameApplication::terminated, std::chrono::milliseconds(3s));
        else if (!application)
            co_await QCoro::sleepFor(3s);
        else
            // Never check synchronously: the watcher starts inside the launch, which records
            // the started game and its status line before the exit may be noticed.
            co_await QCoro::sleepFor(0ms);
        if (!model)
            co_return;
        model->checkGameExit();
    }
}

QCoro::Task<> LauncherModel::syncAfterGameExit(LauncherKit::UserSession session)
{
    QPointer<LauncherModel> self(this);
    try {
        // Quiz income earned while the game ran; its reply and failure do not matter here.
        auto claimRequest = [api = sharedAPI(), session, stop = lifetimeStopToken()] {
            api->claimQuizIncome(session, stop);
        };
        co_await run(networkPool_, std::move(claimRequest));
    } catch (...) {
    }
    if (!self)
        co_return;
    co_await refreshAccount();
    if (!self)
        co_return;
    co_await refreshRankings(true);
}

// ---------------------------------------------------------------------------------------
// Verification

void LauncherModel::verifyInstallation()
{
    if (activity_ != GameActivity::idle && activity_ != GameActivity::paused)
        return;
    if (gameRunning_ || !installed_)
        return;
    setActivity(GameActivity::verifying);
    setProgress(0);
    auto previous = operation_;
    auto state = beginOperation();
    runVerification(state, previous);
}

QCoro::Task<> LauncherModel::runVerification(std::shared_ptr<GameOperationState> state,
                                             std::shared_ptr<GameOperationState> previous)
{
    QPointer<LauncherModel> self(this);
    const std::stop_token stop = state->stop.get_token();
    try {
        co_await waitForOperation(previous);
        if (!self)
            co_return;
        LauncherKit::throwIfCancelled(stop);
        const fs::path root = installRoot();
        LauncherModel* model = this;
        auto verification = [root, model, stop] {
            return LauncherKit::PackageInstaller::verify(
                root, [model](const LauncherKit::InstallProgress& progress) { model->reportVerifyProgress(progress); },
                stop);
        };
        const auto count = co_await run(filePool_, std::move(verification));
        if (!self)
            co_return;
        if (operation_ == state) {
            setStatus(QStringLiteral("校验通过，共 ") + QString::number(static_cast<qlonglong>(count))
                      + QStringLiteral(" 个游戏文件。"));
            setActivity(GameActivity::idle);
        }
    } catch (...) {
        if (!self)
            co_return;
        if (operation_ != state) {
            // A later operation has taken over (after a sign-out): the state is its own.
        } else if (state->stop.stop_requested()) {
            // Only a sign-out (or the model's end) cancels a verification: nothing was found
            // wrong with the files, so no alert and no failure line.
            setActivity(GameActivity::idle);
        } else {
            setNotice(errorText(std::current_exception()));
            setStatus(verifyFailedText);
            setActivity(GameActivity::idle);
        }
    }
    if (self)
        endOperation(state);
}

// ---------------------------------------------------------------------------------------
// Install location, download cache, game folder

QString LauncherModel::installLocationButtonText()
{
    return QStringLiteral("选择安装位置");
}

QString LauncherModel::installLocationMessage()
{
    return QStringLiteral("启动器将在所选文件夹中创建 CorvaneGames；现有安装不会自动移动。");
}

bool LauncherModel::canChooseInstallLocation() const
{
    return (activity_ == GameActivity::idle || activity_ == GameActivity::paused) && !gameRunning_;
}

void LauncherModel::chooseInstallLocation(const QString& folder)
{
    // The dialog's answer arrives later than the question: the guard is tested again.
    if (!canChooseInstallLocation() || folder.isEmpty())
        return;
    const QUrl url(folder);
    const QString localPath = url.isLocalFile() ? url.toLocalFile() : folder;
    if (localPath.isEmpty() || !fs::path(localPath.toStdString()).is_absolute())
        return;
    setGamesDirectory(fs::path(localPath.toStdString()) / "CorvaneGames");
    environment_.defaults->setGamesDirectory(QString::fromStdString(gamesDirectory_.string()));
    reloadInstalledGame();
    setActivity(GameActivity::idle);
}

void LauncherModel::clearDownloadCache()
{
    if (activity_ != GameActivity::idle && activity_ != GameActivity::paused)
        return;
    if (cacheClearing_)
        return; // the press before is still deleting; it reports when it ends
    const fs::path cache = downloadCacheDirectory();
    std::error_code error;
    if (fs::symlink_status(cache, error).type() == fs::file_type::not_found) {
        setStatus(cacheClearedText);
        setActivity(GameActivity::idle);
        return;
    }
    // A cache of several gigabytes takes long to delete: it is moved aside at once (so the next
    // download starts from an empty cache) and deleted on the file pool; the result is told
    // only once the deletion has ended.
    const fs::path aside = cache.parent_path()
        / (cache.filename().string() + ".deleting-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    fs::rename(cache, aside, error);
    if (error) {
        setNotice(qText(error.message()));
        return;
    }
    cacheClearing_ = true;
    deleteAside(QPointer<LauncherModel>(this), aside);
}

QCoro::Task<> LauncherModel::deleteAside(QPointer<LauncherModel> model, fs::path folder)
{
    // Earlier attempts that did not finish (the launcher quit meanwhile, or a file refused to
    // go) go along: their space is the cache's too.
    std::vector<fs::path> doomed{std::move(folder)};
    const std::string prefix = model->downloadCacheDirectory().filename().string() + ".deleting-";
    std::error_code error;
    for (fs::directory_iterator entry(doomed.front().parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0 && entry->path() != doomed.front())
            doomed.push_back(entry->path());
    }
    auto removal = [doomed] {
        std::error_code first;
        for (const fs::path& path : doomed) {
            std::error_code failed;
            fs::remove_all(path, failed);
            if (failed && !first)
                first = failed;
        }
        return first;
    };
    const std::error_code failed = co_await run(model->filePool_, std::move(removal));
    if (!model)
        co_return;
    model->cacheClearing_ = false;
    if (failed) {
        model->setNotice(qText(failed.message()));
        co_return;
    }
    // A download started meanwhile owns the status line and the activity.
    if (model->activity_ != GameActivity::idle && model->activity_ != GameActivity::paused)
        co_return;
    model->setStatus(cacheClearedText);
    model->setActivity(GameActivity::idle);
}

void LauncherModel::openInstallFolder()
{
    const fs::path root = installRoot();
    std::error_code error;
    const bool present = fs::symlink_status(root, error).type() != fs::file_type::not_found;
    const fs::path target = present ? root : root.parent_path();
    error.clear();
    fs::create_directories(target, error);
    if (error) {
        setNotice(qText(error.message()));
        return;
    }
    // Without a file manager nothing would happen at all: the status line says where it is.
    const QString folder = QString::fromStdString(target.string());
    environment_.fileRevealer->openFolder(target, [self = QPointer<LauncherModel>(this), folder](bool shown) {
        if (self && !shown)
            self->setStatus(QStringLiteral("无法打开游戏目录：") + folder);
    });
}

} // namespace Corvane
