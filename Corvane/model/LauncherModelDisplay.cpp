/*
 * Derives display values for the launcher model and exposes its state to QML. The text getters
 * build the primary button title, summary figures and cloud-progress line from session_,
 * activity_, installed_, release_ and summary_. The *Value methods repack optional structures into
 * QVariantMap or QVariantList and return nullVariant() where a structure is absent. The request*
 * methods are plain invokable entry points that start the model's coroutines without awaiting
 * them. Metric names arriving from QML as strings are parsed with RankingMetric::fromRawValue, and
 * unknown names are dropped.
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
// Display values

QString LauncherModel::accountTaskID() const
{
    // Signed in, the ID is the current generation UUID, uppercased and without braces, so it
    // changes with every renewGeneration, that is, with each sign-in and sign-out.
    if (!session_)
        return QStringLiteral("signed-out");
    return generation_.toString(QUuid::WithoutBraces).toUpper();
}

fs::path LauncherModel::installRoot() const
{
    // Depends on gamesDirectory_, so choosing another install location moves the root.
    return LauncherKit::PackageInstaller::gameRoot(gamesDirectory_, config_->packagePlatform);
}

fs::path LauncherModel::downloadCacheDirectory() const
{
    return environment_.folders->downloads();
}

bool LauncherModel::updateAvailable() const
{
    // Without both an installed receipt and a fetched release there is never an update.
    if (!installed_ || !release_)
        return false;
    // Either a version or a package-hash difference counts, so a package republished under the
    // same version is still offered as an update.
    return installed_->version != release_->version || installed_->packageHash != release_->sha256;
}

QString LauncherModel::primaryActionTitle() const
{
    // A running game outranks every activity in the title.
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
    // Only an idle model falls through to the session and install checks below.
    case GameActivity::idle:
        break;
    }
    // Until the remembered session is read, the press would neither sign in nor play.
    if (!session_ && sessionRestoring_)
        return QStringLiteral("正在恢复登录…");
    if (!session_)
        return QStringLiteral("登录并下载");
    if (!installed_)
        return QStringLiteral("下载并安装");
    // For example, installed 1.2 with release 1.3 gives the update title followed by "1.3".
    if (updateAvailable())
        return QStringLiteral("更新至 ") + qs(release_->version);
    return QStringLiteral("启动游戏");
}

QString LauncherModel::figure(const QString& key, int digits) const
{
    // Signed out or with a failed summary, every figure shows the dash placeholder.
    if (!session_ || summaryError_)
        return dash;
    const std::string name = key.toStdString();
    // This key is not read from a summary entry but from the loan field of PlayerStorage.
    if (name == "loanOutstanding")
        return qs(LauncherKit::PlayerStorage(summary_).loan);
    std::optional<LauncherKit::JSONValue> value;
    if (const auto found = summary_.find(name); found != summary_.end())
        value = found->second;
    // A value that GameFigures recognises as an amount wins; otherwise the entry's text is
    // formatted with the requested digits.
    if (auto amount = LauncherKit::GameFigures::amount(value, false))
        return qs(*amount);
    return qs(LauncherKit::RankingRow::format(LauncherKit::Dictionary::text(summary_, name), digits));
}

QString LauncherModel::cloudProgressStatus() const
{
    // Checked in order: signed out, summary failed, summary not yet loaded; only then is the
    // storage layout shown.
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
// QML

QVariant LauncherModel::sessionValue() const
{
    // Signed out, QML receives null rather than an empty map.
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
    // The release ID becomes a string, and content is exposed only as a present/absent flag.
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
    // The install time is carried as milliseconds since its clock's epoch, which is what
    // QDateTime::fromMSecsSinceEpoch expects.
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

// One map per version record, in the order versions_ holds them; no versions gives an empty list.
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

// An unrecognised raw value leaves the current metric unchanged, with no error.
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
// QML writes go through optionalTextFrom, so the same setter that C++ uses handles them.
void LauncherModel::setLoginErrorValue(const QVariant& value) { setLoginError(optionalTextFrom(value)); }
QVariant LauncherModel::noticeValue() const { return optionalText(notice_); }
void LauncherModel::setNoticeValue(const QVariant& value) { setNotice(optionalTextFrom(value)); }
QString LauncherModel::gamesDirectoryValue() const { return QString::fromStdString(gamesDirectory_.string()); }
QVariant LauncherModel::configurationErrorValue() const { return optionalText(configurationError_); }
QString LauncherModel::installRootValue() const { return QString::fromStdString(installRoot().string()); }

QVariantMap LauncherModel::rankingBoardValue(const QString& metricName) const
{
    // An unknown metric name yields a default, empty board instead of failing.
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
    // Stays null until the board has been updated at least once.
    QVariant updatedAt = nullVariant();
    if (board.updatedAt) {
        updatedAt = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(board.updatedAt->time_since_epoch()).count());
    }
    // The error and myRank entries are null when absent, so QML can tell "no rank" from rank 0.
    return QVariantMap{
        {QStringLiteral("rows"), rows},
        {QStringLiteral("loading"), board.loading},
        {QStringLiteral("error"), board.error ? QVariant(QString::fromStdString(*board.error)) : nullVariant()},
        {QStringLiteral("updatedAt"), updatedAt},
        {QStringLiteral("note"), QString::fromStdString(board.note)},
        {QStringLiteral("myRank"), board.myRank ? QVariant(static_cast<qlonglong>(*board.myRank)) : nullVariant()},
    };
}

// These wrappers discard the returned tasks; each coroutine runs on its own.
void LauncherModel::requestStart() { start(); }
void LauncherModel::requestRefresh() { refresh(); }
void LauncherModel::requestRefreshAccount() { refreshAccount(); }
void LauncherModel::requestRefreshVersions() { refreshVersions(); }
void LauncherModel::requestRefreshDashboard() { refreshDashboard(); }

void LauncherModel::requestSubmitLogin(const QString& username, const QString& password, bool remember, bool takeover)
{
    // Trimming, the busy check and empty-field validation all happen inside submitLogin.
    submitLogin(username, password, remember, takeover);
}

void LauncherModel::requestSignOut() { signOut(); }

// An unknown metric name is ignored and nothing loads.
void LauncherModel::requestLoadRanking(const QString& metric, bool force)
{
    if (auto value = RankingMetric::fromRawValue(metric.toStdString()))
        loadRanking(*value, force);
}

void LauncherModel::requestRefreshRankings(bool force) { refreshRankings(force); }

} // namespace Corvane
