/*
 * Drives the full rankings page. The selected board lives in the model's rankingMetric and is read
 * on demand. shownMetric_ remembers the board last seen, so metricChanged() can tell a real switch
 * (which clears the search and may reload) from a repeated notification. update() copies the
 * model's board and session and emits viewChanged, the notify signal of almost every property.
 * Podium, filtered rows, widest rank and footer are all computed from that copy on each read.
 * load() and refresh() both ask the model for a forced load, and loadedMetric_ records the board
 * load() last requested.
 */
#include "RankingsViewModel.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <LauncherKit/GameFigures.h>

#include "Palette.h"

using LauncherKit::RankingMetric;
using LauncherKit::RankingRow;
using Rankings::BoardState;
using Rankings::RankingGroup;
using Rankings::text;

RankingsViewModel::RankingsViewModel(QObject* parent) : PageViewModel(parent)
{
    // The model names the changed board by its raw metric string; only the selected board's change
    // matters here.
    followModel(&Corvane::LauncherModel::rankingBoardChanged, this, [this](const QString& metric) {
        if (metric == Rankings::metricRawValue(selectedMetric()))
            update();
    });
    // Every metric notification goes through metricChanged(), which decides between a plain update
    // and a switch.
    followModel(&Corvane::LauncherModel::rankingMetricChanged, this, &RankingsViewModel::metricChanged);
    followModel(&Corvane::LauncherModel::sessionChanged, this, &RankingsViewModel::update);
    // attach() runs instead of metricChanged() for a new model, so adopting that model's board
    // neither clears the search nor reloads.
    connect(this, &PageViewModel::modelChanged, this, &RankingsViewModel::attach);
}

void RankingsViewModel::attach()
{
    // Synced straight from the model, so the next metricChanged() compares against the new model's
    // board.
    shownMetric_ = model() ? std::optional(model()->rankingMetric()) : std::nullopt;
    update();
}

void RankingsViewModel::metricChanged()
{
    const RankingMetric now = selectedMetric();
    // A repeated notification for the board already shown only refreshes the copies.
    if (shownMetric_ == now) {
        update();
        return;
    }
    shownMetric_ = now;
    // Another board, whoever chose it: the search belongs to the board it was typed for.
    setSearch(QString());
    update();
    // The page's task is keyed by the board too.
    if (appeared() && !released() && loadedMetric_ != now)
        reload();
}

void RankingsViewModel::update()
{
    if (Corvane::LauncherModel* launcher = model()) {
        board_ = launcher->rankingBoard(selectedMetric());
        session_ = launcher->session();
    } else {
        board_ = {};
        session_.reset();
    }
    emit viewChanged();
}

QCoro::Task<> RankingsViewModel::load(std::stop_token)
{
    if (!model())
        co_return;
    const RankingMetric metric = selectedMetric();
    // Recorded before the model call, so metricChanged() sees this board as loaded at once.
    loadedMetric_ = metric;
    // Not awaited and not tied to the page: leaving the page must not turn a load into an
    // error or an empty board; the model's per-board token picks the latest result.
    model()->loadRanking(metric, true);
    co_return;
}

// viewChanged is emitted as well, because rows, widestRank, footerCount and the filtered list all
// depend on the search.
void RankingsViewModel::setSearch(const QString& value)
{
    if (search_ == value)
        return;
    search_ = value;
    emit searchChanged();
    emit viewChanged();
}

void RankingsViewModel::setContentWidth(qreal value)
{
    // Only valueColumnWidth depends on the width, and it notifies on contentWidthChanged alone.
    if (qFuzzyCompare(contentWidth_, value))
        return;
    contentWidth_ = value;
    emit contentWidthChanged();
}

RankingMetric RankingsViewModel::selectedMetric() const
{
    // Without a model the page describes powerIncome, so every property still has a board.
    return model() ? model()->rankingMetric() : RankingMetric::powerIncome;
}

BoardState RankingsViewModel::boardState() const
{
    return Rankings::boardState(selectedMetric(), board_, session_.has_value());
}

std::vector<RankingRow> RankingsViewModel::filteredRows() const
{
    return Rankings::filteredRows(board_.rows, search_);
}

QString RankingsViewModel::metric() const { return Rankings::metricRawValue(selectedMetric()); }
// The group's raw value is its title; selectGroup() parses the same string back.
QString RankingsViewModel::groupTitle() const { return RankingGroup::group(selectedMetric()).rawValue(); }

QVariantList RankingsViewModel::groups() const
{
    const RankingGroup selected = RankingGroup::group(selectedMetric());
    QVariantList list;
    for (const RankingGroup group : RankingGroup::allCases()) {
        list.append(QVariantMap{
            {QStringLiteral("title"), group.rawValue()},
            {QStringLiteral("icon"), Rankings::metricIcon(group.metrics().front())},
            {QStringLiteral("selected"), group == selected},
        });
    }
    return list;
}

QVariantList RankingsViewModel::chips() const
{
    const RankingMetric selected = selectedMetric();
    QVariantList list;
    for (const RankingMetric metric : RankingGroup::group(selected).metrics()) {
        list.append(QVariantMap{
            {QStringLiteral("metric"), Rankings::metricRawValue(metric)},
            {QStringLiteral("title"), text(metric.shortTitle())},
            {QStringLiteral("selected"), metric == selected},
        });
    }
    return list;
}

QColor RankingsViewModel::color() const { return Rankings::metricColor(selectedMetric()); }
QString RankingsViewModel::icon() const { return Rankings::metricIcon(selectedMetric()); }
QString RankingsViewModel::heading() const { return text(selectedMetric().heading()); }
QString RankingsViewModel::detail() const { return text(selectedMetric().detail()); }

QString RankingsViewModel::explanation() const
{
    // A non-empty note from the board replaces the metric's static detail.
    return board_.note.empty() ? detail() : QString::fromStdString(board_.note);
}

QString RankingsViewModel::limitBadge() const
{
    return QStringLiteral("TOP ") + QString::number(selectedMetric().limit());
}

QString RankingsViewModel::myRankBadge() const
{
    return board_.myRank ? QStringLiteral("我的排名 #") + QString::number(*board_.myRank) : QString();
}

// Disabled while a load runs, and for a board that requires login when there is no session.
bool RankingsViewModel::refreshEnabled() const
{
    if (board_.loading)
        return false;
    return !(selectedMetric().requiresLogin() && !session_);
}

QString RankingsViewModel::state() const { return Rankings::boardStateName(boardState()); }
QString RankingsViewModel::signInTitle() const { return QStringLiteral("登录后查看") + heading(); }
QString RankingsViewModel::errorText() const { return board_.error ? QString::fromStdString(*board_.error) : QString(); }
QString RankingsViewModel::note() const { return QString::fromStdString(board_.note); }

QVariantList RankingsViewModel::podium() const
{
    QVariantList list;
    // The board's own first rows: the search never touches the podium.
    if (board_.loading || board_.error || board_.rows.empty())
        return list;
    const RankingMetric metric = selectedMetric();
    const QString unit = text(metric.unit());
    for (std::size_t i = 0; i < board_.rows.size() && i < 3; ++i) {
        const RankingRow& row = board_.rows[i];
        const QString detailText = QString::fromStdString(row.detail);
        list.append(QVariantMap{
            {QStringLiteral("rank"), static_cast<qlonglong>(row.id)},
            {QStringLiteral("name"), QString::fromStdString(row.name)},
            {QStringLiteral("crown"), row.id == 1},
            {QStringLiteral("value"), Rankings::compactValue(row.value)},
            {QStringLiteral("valueHelp"), Rankings::valueHelp(row, metric)},
            {QStringLiteral("valueColor"), row.id == 1 ? Palette::warning() : Rankings::metricColor(metric)},
            {QStringLiteral("caption"), unit.isEmpty() ? detailText : unit + QStringLiteral(" · ") + detailText},
        });
    }
    return list;
}

bool RankingsViewModel::searchShown() const
{
    // Hidden while loading, on error and on an empty board, the same cases in which the podium is
    // empty.
    return !board_.rows.empty() && !board_.error && !board_.loading;
}

QString RankingsViewModel::searchPlaceholder() const
{
    return QStringLiteral("搜索前 ") + QString::number(selectedMetric().limit()) + QStringLiteral(" 名玩家");
}

bool RankingsViewModel::knowledgeColumns() const { return selectedMetric() == RankingMetric::knowledge; }

// Tax and debt have fixed headings; every other board combines its short title and unit.
QString RankingsViewModel::valueHeading() const
{
    const RankingMetric metric = selectedMetric();
    if (metric == RankingMetric::tax)
        return QStringLiteral("累计实缴税款");
    if (metric == RankingMetric::debt)
        return QStringLiteral("未偿还本金 / 电网券");
    return text(metric.shortTitle()) + QStringLiteral(" / ") + text(metric.unit());
}

// Below 1000 the narrow column is used. contentWidth_ starts at 1000, so the column is wide until
// a width is set.
qreal RankingsViewModel::valueColumnWidth() const { return contentWidth_ < 1000 ? 230 : 300; }

QVariantList RankingsViewModel::rows() const
{
    const RankingMetric metric = selectedMetric();
    // The rows come from the search filter, so rank is row.id, not the position in the list.
    const std::vector<RankingRow> shown = filteredRows();
    QVariantList list;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const RankingRow& row = shown[i];
        const QString accuracy = QString::fromStdString(row.secondaryValue);
        list.append(QVariantMap{
            {QStringLiteral("rank"), static_cast<qlonglong>(row.id)},
            {QStringLiteral("name"), QString::fromStdString(row.name)},
            {QStringLiteral("own"), Rankings::isOwnRow(row, session_)},
            // Striping follows the place in the shown list, not the rank.
            {QStringLiteral("striped"), i % 2 == 1},
            {QStringLiteral("last"), i + 1 == shown.size()},
            {QStringLiteral("detail"), QString::fromStdString(row.detail)},
            {QStringLiteral("detailWarning"), metric == RankingMetric::debt && !row.title.empty()},
            {QStringLiteral("accuracy"), accuracy == QStringLiteral("—") ? accuracy : accuracy + u'%'},
            {QStringLiteral("vouchers"), Rankings::compactValue(row.earnedVouchers)},
            {QStringLiteral("vouchersHelp"), QString::fromStdString(row.earnedVouchers)},
            {QStringLiteral("value"), Rankings::compactValue(row.value)},
            {QStringLiteral("valueHelp"), Rankings::valueHelp(row, metric)},
            {QStringLiteral("valueColor"), row.id > 3 ? Palette::textPrimary() : Rankings::metricColor(metric)},
        });
    }
    return list;
}

double RankingsViewModel::widestRank() const
{
    // A double, as the rank badge takes it: exact for every rank a board can hold.
    double widest = 0;
    // Starting at -1 lets the first row count even with empty text. Only a strictly longer text
    // replaces the choice, so ties keep the earlier row. Example: rank texts of lengths 1, 2 and 2
    // for ranks 9, 10 and 11 give 10. An empty list gives 0.
    qsizetype longest = -1;
    for (const RankingRow& row : filteredRows()) {
        const qsizetype length = Rankings::rankText(row.id).size();
        if (length > longest) {
            longest = length;
            widest = static_cast<double>(row.id);
        }
    }
    return widest;
}

QString RankingsViewModel::noMatchDetail() const
{
    return QStringLiteral("搜索范围为当前榜单前 ") + QString::number(selectedMetric().limit()) + QStringLiteral(" 名。");
}

bool RankingsViewModel::footerShown() const { return board_.updatedAt.has_value(); }

QString RankingsViewModel::footerCount() const
{
    // The total is always the whole board; the shown count is the filtered list. Example: 100 rows
    // with a search matching 4 reads as 4 of 100.
    const QString total = QString::number(board_.rows.size());
    if (search_.isEmpty())
        return total + QStringLiteral(" 名玩家");
    return QStringLiteral("显示 ") + QString::number(filteredRows().size()) + QStringLiteral(" / ") + total
        + QStringLiteral(" 名玩家");
}

QString RankingsViewModel::footerTime() const
{
    if (!board_.updatedAt)
        return {};
    // The time point is turned into milliseconds since its clock's epoch and read by QDateTime as
    // Unix milliseconds.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(board_.updatedAt->time_since_epoch()).count();
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().time();
    // The locale's short time, held to hours and minutes (some locales' short form has seconds).
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Removes a separator followed by one or two s, so "HH:mm:ss" becomes "HH:mm".
    format.remove(seconds);
    return QStringLiteral("更新于 ") + locale.toString(time, format);
}

void RankingsViewModel::selectGroup(const QString& title)
{
    const auto group = RankingGroup::fromRawValue(title);
    if (!group || !model())
        return;
    // The search is cleared explicitly because metricChanged() clears it only when the board
    // actually changes; re-selecting the group already shown would otherwise keep it.
    model()->setRankingMetric(group->metrics().front());
    setSearch(QString());
}

void RankingsViewModel::selectMetric(const QString& metric)
{
    const auto value = Rankings::metricFromRawValue(metric);
    if (!value || !model())
        return;
    // As in selectGroup(), the explicit clear also covers picking the board already shown.
    model()->setRankingMetric(*value);
    setSearch(QString());
}

void RankingsViewModel::refresh()
{
    if (!model())
        return;
    // Runs to its end whatever happens to the page; its result lands in its own board.
    model()->loadRanking(selectedMetric(), true);
}

void RankingsViewModel::signIn()
{
    if (model())
        model()->setShowLogin(true);
}
