/*
 * Drives a small leaderboard card whose board is either the metric its owner sets or, once the
 * player picks a chip, that chip's metric. The card keeps copies of the model's board and session.
 * update() refreshes those copies for the active metric and emits viewChanged, which every
 * read-only property listens to. update() runs on a model change, a session change, a data change
 * for the active board, and any change of metric, alternatives or selection. load() records which
 * metric it last asked the model for, so activeChanged() reloads only when the active metric
 * differs from that one.
 */
#include "RankingPreviewViewModel.h"

#include "Palette.h"

using LauncherKit::RankingMetric;
using LauncherKit::RankingRow;
using Rankings::BoardState;
using Rankings::text;

RankingPreviewViewModel::RankingPreviewViewModel(QObject* parent) : PageViewModel(parent)
{
    // The model names the changed board by its raw metric string. Only a change to the board shown
    // here refreshes the card.
    followModel(&Corvane::LauncherModel::rankingBoardChanged, this, [this](const QString& metric) {
        if (metric == Rankings::metricRawValue(active()))
            update();
    });
    followModel(&Corvane::LauncherModel::sessionChanged, this, &RankingPreviewViewModel::update);
    connect(this, &PageViewModel::modelChanged, this, &RankingPreviewViewModel::update);
}

QString RankingPreviewViewModel::metric() const { return Rankings::metricRawValue(metric_); }

// An unparsable value is ignored and the current metric kept. A chip selection still outranks
// metric_ in active(), so a new metric may not change what is shown. activeChanged() then updates,
// and reloads only if active() differs from the last loaded metric.
void RankingPreviewViewModel::setMetric(const QString& value)
{
    const auto parsed = Rankings::metricFromRawValue(value);
    if (!parsed || *parsed == metric_)
        return;
    metric_ = *parsed;
    emit metricChanged();
    activeChanged();
}

QStringList RankingPreviewViewModel::alternatives() const
{
    QStringList list;
    for (const RankingMetric metric : alternatives_)
        list.append(Rankings::metricRawValue(metric));
    return list;
}

// Unparsable entries are dropped; order and duplicates are kept. Lists that differ only in
// unparsable entries compare equal and emit nothing. Only update() runs, not a reload, because the
// alternatives change the title and chips but not active(). selection_ is not cleared here.
void RankingPreviewViewModel::setAlternatives(const QStringList& value)
{
    std::vector<RankingMetric> parsed;
    for (const QString& raw : value)
        if (auto metric = Rankings::metricFromRawValue(raw))
            parsed.push_back(*metric);
    if (parsed == alternatives_)
        return;
    alternatives_ = std::move(parsed);
    emit alternativesChanged();
    update();
}

// Nothing in this file clears selection_, so after the first chip choice metric_ no longer decides
// the board.
RankingMetric RankingPreviewViewModel::active() const { return selection_.value_or(metric_); }

// The cached board is shown first; a load is asked for only while the card is appeared and not
// released. Example: loaded powerIncome, then a chip picks another metric, so loadedMetric_
// differs and reload() runs load(), which records the new metric.
void RankingPreviewViewModel::activeChanged()
{
    update();
    // The card's task is keyed by the board shown and the account.
    if (appeared() && !released() && loadedMetric_ != active())
        reload();
}

// Without a model the board resets to its default and the session is cleared, so boardState() sees
// no account.
void RankingPreviewViewModel::update()
{
    if (Corvane::LauncherModel* launcher = model()) {
        board_ = launcher->rankingBoard(active());
        session_ = launcher->session();
    } else {
        board_ = {};
        session_.reset();
    }
    emit viewChanged();
}

// loadedMetric_ is set before the model call, so activeChanged() treats this metric as loaded even
// while the model's load is still running. The stop token is unused because nothing is awaited.
QCoro::Task<> RankingPreviewViewModel::load(std::stop_token)
{
    if (!model())
        co_return;
    loadedMetric_ = active();
    // Unforced: a board that is loading or fresh is served from the model's cache.
    model()->loadRanking(active(), false);
    co_return;
}

BoardState RankingPreviewViewModel::boardState() const
{
    return Rankings::boardState(active(), board_, session_.has_value());
}

QString RankingPreviewViewModel::activeMetric() const { return Rankings::metricRawValue(active()); }

QString RankingPreviewViewModel::title() const
{
    // With alternatives, the card shows one shared fixed title instead of the active board's
    // heading.
    return alternatives_.empty() ? text(active().heading()) : QStringLiteral("经营排行榜");
}

QString RankingPreviewViewModel::caption() const
{
    using C = RankingMetric::Case;
    // The default branch covers every case not listed, such as powerIncome, the default of
    // metric_.
    switch (active().value()) {
    case C::knowledge: return QStringLiteral("知识积分");
    case C::debt: return QStringLiteral("未偿还本金 · 电网券");
    case C::tax: return text(RankingMetric::tax.detail());
    case C::popularity: return QStringLiteral("社区关卡点赞人数");
    case C::complaints: return QStringLiteral("近 30 天有效投诉单数");
    case C::testers: return QStringLiteral("测试玩家综合评分");
    default: return QStringLiteral("账号收益钱包余额");
    }
}

QString RankingPreviewViewModel::icon() const { return Rankings::metricIcon(active()); }
QColor RankingPreviewViewModel::color() const { return Rankings::metricColor(active()); }

QVariantList RankingPreviewViewModel::chips() const
{
    QVariantList list;
    // A chip title depends only on whether its metric is powerIncome; every other alternative gets
    // the second fixed label.
    for (const RankingMetric metric : alternatives_) {
        list.append(QVariantMap{
            {QStringLiteral("metric"), Rankings::metricRawValue(metric)},
            {QStringLiteral("title"), metric == RankingMetric::powerIncome ? QStringLiteral("供电公司收入")
                                                                          : QStringLiteral("城市净收益")},
            {QStringLiteral("selected"), metric == active()},
        });
    }
    return list;
}

QString RankingPreviewViewModel::state() const
{
    // The card shows an empty board before rows; the order is the same as the page's.
    return Rankings::boardStateName(boardState());
}

QString RankingPreviewViewModel::signInTitle() const { return QStringLiteral("登录后查看") + text(active().heading()); }
QString RankingPreviewViewModel::errorText() const { return board_.error ? QString::fromStdString(*board_.error) : QString(); }

QString RankingPreviewViewModel::errorDetail() const
{
    // For tax, the model's own error text becomes the detail. Other boards get a fixed retry hint.
    return active() == RankingMetric::tax ? errorText() : QStringLiteral("稍后刷新即可重新获取");
}

QString RankingPreviewViewModel::emptyDetail() const
{
    static const QString preparing = QStringLiteral("平台正在准备排行数据");
    const QString note = QString::fromStdString(board_.note);
    // The note passes through only when it is the preparing text or the board is tax. For tax, an
    // empty note gives an empty detail.
    if (note == preparing || active() == RankingMetric::tax)
        return note;
    return QStringLiteral("有符合条件的数据后将在此显示");
}

QVariantList RankingPreviewViewModel::rows() const
{
    QVariantList list;
    const RankingMetric metric = active();
    const QString unit = text(metric.unit());
    // At most the first three rows, in the model's order. Rank comes from row.id, not the index,
    // so "first" (index 0) and the warning colour (id 1) can fall on different rows.
    for (std::size_t i = 0; i < board_.rows.size() && i < 3; ++i) {
        const RankingRow& row = board_.rows[i];
        list.append(QVariantMap{
            {QStringLiteral("rank"), static_cast<qlonglong>(row.id)},
            {QStringLiteral("name"), QString::fromStdString(row.name)},
            {QStringLiteral("own"), Rankings::isOwnRow(row, session_)},
            {QStringLiteral("value"), Rankings::compactValue(row.value) + u' ' + unit},
            {QStringLiteral("valueHelp"), Rankings::valueHelp(row, metric)},
            {QStringLiteral("valueColor"), row.id == 1 ? Palette::warning() : Rankings::metricColor(metric)},
            {QStringLiteral("title"), metric == RankingMetric::debt ? QString::fromStdString(row.title) : QString()},
            {QStringLiteral("first"), i == 0},
        });
    }
    return list;
}

void RankingPreviewViewModel::choose(const QString& metric)
{
    const auto value = Rankings::metricFromRawValue(metric);
    // std::optional compares against the parsed value, so picking the chip already selected does
    // nothing, and an unparsable metric is ignored.
    if (!value || selection_ == value)
        return;
    selection_ = *value;
    activeChanged();
}

void RankingPreviewViewModel::openAll()
{
    if (!model())
        return;
    // The metric is set first so that the rankings page, which takes its board from the model's
    // rankingMetric when attached, opens on this board.
    model()->setRankingMetric(active());
    model()->setPage(Corvane::LauncherModel::LauncherPage::rankings);
}

void RankingPreviewViewModel::reloadBoard()
{
    // Forced, unlike load(), and loadedMetric_ is left as it is.
    if (model())
        model()->loadRanking(active(), true);
}

void RankingPreviewViewModel::signIn()
{
    if (model())
        model()->setShowLogin(true);
}
