#pragma once
// The launcher's one application model: it owns the session, the configuration, the client and
// all shared state, and runs every long operation for the pages.
//
// Threads. Every member runs on the main thread. Blocking LauncherKit calls run on the model's own
// thread pools (never the global one) and are awaited with QCoro; each coroutine resumes on the
// main thread and, after every await, checks that the model still exists and that the sign-in it
// works for is still current (the generation). No member spins a nested event loop.
//
// Optional texts. `notice`, `configurationError`, `loginError` and the per-feature error texts
// keep "absent" apart from "empty": in C++ they are std::optional<QString>; as QML properties
// they read as null when absent and as a string (possibly "") when present. Writing null (or
// undefined) from QML clears them.
//
// Values for QML. `session`, `catalog`, `release` and `installed` read as null or as a map of
// their fields (the session's token is never exposed); `summary` and `dashboard` read as maps in
// which JSON numbers appear as their exact decimal text; `versions` is a list of maps.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <QVariant>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>

#include <LauncherKit/APIClient.h>
#include <LauncherKit/GameCatalog.h>
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/HTTPSession.h>
#include <LauncherKit/InstallProgress.h>
#include <LauncherKit/InstalledGame.h>
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/UserSession.h>
#include <LauncherKit/Ranking.h>
#include <LauncherKit/RankingMetric.h>
#include <LauncherKit/VersionRecord.h>

#include "model/PoolRun.h"
#include "platform/LauncherEnvironment.h"


namespace Corvane {

// One leaderboard's view state.
struct RankingBoardState {
    std::vector<LauncherKit::RankingRow> rows;
    bool loading = false;
    std::optional<std::string> error;                              // the failure's text
    std::optional<std::chrono::system_clock::time_point> updatedAt; // last successful load
    std::string note;
    std::optional<std::int64_t> myRank;

    bool operator==(const RankingBoardState&) const = default;
};

// The user-facing text of a failure: a LauncherError's message, the system's description of a
// file or system error, what() of anything else.
QString errorText(const std::exception_ptr& error);
bool isCancellation(const std::exception_ptr& error);

class LauncherModel : public QObject {
    Q_OBJECT

public:
    // The main window's pages; the raw values (pageTitle) are their titles. The capitalised
    // keys are the same values for QML, which cannot reach lower-case enum keys.
    enum class LauncherPage {
        game,
        rankings,
        profile,
        quiz,
        career,
        versions,
        settings,
        Game = game,
        Rankings = rankings,
        Profile = profile,
        Quiz = quiz,
        Career = career,
        Versions = versions,
        Settings = settings,
    };
    Q_ENUM(LauncherPage)

    // The game operation's state.
    enum class GameActivity {
        idle,
        authorizing,
        downloading,
        paused,
        installing,
        verifying,
        launching,
        Idle = idle,
        Authorizing = authorizing,
        Downloading = downloading,
        Paused = paused,
        Installing = installing,
        Verifying = verifying,
        Launching = launching,
    };
    Q_ENUM(GameActivity)

    // --- Published fields -------------------------------------------------------------------
    Q_PROPERTY(LauncherPage page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QVariant session READ sessionValue NOTIFY sessionChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY sessionChanged)
    Q_PROPERTY(bool sessionRestoring READ sessionRestoring NOTIFY sessionRestoringChanged)
    Q_PROPERTY(QVariant catalog READ catalogValue NOTIFY catalogChanged)
    Q_PROPERTY(QVariant release READ releaseValue NOTIFY releaseChanged)
    Q_PROPERTY(QVariant installed READ installedValue NOTIFY installedChanged)
    Q_PROPERTY(QVariantList versions READ versionsValue NOTIFY versionsChanged)
    Q_PROPERTY(QVariantMap summary READ summaryValue NOTIFY summaryChanged)
    Q_PROPERTY(QVariantMap dashboard READ dashboardValue NOTIFY dashboardChanged)
    Q_PROPERTY(QVariant dashboardError READ dashboardErrorValue NOTIFY dashboardErrorChanged)
    Q_PROPERTY(QString rankingMetric READ rankingMetricValue WRITE setRankingMetricValue NOTIFY rankingMetricChanged)
    Q_PROPERTY(bool accountBusy READ accountBusy NOTIFY accountBusyChanged)
    Q_PROPERTY(QVariant summaryError READ summaryErrorValue NOTIFY summaryErrorChanged)
    Q_PROPERTY(QVariant releaseError READ releaseErrorValue NOTIFY releaseErrorChanged)
    Q_PROPERTY(QVariant versionsError READ versionsErrorValue NOTIFY versionsErrorChanged)
    Q_PROPERTY(QVariant catalogError READ catalogErrorValue NOTIFY catalogErrorChanged)
    Q_PROPERTY(bool refreshBusy READ refreshBusy NOTIFY refreshBusyChanged)
    Q_PROPERTY(bool showLogin READ showLogin WRITE setShowLogin NOTIFY showLoginChanged)
    Q_PROPERTY(bool loginBusy READ loginBusy NOTIFY loginBusyChanged)
    Q_PROPERTY(QVariant loginError READ loginErrorValue WRITE setLoginErrorValue NOTIFY loginErrorChanged)
    Q_PROPERTY(bool loginConflict READ loginConflict WRITE setLoginConflict NOTIFY loginConflictChanged)
    Q_PROPERTY(GameActivity activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString downloadDetail READ downloadDetail NOTIFY downloadDetailChanged)
    Q_PROPERTY(QVariant notice READ noticeValue WRITE setNoticeValue NOTIFY noticeChanged)
    Q_PROPERTY(bool gameRunning READ gameRunning NOTIFY gameRunningChanged)
    Q_PROPERTY(QString gamesDirectory READ gamesDirectoryValue NOTIFY gamesDirectoryChanged)
    Q_PROPERTY(QVariant configurationError READ configurationErrorValue NOTIFY configurationErrorChanged)

    // --- Derived values ---------------------------------------------------------------------
    // "signed-out" without a session, else the generation's upper-case UUID text; its signal
    // fires only when the text changes.
    Q_PROPERTY(QString accountTaskID READ accountTaskID NOTIFY accountTaskIDChanged)
    Q_PROPERTY(QString installRoot READ installRootValue NOTIFY installRootChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(QString primaryActionTitle READ primaryActionTitle NOTIFY primaryActionTitleChanged)
    Q_PROPERTY(QString cloudProgressStatus READ cloudProgressStatus NOTIFY cloudProgressStatusChanged)
    Q_PROPERTY(QString launcherVersion READ launcherVersion CONSTANT)

public:
    // The real machine (LauncherEnvironment::system()).
    explicit LauncherModel(QObject* parent = nullptr);
    // Builds the whole state: defaults, configuration (or the fallback and its error), games
    // directory, client, start-up recovery and receipt, re-attachment to a running game.
    // `httpSession` replaces the client's own HTTPS session (tests trust their server through it).
    explicit LauncherModel(LauncherEnvironment environment,
                           std::shared_ptr<LauncherKit::HTTPSession> httpSession = nullptr,
                           QObject* parent = nullptr);
    ~LauncherModel() override;

    // ---- Fields (C++) ----
    LauncherPage page() const { return page_; }
    void setPage(LauncherPage page);
    static QString pageTitle(LauncherPage page);
    static std::optional<LauncherPage> pageFromTitle(const QString& title);

    std::optional<LauncherKit::UserSession> session() const;
    bool signedIn() const { return session_ != nullptr; }
    // The start is reading the remembered session from the keychain: the player is neither
    // signed in nor out yet, so nothing offers a sign-in meanwhile. Bounded by
    // LauncherEnvironment::keychainRestoreBound.
    bool sessionRestoring() const { return sessionRestoring_; }
    // A write or removal of the stored session has not been answered yet. A quit waits for it
    // (no longer than keychainWriteBound()), or the next start could find no stored session.
    bool keychainWritePending() const { return keychainWritesPending_ > 0; }
    // A slow Secret Service answers a write as late as a read.
    std::chrono::milliseconds keychainWriteBound() const { return environment_.keychainRestoreBound; }
    std::optional<LauncherKit::GameCatalog> catalog() const;
    void setCatalog(std::optional<LauncherKit::GameCatalog> catalog);
    std::optional<LauncherKit::GameRelease> release() const;
    void setRelease(std::optional<LauncherKit::GameRelease> release);
    std::optional<LauncherKit::InstalledGame> installed() const;
    void setInstalled(std::optional<LauncherKit::InstalledGame> installed);
    // The receipt as the model holds it, shared: its file list can be large and is never
    // copied on the main thread.
    std::shared_ptr<const LauncherKit::InstalledGame> installedShared() const { return installed_; }
    void setInstalledShared(std::shared_ptr<const LauncherKit::InstalledGame> installed);
    const std::vector<LauncherKit::VersionRecord>& versions() const { return versions_; }
    const LauncherKit::JSONObject& summary() const { return summary_; }
    const LauncherKit::JSONObject& dashboard() const { return dashboard_; }
    const std::optional<QString>& dashboardError() const { return dashboardError_; }

    // The stored board, or the empty board; stores nothing.
    RankingBoardState rankingBoard(LauncherKit::RankingMetric metric) const;
    LauncherKit::RankingMetric rankingMetric() const { return rankingMetric_; }
    void setRankingMetric(LauncherKit::RankingMetric metric);

    bool accountBusy() const { return accountBusy_; }
    const std::optional<QString>& summaryError() const { return summaryError_; }
    const std::optional<QString>& releaseError() const { return releaseError_; }
    void setReleaseError(std::optional<QString> text);
    const std::optional<QString>& versionsError() const { return versionsError_; }
    const std::optional<QString>& catalogError() const { return catalogError_; }
    bool refreshBusy() const { return refreshBusy_; }
    bool showLogin() const { return showLogin_; }
    void setShowLogin(bool value);
    bool loginBusy() const { return loginBusy_; }
    const std::optional<QString>& loginError() const { return loginError_; }
    void setLoginError(std::optional<QString> text);
    bool loginConflict() const { return loginConflict_; }
    void setLoginConflict(bool value);
    GameActivity activity() const { return activity_; }
    void setActivity(GameActivity activity);
    const QString& status() const { return status_; }
    void setStatus(const QString& status);
    double progress() const { return progress_; }
    void setProgress(double progress);
    const QString& downloadDetail() const { return downloadDetail_; }
    void setDownloadDetail(const QString& detail);
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> text);
    bool gameRunning() const { return gameRunning_; }
    void setGameRunning(bool running);
    const std::filesystem::path& gamesDirectory() const { return gamesDirectory_; }
    void setGamesDirectory(std::filesystem::path directory);
    const std::optional<QString>& configurationError() const { return configurationError_; }

    // The configuration in use and the one client of the web platform, both set once.
    const LauncherKit::LauncherConfiguration& config() const { return *config_; }
    LauncherKit::APIClient& api() const { return *api_; }
    std::shared_ptr<LauncherKit::APIClient> sharedAPI() const { return api_; }

    // The machine-facing layers the model was given.
    LauncherEnvironment& environment() { return environment_; }
    std::filesystem::path downloadCacheDirectory() const;

    // Thread pools of the model's own, so a long download never starves the heartbeat or the
    // leaderboards: requests to the platform; downloads; installs, verification, file work.
    QThreadPool& networkPool() { return networkPool_; }
    QThreadPool& transferPool() { return transferPool_; }
    QThreadPool& filePool() { return filePool_; }

    // ---- The generation rule ----
    QUuid generation() const { return generation_; }
    // Returns while `captured` is still the generation and a session is present; otherwise
    // throws LauncherKit::OperationCancelled.
    void ensureCurrent(const QUuid& captured) const;
    // Triggered when the model is destroyed: every call of the model gets this token (a
    // sign-out does not cancel requests; their results are dropped by the generation rule).
    std::stop_token lifetimeStopToken() const { return lifetimeStop_.get_token(); }

    // ---- Derived values ----
    QString accountTaskID() const;
    std::filesystem::path installRoot() const;
    bool updateAvailable() const;
    QString primaryActionTitle() const;
    Q_INVOKABLE QString figure(const QString& key, int digits) const;
    QString cloudProgressStatus() const;
    QString launcherVersion() const;

    // What the keychain gave for the remembered session: a session, none, or a failure.
    struct RestoredSession {
        bool answered = false;
        std::optional<LauncherKit::UserSession> session;
        std::exception_ptr failure;
    };

    // ---- Operations (awaitable from C++; none of them throws) ----
    QCoro::Task<> start();
    QCoro::Task<> refresh();
    QCoro::Task<> refreshCatalog();
    QCoro::Task<> refreshVersions();
    QCoro::Task<> refreshAccount();
    QCoro::Task<> refreshDashboard();
    QCoro::Task<> validateSession();
    QCoro::Task<> submitLogin(QString username, QString password, bool remember, bool takeover);
    QCoro::Task<> signOut();
    void signOutLocally();
    // Signs out locally and shows the message when the error marks an invalid session;
    // leaves every other error (a cancellation included) to the caller.
    void handleError(const std::exception_ptr& error);
    QCoro::Task<> loadRanking(LauncherKit::RankingMetric metric, bool force);
    QCoro::Task<> refreshRankings(bool force);
    // The nine boards of a full refresh, in order.
    static const std::vector<LauncherKit::RankingMetric>& refreshedBoards();
    // Recovers an interrupted install under installRoot and reads the receipt into
    // `installed` on the file pool (a receipt of many files takes a while to read), then runs
    // detectRunningGame(). A later reload wins over an earlier one still under way.
    void reloadInstalledGame();
    QCoro::Task<> loadInstalledGame();
    // False while a receipt read is under way; installedGameKnownChanged() follows each change.
    bool installedGameKnown() const { return receiptLoads_ == 0; }
    // Returns once no receipt read is under way.
    QCoro::Task<> waitForInstalledGame();

    // Runs a blocking call on `pool` and resumes on the main thread with its result; an
    // exception thrown by the call is rethrown here intact.
    //
    // NAME THE LAMBDA FIRST. GCC 12 miscompiles a lambda written inside a co_await expression:
    // it runs a closure destructor on a wrong address (heap corruption, "free(): invalid
    // pointer"). Write
    //     auto call = [api, session, stop] { return api->catalog(stop); };
    //     auto catalog = co_await run(networkPool(), std::move(call));
    // never `co_await run(pool, [..] { .. })`.
    template <typename Function>
    static auto run(QThreadPool& pool, Function function) -> QCoro::Task<std::invoke_result_t<Function>>;

    // ---- The same operations for QML (fire and forget) ----
    Q_INVOKABLE void requestStart();
    Q_INVOKABLE void requestRefresh();
    Q_INVOKABLE void requestRefreshAccount();
    Q_INVOKABLE void requestRefreshVersions();
    Q_INVOKABLE void requestRefreshDashboard();
    Q_INVOKABLE void requestSubmitLogin(const QString& username, const QString& password, bool remember, bool takeover);
    Q_INVOKABLE void requestSignOut();
    Q_INVOKABLE void requestLoadRanking(const QString& metric, bool force);
    Q_INVOKABLE void requestRefreshRankings(bool force);
    // The board as a map: rows (list of maps), loading, error (null or text), updatedAt
    // (null or date), note, myRank (null or number).
    Q_INVOKABLE QVariantMap rankingBoardValue(const QString& metric) const;
    Q_INVOKABLE static QString pageTitleOf(LauncherPage page) { return pageTitle(page); }

    // --- Game operation (LauncherModelGame.cpp) ---
    // Re-attaches to the installed game when it already runs; last step of reloadInstalledGame().
    void detectRunningGame();
    // Notices the exit of the launched or re-attached game; run by the heartbeat.
    void checkGameExit();

    // The main button: re-attaches to a running game, then (idle or paused, game not running)
    // opens the sign-in sheet without a session or starts the game operation, which either
    // downloads and installs (and stops idle) or launches the installed game.
    Q_INVOKABLE void performPrimaryAction();
    // The reinstall confirmation: the same operation, always taking the install path.
    Q_INVOKABLE void reinstallGame();
    // The pause button and the quit rules: cancels the operation while authorising or
    // downloading; it then ends paused (see gameOperationFinished).
    Q_INVOKABLE void pauseDownload();
    // Starts a game operation; callers test the activity first.
    void startGameOperation(bool reinstall);
    // Cancels the running game operation or verification, if any, without waiting for it.
    // The local sign-out calls this (the operation then changes nothing further).
    void cancelGameOperation();
    // True until the latest game operation or verification has really ended (a cancelled one
    // may still be unwinding a transfer). gameOperationFinished() is emitted at its end.
    bool gameOperationRunning() const;
    // Progress hooks; callable from any thread. A report is applied on the main thread only
    // while its generation is current and the activity still matches.
    void reportDownloadProgress(const LauncherKit::TransferProgress& progress, const QUuid& generation);
    void reportInstallProgress(const LauncherKit::InstallProgress& progress, const QUuid& generation);
    void reportVerifyProgress(const LauncherKit::InstallProgress& progress);

    // Checks the installed files against the receipt (idle or paused, game not running, installed).
    Q_INVOKABLE void verifyInstallation();
    // The install location. The settings page opens its folder dialog (with the two texts
    // below) only while canChooseInstallLocation() holds, and hands the answer to
    // chooseInstallLocation(), which checks the guard again: the state may have changed while
    // the dialog was open. An empty path means the dialog was cancelled.
    Q_INVOKABLE bool canChooseInstallLocation() const;
    Q_INVOKABLE void chooseInstallLocation(const QString& folder);
    Q_INVOKABLE static QString installLocationButtonText(); // "选择安装位置"
    Q_INVOKABLE static QString installLocationMessage();    // "启动器将在所选文件夹中创建 CorvaneGames；现有安装不会自动移动。"
    // Removes the download cache (idle or paused).
    Q_INVOKABLE void clearDownloadCache();
    // Creates and opens the game folder (or its parent when nothing is installed).
    Q_INVOKABLE void openInstallFolder();

    // The launched or re-attached game; null while none runs.
    std::shared_ptr<GameApplication> runningApplication() const { return runningApplication_; }
    // True when the application's bundle is the installed application (both resolved).
    bool matchesInstalledGame(const RunningApplicationInfo& application) const;
    // Watches the running game every 3 s (sooner when its process reports its end) until
    // its exit is noticed; holds the model weakly.
    static QCoro::Task<> monitorRunningGame(QPointer<LauncherModel> model);
    // After the game's exit: claims quiz income, refreshes the account, forces the leaderboards.
    QCoro::Task<> syncAfterGameExit(LauncherKit::UserSession session);

signals:
    void pageChanged();
    void sessionChanged();
    void sessionRestoringChanged();
    // The keychain answered the start's read of the remembered session.
    void rememberedSessionAnswered();
    // The last pending write or removal of the stored session was answered (or failed).
    void keychainWritesEnded();
    void catalogChanged();
    void releaseChanged();
    void installedChanged();
    void versionsChanged();
    void summaryChanged();
    void dashboardChanged();
    void dashboardErrorChanged();
    void rankingBoardsChanged();
    // One board's state was written.
    void rankingBoardChanged(const QString& metric);
    void rankingMetricChanged();
    void accountBusyChanged();
    void summaryErrorChanged();
    void releaseErrorChanged();
    void versionsErrorChanged();
    void catalogErrorChanged();
    void refreshBusyChanged();
    void showLoginChanged();
    void loginBusyChanged();
    void loginErrorChanged();
    void loginConflictChanged();
    void activityChanged();
    void statusChanged();
    void progressChanged();
    void downloadDetailChanged();
    void noticeChanged();
    void gameRunningChanged();
    void gamesDirectoryChanged();
    void configurationErrorChanged();
    void accountTaskIDChanged();
    void installRootChanged();
    void updateAvailableChanged();
    void primaryActionTitleChanged();
    void cloudProgressStatusChanged();

    // --- Game operation (LauncherModelGame.cpp) ---
    // The latest game operation or verification has ended (also after a cancellation).
    void gameOperationFinished();
    void installedGameKnownChanged();

private:
    void setSessionRestoring(bool value);
    // Reads the remembered session, waiting for the keychain no longer than the bound.
    QCoro::Task<RestoredSession> restoreRememberedSession();

    // QML readers.
    QVariant sessionValue() const;
    QVariant catalogValue() const;
    QVariant releaseValue() const;
    QVariant installedValue() const;
    QVariantList versionsValue() const;
    QVariantMap summaryValue() const;
    QVariantMap dashboardValue() const;
    QVariant dashboardErrorValue() const;
    QString rankingMetricValue() const;
    void setRankingMetricValue(const QString& rawValue);
    QVariant summaryErrorValue() const;
    QVariant releaseErrorValue() const;
    QVariant versionsErrorValue() const;
    QVariant catalogErrorValue() const;
    QVariant loginErrorValue() const;
    void setLoginErrorValue(const QVariant& value);
    QVariant noticeValue() const;
    void setNoticeValue(const QVariant& value);
    QString gamesDirectoryValue() const;
    QVariant configurationErrorValue() const;
    QString installRootValue() const;

    // Field writers that announce every assignment.
    void setSession(std::optional<LauncherKit::UserSession> session);
    void setVersions(std::vector<LauncherKit::VersionRecord> versions);
    void setSummary(LauncherKit::JSONObject summary);
    void setDashboard(LauncherKit::JSONObject dashboard);
    void setDashboardError(std::optional<QString> text);
    void setSummaryError(std::optional<QString> text);
    void setVersionsError(std::optional<QString> text);
    void setCatalogError(std::optional<QString> text);
    void setAccountBusy(bool busy);
    void setRefreshBusy(bool busy);
    void setLoginBusy(bool busy);
    void setRankingBoard(LauncherKit::RankingMetric metric, RankingBoardState state);
    void clearRankingBoards();
    // Drops what the model holds of the signed-in account (release, figures, dashboard, boards)
    // and the requests still bringing it.
    void clearAccountData();
    void renewGeneration();
    // Emits the change signals of the derived values whose inputs changed.
    void announceDerived();

    QCoro::Task<> runHeartbeat();
    // Removes the stored session after a local sign-out; a refusal shows the keychain text
    // unless a later notice of the same sign-out (an invalid session, a failed platform
    // sign-out) has replaced it.
    QCoro::Task<> removeStoredSession(quint64 serial);
    void supersedeKeychainNotice() { supersededKeychainNotice_ = keychainRemovalSerial_; }
    // Counts one write or removal of the stored session while it lives.
    class PendingKeychainWrite;

    LauncherEnvironment environment_;
    // Pools first: they are destroyed last, after every member a running call may use.
    QThreadPool networkPool_;
    QThreadPool transferPool_;
    QThreadPool filePool_;

    LauncherPage page_ = LauncherPage::game;
    std::shared_ptr<const LauncherKit::UserSession> session_;
    std::shared_ptr<const LauncherKit::GameCatalog> catalog_;
    std::shared_ptr<const LauncherKit::GameRelease> release_;
    std::shared_ptr<const LauncherKit::InstalledGame> installed_;
    std::vector<LauncherKit::VersionRecord> versions_;
    LauncherKit::JSONObject summary_;
    LauncherKit::JSONObject dashboard_;
    std::optional<QString> dashboardError_;
    std::map<LauncherKit::RankingMetric, RankingBoardState> rankingBoards_;
    LauncherKit::RankingMetric rankingMetric_ = LauncherKit::RankingMetric::powerIncome;
    bool accountBusy_ = false;
    std::optional<QString> summaryError_;
    std::optional<QString> releaseError_;
    std::optional<QString> versionsError_;
    std::optional<QString> catalogError_;
    bool refreshBusy_ = false;
    bool showLogin_ = false;
    bool loginBusy_ = false;
    std::optional<QString> loginError_;
    bool loginConflict_ = false;
    GameActivity activity_ = GameActivity::idle;
    QString status_;
    double progress_ = 0;
    QString downloadDetail_;
    std::optional<QString> notice_;
    bool gameRunning_ = false;
    std::filesystem::path gamesDirectory_;
    std::optional<QString> configurationError_;
    std::shared_ptr<const LauncherKit::LauncherConfiguration> config_;
    std::shared_ptr<LauncherKit::APIClient> api_;

    bool heartbeatStarted_ = false;
    QUuid generation_;
    std::map<LauncherKit::RankingMetric, QUuid> rankingRequests_;
    bool started_ = false;
    bool sessionRestoring_ = false;
    std::optional<QUuid> dashboardRequest_;
    QString lastAccountTaskID_;
    std::stop_source lifetimeStop_;
    quint64 keychainRemovalSerial_ = 0;
    quint64 supersededKeychainNotice_ = 0;
    int keychainWritesPending_ = 0;

    // --- Game operation (LauncherModelGame.cpp) ---
    struct GameOperationState;
    std::shared_ptr<GameOperationState> operation_;
    int receiptLoads_ = 0;
    bool cacheSwept_ = false; // the download cache's leftovers, once per run
    quint64 receiptSerial_ = 0;
    std::shared_ptr<GameApplication> runningApplication_;

    std::shared_ptr<GameOperationState> beginOperation();
    void endOperation(const std::shared_ptr<GameOperationState>& state);
    // Deletes the cache moved aside (and leftovers of earlier such deletions) on the file pool,
    // then reports: the system's description of a failure as the notice, else the cleared text.
    static QCoro::Task<> deleteAside(QPointer<LauncherModel> model, std::filesystem::path folder);
    bool cacheClearing_ = false;
    QCoro::Task<> waitForOperation(std::shared_ptr<GameOperationState> previous);
    QCoro::Task<> runGameOperation(std::shared_ptr<GameOperationState> state,
                                   std::shared_ptr<GameOperationState> previous, LauncherKit::UserSession session,
                                   QUuid generation, bool reinstall, bool resume);
    QCoro::Task<> launchInstalledGame(std::shared_ptr<GameOperationState> state, LauncherKit::UserSession session,
                                      QUuid generation, LauncherKit::GameCatalog catalog,
                                      std::shared_ptr<const LauncherKit::InstalledGame> installed);
    QCoro::Task<> runVerification(std::shared_ptr<GameOperationState> state,
                                  std::shared_ptr<GameOperationState> previous);
    void failGameOperation(const std::exception_ptr& error, const QUuid& generation);
    void attachRunningGame(std::shared_ptr<GameApplication> application);
    std::filesystem::path installedApplicationLocation() const;
};

template <typename Function>
auto LauncherModel::run(QThreadPool& pool, Function function) -> QCoro::Task<std::invoke_result_t<Function>>
{
    return runOnPool(pool, std::move(function));
}

} // namespace Corvane
