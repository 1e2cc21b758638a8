/*
 * Feeds the player center page: a profile card read from the model's session, a set of figures
 * read from the model's summary, and three sheet flags. Nothing is cached here: each getter asks
 * model() again and falls back to a dash or an empty text without a model, so the view stays
 * current only because the constructor relays the model's summary, summary error, account busy and
 * session signals as figuresChanged and profileChanged. Loading is handed to the model's
 * refreshAccount, wrapped in the page's busy flag on the keyed load path. The static text helpers
 * take a summary object, so they work without a model.
 */
#include "PlayerCenterViewModel.h"

#include <QUrl>

#include <LauncherKit/GameFigures.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/Ranking.h>
#include <LauncherKit/RankingMetric.h>

#include "UrlOpener.h"

using Corvane::LauncherModel;
using LauncherKit::Dictionary::object;
using LauncherKit::Dictionary::text;
using LauncherKit::JSONObject;

namespace {

QString qs(std::string_view value)
{
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// Shown wherever a figure has no model or no data.
const QString dash = QStringLiteral("—");

// Most game figures live under the summary's profile object; missionsText is the exception and
// reads the summary itself.
JSONObject profileOf(const JSONObject& summary)
{
    return object(summary, "profile");
}

} // namespace

PlayerCenterViewModel::PlayerCenterViewModel(QObject* parent) : PageViewModel(parent)
{
    // Four model signals feed figuresChanged; sessionChanged also feeds profileChanged, so a
    // sign-in or sign-out re-reads both the card and the figures.
    for (auto signal : {&LauncherModel::summaryChanged, &LauncherModel::summaryErrorChanged,
                        &LauncherModel::accountBusyChanged, &LauncherModel::sessionChanged})
        followModel(signal, this, &PlayerCenterViewModel::figuresChanged);
    followModel(&LauncherModel::sessionChanged, this, &PlayerCenterViewModel::profileChanged);
    // A model swap changes every source at once, so both groups are announced together.
    connect(this, &PageViewModel::modelChanged, this, [this] {
        emit profileChanged();
        emit figuresChanged();
    });
}

// --- Sheets ----------------------------------------------------------------------------------

void PlayerCenterViewModel::setShowMaps(bool value)
{
    // Emits only on a real change, and likewise in the other two sheet setters.
    if (showMaps_ != value) {
        showMaps_ = value;
        emit showMapsChanged();
    }
}

void PlayerCenterViewModel::setShowLedger(bool value)
{
    if (showLedger_ != value) {
        showLedger_ = value;
        emit showLedgerChanged();
    }
}

void PlayerCenterViewModel::setShowAchievements(bool value)
{
    if (showAchievements_ != value) {
        showAchievements_ = value;
        emit showAchievementsChanged();
    }
}

void PlayerCenterViewModel::accountChanged()
{
    // No sheet may keep showing the previous account's data.
    setShowMaps(false);
    setShowAchievements(false);
    setShowLedger(false);
}

// --- Task and actions ------------------------------------------------------------------------

QCoro::Task<> PlayerCenterViewModel::load(std::stop_token)
{
    // The page's busy flag keeps a key change that arrives while the previous account's refresh
    // still runs from being lost: the model would return at once while it is busy, so the new
    // account's refresh is run again once that one has ended.
    if (!beginBusy(true))
        co_return;
    // The model's refreshAccount is awaited inside the busy window, so endBusy comes only once it
    // has finished.
    co_await refreshAccount();
    endBusy();
}

QCoro::Task<> PlayerCenterViewModel::refreshAccount()
{
    // With no model the task ends without asking for anything.
    QPointer<LauncherModel> launcher(model());
    if (!launcher)
        co_return;
    QCoro::Task<> refresh = launcher->refreshAccount();
    co_await std::move(refresh);
}

void PlayerCenterViewModel::refreshProfile()
{
    // The refresh button calls refreshAccount directly rather than through load, so it does not
    // take beginBusy(true).
    startTask([this]() -> QCoro::Task<> { return refreshAccount(); });
}

void PlayerCenterViewModel::showRanking(const QString& metric)
{
    LauncherModel* launcher = model();
    // An unknown metric name gives no board, and the call then does nothing; a missing model does
    // the same.
    const auto board = LauncherKit::RankingMetric::fromRawValue(metric.toStdString());
    if (!launcher || !board)
        return;
    // The metric is set first, then the page is switched to the rankings.
    launcher->setRankingMetric(*board);
    launcher->setPage(LauncherModel::LauncherPage::rankings);
}

void PlayerCenterViewModel::openAccountPage()
{
    // Opens the account page URL from the launcher configuration, converted from UTF-8.
    UrlOpener::open(QUrl(qs(LauncherKit::LauncherConfiguration::account().text())));
}

// --- Profile card ----------------------------------------------------------------------------

bool PlayerCenterViewModel::signedIn() const
{
    return model() && model()->signedIn();
}

QString PlayerCenterViewModel::name() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    return session ? qs(session->name()) : QString();
}

QString PlayerCenterViewModel::username() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    return session ? qs(session->username) : QString();
}

QString PlayerCenterViewModel::email() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    return session ? qs(session->email) : QString();
}

QString PlayerCenterViewModel::avatarURL() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    return session ? qs(session->avatarURL) : QString();
}

QString PlayerCenterViewModel::userIDText() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    return session ? QString::number(session->userID) : QString();
}

QString PlayerCenterViewModel::devicesText() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    // Example: 2 bound devices with a limit of 3 gives 2 / 3; signed out gives an empty text.
    return session ? QString::number(session->boundDevices) + QStringLiteral(" / ") + QString::number(session->deviceLimit)
                   : QString();
}

bool PlayerCenterViewModel::refreshEnabled() const
{
    // Disabled while signed out and while the model's account work is running.
    return model() && model()->signedIn() && !model()->accountBusy();
}

// --- Figures ---------------------------------------------------------------------------------

PlayerCenterViewModel::Content PlayerCenterViewModel::content() const
{
    // Without a model the page shows the syncing state, not an error.
    if (!model())
        return Syncing;
    // A summary error takes precedence over any summary still held; an empty summary means nothing
    // has arrived yet, so Syncing.
    if (model()->summaryError())
        return Unavailable;
    return model()->summary().empty() ? Syncing : Figures;
}

QString PlayerCenterViewModel::summaryErrorText() const
{
    return model() ? model()->summaryError().value_or(QString()) : QString();
}

QString PlayerCenterViewModel::goldBalance() const
{
    return model() ? model()->figure(QStringLiteral("goldBalance"), 2) : dash;
}

QString PlayerCenterViewModel::earnedVoucherBalance() const
{
    return model() ? model()->figure(QStringLiteral("earnedVoucherBalance"), 6) : dash;
}

QString PlayerCenterViewModel::nexoVoucherBalance() const
{
    return model() ? model()->figure(QStringLiteral("nexoVoucherBalance"), 2) : dash;
}

QString PlayerCenterViewModel::loanOutstanding() const
{
    return model() ? model()->figure(QStringLiteral("loanOutstanding"), 6) : dash;
}

QVariantList PlayerCenterViewModel::taxTiles() const
{
    // The static empty object gives the reference something to bind to without a model; each tax
    // then computes its value from it.
    static const JSONObject none;
    const JSONObject& summary = model() ? model()->summary() : none;
    QVariantList tiles;
    // One tile per PlayerTax case, in allCases order; help joins title and value with two spaces,
    // so a title T with value 5 gives "T  5".
    for (const LauncherKit::PlayerTax tax : LauncherKit::PlayerTax::allCases()) {
        const QString title = qs(tax.title());
        const QString value = qs(tax.value(summary));
        tiles.append(QVariantMap{
            {QStringLiteral("title"), title},
            {QStringLiteral("value"), value},
            {QStringLiteral("caption"), qs(tax.caption())},
            {QStringLiteral("help"), title + QStringLiteral("  ") + value},
        });
    }
    return tiles;
}

QString PlayerCenterViewModel::cloudStatus() const
{
    return model() ? model()->cloudProgressStatus() : QStringLiteral("未登录");
}

bool PlayerCenterViewModel::layoutSaved() const
{
    // Compares against the model's exact status text, so any other status, including 未登录 without a
    // model, reads as not saved.
    return cloudStatus() == QStringLiteral("布局已保存");
}

QString PlayerCenterViewModel::nuclearLevelText() const
{
    return model() ? nuclearLevelText(model()->summary()) : dash;
}

QString PlayerCenterViewModel::gameDateText() const
{
    return model() ? gameDateText(model()->summary()) : dash;
}

QString PlayerCenterViewModel::playerDataText() const
{
    static const JSONObject none;
    // Without a model PlayerStorage reads an empty summary instead of a dash.
    return qs(LauncherKit::PlayerStorage(model() ? model()->summary() : none).player);
}

QString PlayerCenterViewModel::missionsText() const
{
    return model() ? missionsText(model()->summary()) : dash;
}

QString PlayerCenterViewModel::playHoursText() const
{
    // The unit is appended to the dash too, so the line has the same shape with or without data.
    return model() ? playHoursText(model()->summary()) : dash + QStringLiteral(" 小时");
}

QString PlayerCenterViewModel::closingNote() const
{
    // Without a model an empty summary is passed, which selects the no-profile note.
    return closingNote(model() ? model()->summary() : JSONObject());
}

QString PlayerCenterViewModel::pendingRewardText() const
{
    // The 电网券 unit follows both the figure and the dash.
    return (model() ? model()->figure(QStringLiteral("earnedVoucherPending"), 6) : dash) + QStringLiteral(" 电网券");
}

QString PlayerCenterViewModel::lifetimeRevenueText() const
{
    return model() ? lifetimeRevenueText(model()->summary()) : dash;
}

QString PlayerCenterViewModel::nuclearLevelText(const JSONObject& summary)
{
    const std::string level = text(profileOf(summary), {"nuclearLevel", "nuclear_level"});
    // Example: a level of 7 gives Lv.7, an empty level the dash; both the camel-case and the
    // snake-case key are passed.
    return level.empty() ? dash : QStringLiteral("Lv.") + qs(level);
}

QString PlayerCenterViewModel::gameDateText(const JSONObject& summary)
{
    const JSONObject profile = profileOf(summary);
    const std::string year = text(profile, {"gameYear", "game_year"});
    const std::string month = text(profile, {"gameMonth", "game_month"});
    const std::string day = text(profile, {"gameDay", "game_day"});
    // All three parts must be non-empty, otherwise the whole date is the dash; year 12, month 3,
    // day 8 gives 12 / 3 / 8.
    if (year.empty() || month.empty() || day.empty())
        return dash;
    return qs(year) + QStringLiteral(" / ") + qs(month) + QStringLiteral(" / ") + qs(day);
}

QString PlayerCenterViewModel::missionsText(const JSONObject& summary)
{
    // Only the key's presence is tested; a present key's text gets the 关 suffix, so 15 gives 15 关.
    if (summary.find("completedMissions") == summary.end())
        return dash;
    return qs(text(summary, "completedMissions")) + QStringLiteral(" 关");
}

QString PlayerCenterViewModel::playHoursText(const JSONObject& summary)
{
    const std::string hours = text(profileOf(summary), {"totalElapsedGameHours", "total_elapsed_game_hours"});
    // Unlike nuclearLevelText there is no dash check here; the hours text goes to
    // RankingRow::format as it is.
    return qs(LauncherKit::RankingRow::format(hours, 1)) + QStringLiteral(" 小时");
}

QString PlayerCenterViewModel::lifetimeRevenueText(const JSONObject& summary)
{
    const std::string revenue = text(profileOf(summary), {"totalLifetimeRevenue", "total_lifetime_revenue"});
    // As with the hours, the revenue text goes straight to RankingRow::format with no dash check.
    return qs(LauncherKit::RankingRow::format(revenue, 2));
}

QString PlayerCenterViewModel::closingNote(const JSONObject& summary)
{
    // Chooses between the two fixed notes only on whether the profile object is empty.
    return profileOf(summary).empty() ? QStringLiteral("尚无游戏档案，开始游戏后将在这里显示进度。")
                                      : QStringLiteral("云端进度与同一账号关联，进入游戏后继续经营。");
}
