/*
 * Backs the game center page: the hero card with its primary action, the options bar, download
 * progress, the release card and the player card. Each value is derived from the LauncherModel on
 * every read. The constructor funnels many model signals, plus modelChanged, into one
 * stateChanged, so every derived value can be re-read from a single notification. Actions check
 * their own enabled rule again before calling the model. The longer refreshes run through
 * startTask as coroutines that hold the model in a QPointer across each co_await. The width
 * helpers are plain formulas for the page's two-column layout.
 */
#include "GameCenterViewModel.h"

#include <algorithm>
#include <cmath>

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/RankingMetric.h>

#include "UrlOpener.h"
#include "model/LauncherModelGameText.h"

using Corvane::LauncherModel;
using Activity = LauncherModel::GameActivity;

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Leading and trailing Unicode space separators and horizontal tabs; nothing else counts.
bool isLineSpace(QChar c)
{
    // Separator_Space covers the ordinary space as well as the no-break and ideographic spaces.
    // Line breaks never reach here, because releaseNotesExcerpt has already split on them.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// For example "\t  Fixes crash  " becomes "Fixes crash": spaces inside the line are kept.
QString trimLine(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isLineSpace(line.at(begin)))
        ++begin;
    while (end > begin && isLineSpace(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

// Fields named where a figure is written, so the symbol names can be found in the source.
struct Figure {
    const char* title;
    const char* key;
    int digits;
    const char* tone;
    const char* symbol;
};

// The four figures appear in this order. digits goes to the model's figure call: two for the
// balances, six for the loan.
constexpr Figure playerFigures[] = {
    {.title = "金币余额", .key = "goldBalance", .digits = 2, .tone = "warning", .symbol = "circle.hexagongrid"},
    {.title = "收益电网券", .key = "earnedVoucherBalance", .digits = 2, .tone = "accent", .symbol = "ticket"},
    {.title = "Nexo 学习券", .key = "nexoVoucherBalance", .digits = 2, .tone = "info", .symbol = "graduationcap"},
    {.title = "银行未还本金", .key = "loanOutstanding", .digits = 6, .tone = "warning", .symbol = "building.columns"},
};

} // namespace

GameCenterViewModel::GameCenterViewModel(QObject* parent) : PageViewModel(parent)
{
    // followModel ties each listed LauncherModel signal to stateChanged, so a change to any of
    // them re-announces the page's derived state.
    for (auto signal : {&LauncherModel::sessionChanged, &LauncherModel::catalogChanged,
                        &LauncherModel::releaseChanged, &LauncherModel::installedChanged,
                        &LauncherModel::summaryChanged, &LauncherModel::summaryErrorChanged,
                        &LauncherModel::accountBusyChanged, &LauncherModel::releaseErrorChanged,
                        &LauncherModel::catalogErrorChanged, &LauncherModel::refreshBusyChanged,
                        &LauncherModel::activityChanged, &LauncherModel::statusChanged,
                        &LauncherModel::progressChanged, &LauncherModel::downloadDetailChanged,
                        &LauncherModel::gameRunningChanged, &LauncherModel::updateAvailableChanged,
                        &LauncherModel::primaryActionTitleChanged, &LauncherModel::sessionRestoringChanged,
                        &LauncherModel::cloudProgressStatusChanged})
        followModel(signal, this, &GameCenterViewModel::stateChanged);
    // A model swap changes every derived value too.
    connect(this, &PageViewModel::modelChanged, this, &GameCenterViewModel::stateChanged);
}

QCoro::Task<> GameCenterViewModel::load(std::stop_token stop)
{
    LauncherModel* source = model();
    // Nothing starts when current(stop) fails or no model is set.
    if (!current(stop) || !source)
        co_return;
    // The model's operation runs on whatever happens to the page; only its start is keyed.
    QCoro::Task<> refresh = source->refreshRankings(false);
    co_await std::move(refresh);
}

// ---- Layout --------------------------------------------------------------------------------

double GameCenterViewModel::playerCardWidthFor(double contentWidth)
{
    // The width is 29% of the content, clamped to 280–320: 1000 gives 290, 800 gives 232 raised to
    // 280, and 1200 gives 348 lowered to 320.
    return std::min(std::max(contentWidth * 0.29, 280.0), 320.0);
}

double GameCenterViewModel::heroWidthFor(double contentWidth)
{
    // 16 is the gap between the two columns. For a width of 1000 this gives 1000 − 290 − 16 = 694.
    return contentWidth - playerCardWidthFor(contentWidth) - 16;
}

bool GameCenterViewModel::compactCommunityFor(double contentWidth)
{
    // 1000 gives a hero of 694 and stays wide. 960 gives 960 − 280 − 16 = 664, which is below 680,
    // so that layout is compact.
    return heroWidthFor(contentWidth) < 680;
}

void GameCenterViewModel::setContentWidth(double width)
{
    // Widths are compared exactly; the same value emits nothing.
    if (contentWidth_ == width)
        return;
    contentWidth_ = width;
    emit contentWidthChanged();
}

void GameCenterViewModel::setConfirmReinstall(bool shown)
{
    if (confirmReinstall_ == shown)
        return;
    confirmReinstall_ = shown;
    emit confirmReinstallChanged();
}

// ---- Hero card -------------------------------------------------------------------------------

bool GameCenterViewModel::operationBusy() const
{
    const LauncherModel* source = model();
    if (!source)
        return false;
    const Activity activity = source->activity();
    // A paused activity counts as not busy, so the controls that require no busy operation can be
    // used while a download is paused.
    return activity != Activity::idle && activity != Activity::paused;
}

bool GameCenterViewModel::signedIn() const
{
    return model() && model()->signedIn();
}

bool GameCenterViewModel::maintenance() const
{
    if (!model())
        return false;
    const auto catalog = model()->catalog();
    // With no catalog yet, the page does not show maintenance.
    return catalog && !catalog->enabled;
}

QString GameCenterViewModel::primaryTitle() const
{
    return model() ? model()->primaryActionTitle() : QString();
}

QString GameCenterViewModel::primarySymbol() const
{
    // The symbol follows what the press would do with the files, never the running activity.
    if (!model() || !model()->installed() || model()->updateAvailable())
        return QStringLiteral("arrow.down.to.line");
    return QStringLiteral("play.fill");
}

bool GameCenterViewModel::primaryEnabled() const
{
    // The button is disabled during any busy activity, while the game runs, while the session is
    // being restored, or during maintenance.
    if (!model() || operationBusy() || model()->gameRunning() || model()->sessionRestoring())
        return false;
    return !maintenance();
}

bool GameCenterViewModel::gameRunning() const
{
    return model() && model()->gameRunning();
}

QString GameCenterViewModel::installedText() const
{
    // A running game takes priority over the installed version.
    if (gameRunning())
        return QStringLiteral("游戏运行中");
    const auto installed = model() ? model()->installed() : std::nullopt;
    if (!installed)
        return QStringLiteral("本地尚未安装");
    return QStringLiteral("本地版本 v") + qs(installed->version);
}

QString GameCenterViewModel::releaseText() const
{
    const auto release = model() ? model()->release() : std::nullopt;
    if (release) {
        // Any channel other than exactly "early" shows the stable label.
        const QString channel = release->channel == "early" ? QStringLiteral("提前版") : QStringLiteral("稳定版");
        return QStringLiteral("macOS ") + channel + QStringLiteral(" v") + qs(release->version);
    }
    // Without release data, the hint depends only on whether the player is signed in.
    return signedIn() ? QStringLiteral("等待 Mac 发布信息") : QStringLiteral("登录后检查 Mac 版本");
}

bool GameCenterViewModel::errorVisible() const
{
    return model() && (model()->releaseError() || model()->catalogError());
}

QString GameCenterViewModel::errorText() const
{
    if (!model())
        return {};
    // A release error takes priority over a catalog error. errorVisible is true when either is
    // set.
    if (model()->releaseError())
        return *model()->releaseError();
    return model()->catalogError().value_or(QString());
}

// ---- Options bar -----------------------------------------------------------------------------

QString GameCenterViewModel::platformText() const
{
    // The configuration is accepted only for the macOS package.
    return QStringLiteral("macOS 游戏客户端");
}

QString GameCenterViewModel::releaseSizeText() const
{
    const auto release = model() ? model()->release() : std::nullopt;
    if (!release)
        return {};
    // The leading "·  " lets this follow the platform text; with no release the text is empty.
    return QStringLiteral("·  ") + qs(Corvane::byteCountText(release->size));
}

bool GameCenterViewModel::checkUpdatesEnabled() const
{
    return model() && !model()->refreshBusy() && !operationBusy();
}

bool GameCenterViewModel::verifyVisible() const
{
    // Verify and reinstall appear only for an installed copy. Both also need no busy operation and
    // no running game before they are enabled.
    return model() && model()->installed().has_value();
}

bool GameCenterViewModel::verifyEnabled() const
{
    return verifyVisible() && !operationBusy() && !model()->gameRunning();
}

bool GameCenterViewModel::reinstallEnabled() const
{
    return verifyVisible() && !operationBusy() && !model()->gameRunning();
}

// ---- Progress panel --------------------------------------------------------------------------

bool GameCenterViewModel::progressVisible() const
{
    // The panel stays visible for every non-idle activity, paused included. The pause button shows
    // only while downloading.
    return model() && model()->activity() != Activity::idle;
}

QString GameCenterViewModel::statusText() const
{
    return model() ? model()->status() : QString();
}

double GameCenterViewModel::progress() const
{
    return model() ? model()->progress() : 0;
}

QString GameCenterViewModel::percentTextFor(double progress)
{
    const double percent = progress * 100;
    // A value that is not a number shows as nothing done rather than an arbitrary integer.
    const long long whole = std::isfinite(percent) ? static_cast<long long>(std::trunc(percent)) : 0;
    return QString::number(whole) + u'%';
}

bool GameCenterViewModel::pauseVisible() const
{
    return model() && model()->activity() == Activity::downloading;
}

QString GameCenterViewModel::downloadDetail() const
{
    return model() ? model()->downloadDetail() : QString();
}

// ---- Release card ----------------------------------------------------------------------------

GameCenterViewModel::ReleaseCardBody GameCenterViewModel::releaseCardBody() const
{
    // Release rows win even when signed out. With no release, signed out gives the sign-in
    // message, then an error gives the error message, and anything else shows loading.
    if (!model())
        return SignInMessage;
    if (model()->release())
        return ReleaseRows;
    if (!model()->signedIn())
        return SignInMessage;
    if (model()->releaseError())
        return ErrorMessage;
    return LoadingState;
}

QString GameCenterViewModel::releaseVersionText() const
{
    const auto release = model() ? model()->release() : std::nullopt;
    return release ? QStringLiteral("v") + qs(release->version) : QString();
}

QString GameCenterViewModel::releaseChannelText() const
{
    const auto release = model() ? model()->release() : std::nullopt;
    // With no release, the stable label is shown.
    return release && release->channel == "early" ? QStringLiteral("macOS 提前版") : QStringLiteral("macOS 稳定版");
}

QString GameCenterViewModel::releaseNotesText() const
{
    const auto release = model() ? model()->release() : std::nullopt;
    if (!release)
        return {};
    // Empty notes get this message. Notes that shrink to nothing after clean-up get the fallback
    // at the end of releaseNotesExcerpt instead.
    if (release->notes.empty())
        return QStringLiteral("本次发布未填写更新说明。");
    return releaseNotesExcerpt(qs(release->notes));
}

QString GameCenterViewModel::releaseErrorText() const
{
    return model() ? model()->releaseError().value_or(QString()) : QString();
}

// "## **New**\r\n\r\n- Fix a" becomes "New\n- Fix a": the carriage returns are dropped, the blank
// line is skipped, the asterisks go, and one leading run of '#' with its spaces is cut.
QString GameCenterViewModel::releaseNotesExcerpt(const QString& notes)
{
    static const QRegularExpression headingMarks(QStringLiteral("^#+\\s*"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    QString text = notes;
    text.remove(u'\r');
    QStringList kept;
    for (const QString& piece : text.split(u'\n', Qt::SkipEmptyParts)) {
        QString line = trimLine(piece);
        line.remove(QStringLiteral("**"));
        // Once, at the very start: marks that the asterisks' removal left behind a space stay.
        const QRegularExpressionMatch match = headingMarks.match(line);
        if (match.hasMatch())
            line.remove(0, match.capturedLength());
        if (!line.isEmpty())
            kept.append(line);
        // Only kept lines count toward the four, so lines emptied by the clean-up do not use up
        // the excerpt.
        if (kept.size() == 4)
            break;
    }
    // Notes made only of blank lines, asterisks or heading marks end here.
    if (kept.isEmpty())
        return QStringLiteral("本版本暂未提供详细更新说明。");
    return kept.join(u'\n');
}

// ---- Player card -----------------------------------------------------------------------------

QString GameCenterViewModel::avatarName() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    return session ? qs(session->name()) : QStringLiteral("玩家");
}

QString GameCenterViewModel::avatarURL() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    return session ? qs(session->avatarURL) : QString();
}

QString GameCenterViewModel::greeting() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    return session ? qs(session->name()) : QStringLiteral("欢迎来到澜川能城");
}

QString GameCenterViewModel::greetingHelp() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    // Empty when signed out, unlike greeting, which falls back to the welcome text.
    return session ? qs(session->name()) : QString();
}

QString GameCenterViewModel::subtitle() const
{
    const auto session = model() ? model()->session() : std::nullopt;
    if (!session)
        return QStringLiteral("登录后同步游戏权益与云端进度");
    return QStringLiteral("ID ") + QString::number(session->userID);
}

QVariantList GameCenterViewModel::figures() const
{
    QVariantList list;
    // Without a model, each figure's value is "—".
    for (const Figure& figure : playerFigures) {
        const QString key = QString::fromLatin1(figure.key);
        list.append(QVariantMap{
            {QStringLiteral("title"), QString::fromUtf8(figure.title)},
            {QStringLiteral("value"), model() ? model()->figure(key, figure.digits) : QStringLiteral("—")},
            {QStringLiteral("symbol"), QString::fromLatin1(figure.symbol)},
            {QStringLiteral("tone"), QString::fromLatin1(figure.tone)},
        });
    }
    return list;
}

QString GameCenterViewModel::cloudStatus() const
{
    return model() ? model()->cloudProgressStatus() : QStringLiteral("未登录");
}

bool GameCenterViewModel::refreshAccountEnabled() const
{
    return model() && !model()->accountBusy();
}

// ---- Actions ---------------------------------------------------------------------------------

void GameCenterViewModel::openPage(LauncherModel::LauncherPage page)
{
    if (model())
        model()->setPage(page);
}

void GameCenterViewModel::showRanking(const QString& metric)
{
    const auto board = LauncherKit::RankingMetric::fromRawValue(metric.toStdString());
    // Works like the summary strip's tiles: an unknown metric is ignored, and the board is set
    // before the page so the rankings page opens on it.
    if (!model() || !board)
        return;
    model()->setRankingMetric(*board);
    model()->setPage(LauncherModel::LauncherPage::rankings);
}

void GameCenterViewModel::performPrimaryAction()
{
    // primaryEnabled is checked again here so a press from a view with stale state cannot start an
    // action.
    if (model() && primaryEnabled())
        model()->performPrimaryAction();
}

void GameCenterViewModel::confirmReinstallAccepted()
{
    // The dialog closes first, whether or not a model is set.
    setConfirmReinstall(false);
    if (model())
        model()->reinstallGame();
}

void GameCenterViewModel::pauseDownload()
{
    if (model())
        model()->pauseDownload();
}

void GameCenterViewModel::openInstallFolder()
{
    if (model())
        model()->openInstallFolder();
}

void GameCenterViewModel::verifyInstallation()
{
    if (model() && verifyEnabled())
        model()->verifyInstallation();
}

void GameCenterViewModel::checkForUpdates()
{
    if (!checkUpdatesEnabled())
        return;
    // The refresh runs as a page task; checkForUpdatesTask performs the full refresh and then the
    // rankings refresh, one after the other.
    startTask([this] { return checkForUpdatesTask(); });
}

QCoro::Task<> GameCenterViewModel::checkForUpdatesTask()
{
    QPointer<LauncherModel> source(model());
    if (!source)
        co_return;
    QCoro::Task<> refresh = source->refresh();
    co_await std::move(refresh);
    // The model may have been destroyed during the first refresh, so it is checked again before
    // the rankings call.
    if (!source)
        co_return;
    QCoro::Task<> rankings = source->refreshRankings(true);
    co_await std::move(rankings);
}

void GameCenterViewModel::refreshAccount()
{
    if (!refreshAccountEnabled())
        return;
    startTask([this] { return refreshAccountTask(); });
}

QCoro::Task<> GameCenterViewModel::refreshAccountTask()
{
    QPointer<LauncherModel> source(model());
    if (!source)
        co_return;
    QCoro::Task<> refresh = source->refreshAccount();
    co_await std::move(refresh);
}

void GameCenterViewModel::signIn()
{
    if (model())
        model()->setShowLogin(true);
}

void GameCenterViewModel::openWebsite()
{
    // The configured website address is opened as it is, including any query or fragment, unlike
    // the service pages below.
    UrlOpener::open(QUrl(qs(LauncherKit::LauncherConfiguration::website().text())));
}

QString GameCenterViewModel::serviceLinkAddress(const QString& link)
{
    // "feedback" uses its own configured address. The other names get the website with a fixed
    // path, and an unknown name gives an empty string.
    if (link == u"feedback")
        return qs(LauncherKit::LauncherConfiguration::feedback().text());
    static const std::pair<const char*, const char*> pages[] = {
        {"community", "/tarvoline-community/"},
        {"dlc", "/ampervale-dlc/"},
        {"mods", "/watt-erly-mod-dlc/"},
        {"market", "/grid-market/"},
    };
    for (const auto& [name, path] : pages) {
        if (link == QLatin1String(name)) {
            // The website's own address with the page's fixed path.
            LauncherKit::URL address = LauncherKit::LauncherConfiguration::website();
            address.path = path;
            address.query.reset();
            address.fragment.reset();
            return qs(address.text());
        }
    }
    return {};
}

void GameCenterViewModel::openServiceLink(const QString& link)
{
    const QString address = serviceLinkAddress(link);
    // An empty address, from an unknown link name, opens nothing.
    if (!address.isEmpty())
        UrlOpener::open(QUrl(address));
}
