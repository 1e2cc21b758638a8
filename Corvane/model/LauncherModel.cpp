#include "LauncherModel.h"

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
namespace fs = std::filesystem;

namespace {

const QString readyText = QStringLiteral("准备就绪");
const QString configurationMissingText = QStringLiteral("启动器配置文件丢失，请重新安装启动器。");
const QString wrongPlatformText = QStringLiteral("请安装使用官网 macOS 游戏渠道的启动器。");
const QString emptyCredentialsText = QStringLiteral("请输入账号和密码。");
const QString signedInText = QStringLiteral("登录成功");
const QString signedOutText = QStringLiteral("已退出登录");
const QString signOutRefusedText = QStringLiteral("请等待游戏退出或安装完成后再退出登录。");
const QString logoutUnconfirmedText =
    QStringLiteral("本机已退出登录；服务器暂未确认退出，可在下次登录时接管会话。");
const QString networkUnavailableText = QStringLiteral("网络暂不可用，操作前将重新验证登录。");
const QString dash = QStringLiteral("—");

constexpr std::string_view accountSummaryRoute = "/wp-json/tarvo/v1/launcher/account-summary";
constexpr std::string_view dashboardRoute = "/wp-json/tarvo/v1/launcher/dashboard";
constexpr auto rankingFreshness = std::chrono::seconds(60);

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant nullVariant()
{
    return QVariant::fromValue(nullptr);
}

QVariant optionalText(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : nullVariant();
}

// null and undefined clear the text; anything else is kept as its string.
std::optional<QString> optionalTextFrom(const QVariant& value)
{
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr)
        return std::nullopt;
    return value.toString();
}

QVariant toVariant(const LauncherKit::JSONValue& value);

QVariantMap toVariantMap(const LauncherKit::JSONObject& object)
{
    QVariantMap map;
    for (const auto& [key, member] : object)
        map.insert(qs(key), toVariant(member));
    return map;
}

// Numbers keep their exact decimal text, so large identifiers and amounts survive.
QVariant toVariant(const LauncherKit::JSONValue& value)
{
    using Kind = LauncherKit::JSONValue::Kind;
    switch (value.kind()) {
    case Kind::string:
    case Kind::number:
        return qs(value.text());
    case Kind::boolean:
        return value.strictBool().value_or(false);
    case Kind::object:
        return toVariantMap(value.object());
    case Kind::array: {
        QVariantList list;
        for (const auto& element : value.array())
            list.append(toVariant(element));
        return list;
    }
    case Kind::null:
        break;
    }
    return nullVariant();
}

// Reads the whole file; failures carry the system's description.
std::string readWholeFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category());
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

LauncherKit::LauncherConfiguration loadConfiguration(const ConfigurationFile& file)
{
    const auto path = file.locate();
    if (!path)
        throw LauncherError(configurationMissingText.toStdString());
    auto configuration = LauncherKit::LauncherConfiguration::decode(readWholeFile(*path));
    configuration.validate();
    if (configuration.packagePlatform != LauncherKit::GamePlatform::macOS)
        throw LauncherError(wrongPlatformText.toStdString());
    return configuration;
}

RankingBoardState loadingBoard()
{
    RankingBoardState board;
    board.loading = true;
    return board;
}

} // namespace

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
    transferPool_.setMaxThreadCount(2);
    filePool_.setMaxThreadCount(2);

    status_ = readyText;
    generation_ = QUuid::createUuid();

    std::optional<QString> configurationFailure;
    try {
        config_ = std::make_shared<const LauncherKit::LauncherConfiguration>(
            loadConfiguration(*environment_.configurationFile));
    } catch (...) {
        config_ = std::make_shared<const LauncherKit::LauncherConfiguration>(
            LauncherKit::LauncherConfiguration::fallback());
        configurationFailure = errorText(std::current_exception());
    }

    const auto storedDirectory = environment_.defaults->gamesDirectory();
    gamesDirectory_ = storedDirectory && !storedDirectory->isEmpty()
        ? fs::path(storedDirectory->toStdString())
        : environment_.folders->defaultGames();

    api_ = std::make_shared<LauncherKit::APIClient>(
        *config_, deviceIdentifier(*environment_.machine, *environment_.defaults).toStdString(),
        environment_.launcherVersion, std::move(httpSession));

    configurationError_ = configurationFailure;
    lastAccountTaskID_ = accountTaskID();

    reloadInstalledGame();
}

LauncherModel::~LauncherModel()
{
    lifetimeStop_.request_stop();
    cancelGameOperation();
    // The pools wait for their running calls, which end promptly once stopped.
    networkPool_.waitForDone();
    transferPool_.waitForDone();
    filePool_.waitForDone();
}

void LauncherModel::reloadInstalledGame()
{
    loadInstalledGame();
}

QCoro::Task<> LauncherModel::loadInstalledGame()
{
    QPointer<LauncherModel> self(this);
    const quint64 serial = ++receiptSerial_;
    if (receiptLoads_++ == 0)
        emit installedGameKnownChanged();
    const fs::path root = installRoot();
    auto read = [root]() -> std::shared_ptr<const LauncherKit::InstalledGame> {
        LauncherKit::PackageInstaller::recover(root);
        auto receipt = LauncherKit::PackageInstaller::receipt(root);
        return receipt ? std::make_shared<const LauncherKit::InstalledGame>(std::move(*receipt)) : nullptr;
    };
    std::shared_ptr<const LauncherKit::InstalledGame> installed;
    std::exception_ptr failure;
    try {
        installed = co_await run(filePool_, std::move(read));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (serial == receiptSerial_) {
        if (failure)
            setNotice(errorText(failure));
        setInstalledShared(std::move(installed));
        detectRunningGame();
    }
    if (--receiptLoads_ == 0)
        emit installedGameKnownChanged();
}

QCoro::Task<> LauncherModel::waitForInstalledGame()
{
    QPointer<LauncherModel> self(this);
    while (self && receiptLoads_ > 0)
        co_await qCoro(this, &LauncherModel::installedGameKnownChanged);
}

QCoro::Task<> LauncherModel::start()
{
    if (started_ || configurationError_)
        co_return;
    started_ = true;
    QPointer<LauncherModel> self(this);

    if (environment_.defaults->rememberLogin()) {
        const QUuid generation = generation_;
        std::optional<LauncherKit::UserSession> restored;
        std::exception_ptr failure;
        try {
            restored = co_await restoreSessionFromKeychain(*environment_.keychain);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // A sign-in or sign-out while the keychain answered wins over the remembered session.
        if (generation_ == generation) {
            if (failure)
                setNotice(errorText(failure));
            else if (restored)
                setSession(std::move(restored));
        }
    }

    co_await refresh();
    if (!self || heartbeatStarted_)
        co_return;
    heartbeatStarted_ = true;
    runHeartbeat();
}

QCoro::Task<> LauncherModel::runHeartbeat()
{
    QPointer<LauncherModel> self(this);
    const auto interval = environment_.heartbeatInterval;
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
    const LauncherKit::UserSession session = *session_;
    const QUuid generation = generation_;
    std::exception_ptr failure;
    try {
        auto call = [api = api_, session, stop = lifetimeStopToken()] { api->validate(session, stop); };
        co_await run(networkPool_, std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure || generation_ != generation)
        co_return;
    handleError(failure);
    if (session_)
        setStatus(networkUnavailableText);
}

void LauncherModel::ensureCurrent(const QUuid& captured) const
{
    if (generation_ != captured || !session_)
        throw LauncherKit::OperationCancelled{};
}

// ---------------------------------------------------------------------------------------
// Sign-in, sign-out, session loss

QCoro::Task<> LauncherModel::submitLogin(QString username, QString password, bool remember, bool takeover)
{
    if (loginBusy_)
        co_return;
    const QString name = username.trimmed();
    if (name.isEmpty() || password.isEmpty()) {
        setLoginError(emptyCredentialsText);
        co_return;
    }
    setLoginBusy(true);
    setLoginError(std::nullopt);
    QPointer<LauncherModel> self(this);

    std::optional<LauncherKit::UserSession> signedIn;
    std::exception_ptr failure;
    try {
        auto call = [api = api_, hardware = environment_.hardware.get(), version = environment_.launcherVersion,
                     name = name.toStdString(), password = password.toStdString(), remember, takeover,
                     stop = lifetimeStopToken()] {
            // Probing reads system files (the PCI database among them): off the main thread.
            const auto description = deviceInfo(hardware->describe(), version);
            return api->login(name, password, remember, takeover, description, stop);
        };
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
            conflict = error.code == "login_conflict";
        } catch (...) {
        }
        if (conflict)
            setLoginConflict(true);
        setLoginError(errorText(failure));
        setLoginBusy(false);
        co_return;
    }

    setDashboard({});
    setDashboardError(std::nullopt);
    dashboardRequest_.reset();
    renewGeneration();
    rankingRequests_.clear();
    clearRankingBoards();
    setAccountBusy(false);
    setSummary({});
    setRelease(std::nullopt);
    setReleaseError(std::nullopt);
    setSummaryError(std::nullopt);
    setSession(signedIn);
    setShowLogin(false);
    setLoginConflict(false);
    environment_.defaults->setRememberLogin(remember);
    environment_.defaults->setLastUsername(username);

    const QUuid generation = generation_;
    std::exception_ptr keychainFailure;
    try {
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
        if (keychainFailure)
            setNotice(errorText(keychainFailure));
        setStatus(signedInText);
        co_await refreshAccount();
        if (!self)
            co_return;
    }
    setLoginBusy(false);
}

QCoro::Task<> LauncherModel::signOut()
{
    if (gameRunning_ || activity_ == GameActivity::installing) {
        setNotice(signOutRefusedText);
        co_return;
    }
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
    if (!self || !failure || isCancellation(failure))
        co_return;
    supersedeKeychainNotice();
    setNotice(logoutUnconfirmedText);
}

void LauncherModel::signOutLocally()
{
    cancelGameOperation();
    renewGeneration();
    setSession(std::nullopt);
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
    setActivity(GameActivity::idle);
    setProgress(0);
    setStatus(signedOutText);
    environment_.defaults->setRememberLogin(false);
    removeStoredSession(++keychainRemovalSerial_);
}

QCoro::Task<> LauncherModel::removeStoredSession(quint64 serial)
{
    QPointer<LauncherModel> self(this);
    std::exception_ptr failure;
    try {
        co_await removeSessionFromKeychain(*environment_.keychain);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure || supersededKeychainNotice_ >= serial)
        co_return;
    setNotice(errorText(failure));
}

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
        supersedeKeychainNotice();
        setNotice(QString::fromStdString(failure.message));
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------
// Data refresh

QCoro::Task<> LauncherModel::refresh()
{
    if (refreshBusy_)
        co_return;
    setRefreshBusy(true);
    QPointer<LauncherModel> self(this);
    auto catalog = refreshCatalog();
    auto versions = refreshVersions();
    auto account = refreshAccount();
    co_await std::move(catalog);
    co_await std::move(versions);
    co_await std::move(account);
    if (self)
        setRefreshBusy(false);
}

QCoro::Task<> LauncherModel::refreshCatalog()
{
    QPointer<LauncherModel> self(this);
    try {
        auto call = [api = api_, stop = lifetimeStopToken()] { return api->catalog(stop); };
        auto catalog = co_await run(networkPool_, std::move(call));
        if (!self)
            co_return;
        setCatalog(std::move(catalog));
        setCatalogError(std::nullopt);
    } catch (...) {
        if (self)
            setCatalogError(errorText(std::current_exception()));
    }
}

QCoro::Task<> LauncherModel::refreshVersions()
{
    QPointer<LauncherModel> self(this);
    try {
        auto call = [api = api_, stop = lifetimeStopToken()] { return api->versions(stop); };
        auto versions = co_await run(networkPool_, std::move(call));
        if (!self)
            co_return;
        setVersions(std::move(versions));
        setVersionsError(std::nullopt);
    } catch (...) {
        if (self)
            setVersionsError(errorText(std::current_exception()));
    }
}

QCoro::Task<> LauncherModel::refreshAccount()
{
    if (!session_ || accountBusy_)
        co_return;
    QPointer<LauncherModel> self(this);
    const LauncherKit::UserSession session = *session_;
    const QUuid generation = generation_;
    const std::stop_token stop = lifetimeStopToken();
    setAccountBusy(true);

    std::exception_ptr failure;
    try {
        auto call = [api = api_, session, stop] { api->validate(session, stop); };
        co_await run(networkPool_, std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        try {
            ensureCurrent(generation);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        if (generation_ == generation) {
            setSummaryError(errorText(failure));
            handleError(failure);
        }
        if (generation_ == generation)
            setAccountBusy(false);
        co_return;
    }

    std::optional<std::string> installedVersion;
    if (installed_)
        installedVersion = installed_->version;
    auto releaseTask = run(networkPool_, [api = api_, session, installedVersion, stop] {
        return api->release(session, installedVersion, stop);
    });
    auto summaryTask = run(networkPool_, [api = api_, session, stop] {
        return api->gameRequest(accountSummaryRoute, session, {}, stop);
    });
    auto dashboardTask = refreshDashboard();

    failure = nullptr;
    try {
        auto release = co_await std::move(releaseTask);
        if (!self)
            co_return;
        ensureCurrent(generation);
        setRelease(std::move(release));
        setReleaseError(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && generation_ == generation) {
        const QString text = errorText(failure);
        setRelease(std::nullopt);
        setReleaseError(text);
        setStatus(text);
        handleError(failure);
    }

    failure = nullptr;
    try {
        auto summary = co_await std::move(summaryTask);
        if (!self)
            co_return;
        ensureCurrent(generation);
        setSummary(std::move(summary));
        setSummaryError(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && generation_ == generation) {
        setSummary({});
        setSummaryError(errorText(failure));
        handleError(failure);
    }

    co_await std::move(dashboardTask);
    if (self && generation_ == generation)
        setAccountBusy(false);
}

QCoro::Task<> LauncherModel::refreshDashboard()
{
    if (!session_)
        co_return;
    QPointer<LauncherModel> self(this);
    const LauncherKit::UserSession session = *session_;
    const QUuid generation = generation_;
    const QUuid token = QUuid::createUuid();
    dashboardRequest_ = token;

    std::exception_ptr failure;
    try {
        auto call = [api = api_, session, stop = lifetimeStopToken()] {
            return api->gameRequest(dashboardRoute, session, {}, stop);
        };
        auto dashboard = co_await run(networkPool_, std::move(call));
        if (!self)
            co_return;
        if (generation_ == generation && dashboardRequest_ == token) {
            setDashboard(std::move(dashboard));
            setDashboardError(std::nullopt);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || isCancellation(failure))
        co_return;
    if (generation_ == generation && dashboardRequest_ == token) {
        setDashboardError(errorText(failure));
        handleError(failure);
    }
}

// ---------------------------------------------------------------------------------------
// Leaderboard cache

const std::vector<RankingMetric>& LauncherModel::refreshedBoards()
{
    static const std::vector<RankingMetric> boards{
        RankingMetric::powerIncome, RankingMetric::cityProfit, RankingMetric::balance,
        RankingMetric::knowledge,   RankingMetric::debt,       RankingMetric::tax,
        RankingMetric::popularity,  RankingMetric::complaints, RankingMetric::testers,
    };
    return boards;
}

RankingBoardState LauncherModel::rankingBoard(RankingMetric metric) const
{
    const auto found = rankingBoards_.find(metric);
    return found == rankingBoards_.end() ? RankingBoardState{} : found->second;
}

QCoro::Task<> LauncherModel::loadRanking(RankingMetric metric, bool force)
{
    if (metric.requiresLogin() && !session_) {
        setRankingBoard(metric, RankingBoardState{});
        co_return;
    }
    if (!force) {
        const auto found = rankingBoards_.find(metric);
        if (found != rankingBoards_.end()) {
            const RankingBoardState& board = found->second;
            if (board.loading)
                co_return;
            // A board dated in the future also counts as fresh.
            if (board.updatedAt && environment_.clock() - *board.updatedAt < rankingFreshness)
                co_return;
        }
    }

    QPointer<LauncherModel> self(this);
    const QUuid token = QUuid::createUuid();
    const QUuid generation = generation_;
    const std::optional<LauncherKit::UserSession> session =
        session_ ? std::optional<LauncherKit::UserSession>(*session_) : std::nullopt;
    rankingRequests_[metric] = token;
    setRankingBoard(metric, loadingBoard());

    std::exception_ptr failure;
    try {
        auto call = [api = api_, metric, session, stop = lifetimeStopToken()] {
            return api->rankingSnapshot(metric, session ? &*session : nullptr, stop);
        };
        auto snapshot = co_await run(networkPool_, std::move(call));
        if (!self)
            co_return;
        const auto current = rankingRequests_.find(metric);
        if (current == rankingRequests_.end() || current->second != token || generation_ != generation)
            co_return;
        RankingBoardState board;
        board.rows = std::move(snapshot.rows);
        board.updatedAt = environment_.clock();
        board.note = std::move(snapshot.note);
        board.myRank = snapshot.myRank;
        setRankingBoard(metric, std::move(board));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const auto current = rankingRequests_.find(metric);
    if (current == rankingRequests_.end() || current->second != token || generation_ != generation)
        co_return;
    if (isCancellation(failure)) {
        setRankingBoard(metric, RankingBoardState{});
        co_return;
    }
    RankingBoardState board;
    board.error = errorText(failure).toStdString();
    setRankingBoard(metric, std::move(board));
    if (metric.authenticatedRequest())
        handleError(failure);
}

QCoro::Task<> LauncherModel::refreshRankings(bool force)
{
    std::vector<QCoro::Task<>> loads;
    loads.reserve(refreshedBoards().size());
    for (const RankingMetric metric : refreshedBoards())
        loads.push_back(loadRanking(metric, force));
    for (auto& load : loads)
        co_await std::move(load);
}

// ---------------------------------------------------------------------------------------
// Display values

QString LauncherModel::accountTaskID() const
{
    if (!session_)
        return QStringLiteral("signed-out");
    return generation_.toString(QUuid::WithoutBraces).toUpper();
}

fs::path LauncherModel::installRoot() const
{
    return LauncherKit::PackageInstaller::gameRoot(gamesDirectory_, config_->packagePlatform);
}

fs::path LauncherModel::downloadCacheDirectory() const
{
    return environment_.folders->downloads();
}

bool LauncherModel::updateAvailable() const
{
    if (!installed_ || !release_)
        return false;
    return installed_->version != release_->version || installed_->packageHash != release_->sha256;
}

QString LauncherModel::primaryActionTitle() const
{
    if (gameRunning_)
        return QStringLiteral("游戏运行中");
    switch (activity_) {
    case GameActivity::authorizing:
        return QStringLiteral("正在验证授权…");
    case GameActivity::downloading:
        return QStringLiteral("正在下载…");
    case GameActivity::paused:
        return QStringLiteral("继续下载");
    case GameActivity::installing:
        return QStringLiteral("正在安装…");
    case GameActivity::verifying:
        return QStringLiteral("正在校验…");
    case GameActivity::launching:
        return QStringLiteral("正在启动…");
    case GameActivity::idle:
        break;
    }
    if (!session_)
        return QStringLiteral("登录并下载");
    if (!installed_)
        return QStringLiteral("下载并安装");
    if (updateAvailable())
        return QStringLiteral("更新至 ") + qs(release_->version);
    return QStringLiteral("启动游戏");
}

QString LauncherModel::figure(const QString& key, int digits) const
{
    if (!session_ || summaryError_)
        return dash;
    const std::string name = key.toStdString();
    if (name == "loanOutstanding")
        return qs(LauncherKit::PlayerStorage(summary_).loan);
    std::optional<LauncherKit::JSONValue> value;
    if (const auto found = summary_.find(name); found != summary_.end())
        value = found->second;
    if (auto amount = LauncherKit::GameFigures::amount(value, false))
        return qs(*amount);
    return qs(LauncherKit::RankingRow::format(LauncherKit::Dictionary::text(summary_, name), digits));
}

QString LauncherModel::cloudProgressStatus() const
{
    if (!session_)
        return QStringLiteral("未登录");
    if (summaryError_)
        return QStringLiteral("暂不可用");
    if (summary_.empty())
        return QStringLiteral("待同步");
    return qs(LauncherKit::PlayerStorage(summary_).layout);
}

QString LauncherModel::launcherVersion() const
{
    return qs(environment_.launcherVersion);
}

// ---------------------------------------------------------------------------------------
// Pages

QString LauncherModel::pageTitle(LauncherPage page)
{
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
    page_ = page;
    emit pageChanged();
}

void LauncherModel::setSession(std::optional<LauncherKit::UserSession> session)
{
    session_ = session ? std::make_shared<const LauncherKit::UserSession>(std::move(*session)) : nullptr;
    emit sessionChanged();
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
    dashboardError_ = std::move(text);
    emit dashboardErrorChanged();
}

void LauncherModel::setRankingMetric(RankingMetric metric)
{
    rankingMetric_ = metric;
    emit rankingMetricChanged();
}

void LauncherModel::setAccountBusy(bool busy)
{
    accountBusy_ = busy;
    emit accountBusyChanged();
}

void LauncherModel::setSummaryError(std::optional<QString> text)
{
    summaryError_ = std::move(text);
    emit summaryErrorChanged();
    announceDerived();
}

void LauncherModel::setReleaseError(std::optional<QString> text)
{
    releaseError_ = std::move(text);
    emit releaseErrorChanged();
}

void LauncherModel::setVersionsError(std::optional<QString> text)
{
    versionsError_ = std::move(text);
    emit versionsErrorChanged();
}

void LauncherModel::setCatalogError(std::optional<QString> text)
{
    catalogError_ = std::move(text);
    emit catalogErrorChanged();
}

void LauncherModel::setRefreshBusy(bool busy)
{
    refreshBusy_ = busy;
    emit refreshBusyChanged();
}

void LauncherModel::setShowLogin(bool value)
{
    showLogin_ = value;
    emit showLoginChanged();
}

void LauncherModel::setLoginBusy(bool busy)
{
    loginBusy_ = busy;
    emit loginBusyChanged();
}

void LauncherModel::setLoginError(std::optional<QString> text)
{
    loginError_ = std::move(text);
    emit loginErrorChanged();
}

void LauncherModel::setLoginConflict(bool value)
{
    loginConflict_ = value;
    emit loginConflictChanged();
}

void LauncherModel::setActivity(GameActivity activity)
{
    activity_ = activity;
    emit activityChanged();
    announceDerived();
}

void LauncherModel::setStatus(const QString& status)
{
    status_ = status;
    emit statusChanged();
}

void LauncherModel::setProgress(double progress)
{
    progress_ = progress;
    emit progressChanged();
}

void LauncherModel::setDownloadDetail(const QString& detail)
{
    downloadDetail_ = detail;
    emit downloadDetailChanged();
}

void LauncherModel::setNotice(std::optional<QString> text)
{
    notice_ = std::move(text);
    emit noticeChanged();
}

void LauncherModel::setGameRunning(bool running)
{
    gameRunning_ = running;
    emit gameRunningChanged();
    announceDerived();
}

void LauncherModel::setGamesDirectory(fs::path directory)
{
    gamesDirectory_ = std::move(directory);
    emit gamesDirectoryChanged();
    emit installRootChanged();
}

void LauncherModel::setRankingBoard(RankingMetric metric, RankingBoardState state)
{
    rankingBoards_[metric] = std::move(state);
    emit rankingBoardChanged(qs(metric.rawValue()));
    emit rankingBoardsChanged();
}

void LauncherModel::clearRankingBoards()
{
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
    generation_ = QUuid::createUuid();
    // The callers set the session next, which announces the new account task identifier once.
}

void LauncherModel::announceDerived()
{
    const QString taskID = accountTaskID();
    if (taskID != lastAccountTaskID_) {
        lastAccountTaskID_ = taskID;
        emit accountTaskIDChanged();
    }
    emit updateAvailableChanged();
    emit primaryActionTitleChanged();
    emit cloudProgressStatusChanged();
}

// ---------------------------------------------------------------------------------------
// QML

QVariant LauncherModel::sessionValue() const
{
    if (!session_)
        return nullVariant();
    const auto& session = *session_;
    // The token stays in C++: QML never needs it.
    return QVariantMap{
        {QStringLiteral("userID"), QString::number(session.userID)},
        {QStringLiteral("username"), qs(session.username)},
        {QStringLiteral("displayName"), qs(session.displayName)},
        {QStringLiteral("name"), qs(session.name())},
        {QStringLiteral("email"), qs(session.email)},
        {QStringLiteral("balance"), qs(session.balance)},
        {QStringLiteral("logo"), qs(session.logo)},
        {QStringLiteral("avatarURL"), qs(session.avatarURL)},
        {QStringLiteral("expires"), qs(session.expires)},
        {QStringLiteral("deviceLimit"), static_cast<qlonglong>(session.deviceLimit)},
        {QStringLiteral("boundDevices"), static_cast<qlonglong>(session.boundDevices)},
        {QStringLiteral("usageCount"), static_cast<qlonglong>(session.usageCount)},
    };
}

QVariant LauncherModel::catalogValue() const
{
    if (!catalog_)
        return nullVariant();
    return QVariantMap{
        {QStringLiteral("appID"), qs(catalog_->appID)},
        {QStringLiteral("version"), qs(catalog_->version)},
        {QStringLiteral("description"), qs(catalog_->description)},
        {QStringLiteral("notes"), qs(catalog_->notes)},
        {QStringLiteral("enabled"), catalog_->enabled},
    };
}

QVariant LauncherModel::releaseValue() const
{
    if (!release_)
        return nullVariant();
    return QVariantMap{
        {QStringLiteral("releaseID"), QString::number(release_->releaseID)},
        {QStringLiteral("channel"), qs(release_->channel)},
        {QStringLiteral("version"), qs(release_->version)},
        {QStringLiteral("packageURL"), qs(release_->packageURL.text())},
        {QStringLiteral("sha256"), qs(release_->sha256)},
        {QStringLiteral("size"), static_cast<qlonglong>(release_->size)},
        {QStringLiteral("notes"), qs(release_->notes)},
        {QStringLiteral("hasContent"), release_->content.has_value()},
    };
}

QVariant LauncherModel::installedValue() const
{
    if (!installed_)
        return nullVariant();
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(installed_->installedAt.time_since_epoch()).count();
    return QVariantMap{
        {QStringLiteral("version"), qs(installed_->version)},
        {QStringLiteral("platform"), qs(LauncherKit::rawValue(installed_->platform))},
        {QStringLiteral("packageHash"), qs(installed_->packageHash)},
        {QStringLiteral("installedAt"), QDateTime::fromMSecsSinceEpoch(milliseconds)},
        {QStringLiteral("fileCount"), static_cast<qlonglong>(installed_->files.size())},
    };
}

QVariantList LauncherModel::versionsValue() const
{
    QVariantList list;
    for (const auto& record : versions_) {
        list.append(QVariantMap{
            {QStringLiteral("id"), qs(record.id())},
            {QStringLiteral("version"), qs(record.version)},
            {QStringLiteral("title"), qs(record.title)},
            {QStringLiteral("time"), qs(record.time)},
            {QStringLiteral("notes"), qs(record.notes)},
        });
    }
    return list;
}

QVariantMap LauncherModel::summaryValue() const { return toVariantMap(summary_); }
QVariantMap LauncherModel::dashboardValue() const { return toVariantMap(dashboard_); }
QVariant LauncherModel::dashboardErrorValue() const { return optionalText(dashboardError_); }
QString LauncherModel::rankingMetricValue() const { return qs(rankingMetric_.rawValue()); }

void LauncherModel::setRankingMetricValue(const QString& rawValue)
{
    if (auto metric = RankingMetric::fromRawValue(rawValue.toStdString()))
        setRankingMetric(*metric);
}

QVariant LauncherModel::summaryErrorValue() const { return optionalText(summaryError_); }
QVariant LauncherModel::releaseErrorValue() const { return optionalText(releaseError_); }
QVariant LauncherModel::versionsErrorValue() const { return optionalText(versionsError_); }
QVariant LauncherModel::catalogErrorValue() const { return optionalText(catalogError_); }
QVariant LauncherModel::loginErrorValue() const { return optionalText(loginError_); }
void LauncherModel::setLoginErrorValue(const QVariant& value) { setLoginError(optionalTextFrom(value)); }
QVariant LauncherModel::noticeValue() const { return optionalText(notice_); }
void LauncherModel::setNoticeValue(const QVariant& value) { setNotice(optionalTextFrom(value)); }
QString LauncherModel::gamesDirectoryValue() const { return QString::fromStdString(gamesDirectory_.string()); }
QVariant LauncherModel::configurationErrorValue() const { return optionalText(configurationError_); }
QString LauncherModel::installRootValue() const { return QString::fromStdString(installRoot().string()); }

QVariantMap LauncherModel::rankingBoardValue(const QString& metricName) const
{
    const auto metric = RankingMetric::fromRawValue(metricName.toStdString());
    const RankingBoardState board = metric ? rankingBoard(*metric) : RankingBoardState{};
    QVariantList rows;
    for (const auto& row : board.rows) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), static_cast<qlonglong>(row.id)},
            {QStringLiteral("userID"), qs(row.userID)},
            {QStringLiteral("name"), qs(row.name)},
            {QStringLiteral("level"), static_cast<qlonglong>(row.level)},
            {QStringLiteral("value"), qs(row.value)},
            {QStringLiteral("title"), qs(row.title)},
            {QStringLiteral("detail"), qs(row.detail)},
            {QStringLiteral("secondaryValue"), qs(row.secondaryValue)},
            {QStringLiteral("isCurrentPlayer"), row.isCurrentPlayer},
            {QStringLiteral("earnedVouchers"), qs(row.earnedVouchers)},
        });
    }
    QVariant updatedAt = nullVariant();
    if (board.updatedAt) {
        updatedAt = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(board.updatedAt->time_since_epoch()).count());
    }
    return QVariantMap{
        {QStringLiteral("rows"), rows},
        {QStringLiteral("loading"), board.loading},
        {QStringLiteral("error"), board.error ? QVariant(QString::fromStdString(*board.error)) : nullVariant()},
        {QStringLiteral("updatedAt"), updatedAt},
        {QStringLiteral("note"), QString::fromStdString(board.note)},
        {QStringLiteral("myRank"), board.myRank ? QVariant(static_cast<qlonglong>(*board.myRank)) : nullVariant()},
    };
}

void LauncherModel::requestStart() { start(); }
void LauncherModel::requestRefresh() { refresh(); }
void LauncherModel::requestRefreshAccount() { refreshAccount(); }
void LauncherModel::requestRefreshVersions() { refreshVersions(); }
void LauncherModel::requestRefreshDashboard() { refreshDashboard(); }

void LauncherModel::requestSubmitLogin(const QString& username, const QString& password, bool remember, bool takeover)
{
    submitLogin(username, password, remember, takeover);
}

void LauncherModel::requestSignOut() { signOut(); }

void LauncherModel::requestLoadRanking(const QString& metric, bool force)
{
    if (auto value = RankingMetric::fromRawValue(metric.toStdString()))
        loadRanking(*value, force);
}

void LauncherModel::requestRefreshRankings(bool force) { refreshRankings(force); }

} // namespace Corvane
