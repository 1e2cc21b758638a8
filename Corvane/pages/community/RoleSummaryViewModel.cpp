/*
 * Turns the dashboard JSON into a RoleSummary value and exposes it to QML. The view model keeps no
 * summary of its own: every property getter calls summary(), which rebuilds RoleSummary from the
 * attached model's current dashboard. A single summaryChanged signal, raised on the model's
 * dashboardChanged or when a new model is set, therefore refreshes every property at once.
 * openBoard sends a tile's metric back to the model and switches it to the rankings page.
 */
#include "RoleSummaryViewModel.h"

#include <LauncherKit/GameFigures.h>
#include <LauncherKit/Ranking.h>

#include "model/DashboardMembers.h"

using LauncherKit::JSONObject;
using LauncherKit::RankingMetric;
namespace Dictionary = LauncherKit::Dictionary;
namespace Dashboard = Corvane::Dashboard;

namespace {

// The value is RankingRow::format's result for the text under key, kept as a string. figure() and
// tooltip() later add the unit to it.
RoleSummary::Tile tile(RankingMetric metric, const JSONObject& source, std::string_view key, int digits)
{
    return {metric, LauncherKit::RankingRow::format(Dictionary::text(source, key), digits)};
}

std::string withUnit(const std::string& figure, RankingMetric metric)
{
    return figure + " " + std::string(metric.unit());
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace

std::string RoleSummary::Tile::figure() const
{
    // figure() passes the stored value through GameFigures::compact before adding the unit, while
    // tooltip() keeps it whole, so hovering reveals the full number behind the short one.
    return withUnit(LauncherKit::GameFigures::compact(value), metric);
}

std::string RoleSummary::Tile::tooltip() const
{
    return withUnit(value, metric);
}

RoleSummary RoleSummary::from(const JSONObject& dashboard)
{
    RoleSummary summary;
    const JSONObject power = Dashboard::powerSummary(dashboard);
    const JSONObject level = Dashboard::level(dashboard);
    // When both the power summary and the level block are empty, the default summary comes back:
    // empty title, no tiles and hasLevel false.
    summary.shown = !power.empty() || !level.empty();
    if (!summary.shown)
        return summary;

    // Compared exactly: another letter case is no particular role.
    const std::string role = Dashboard::roleType(dashboard);
    const bool resident = role == "resident";
    const bool supplier = role == "watt_erly";
    // Any role other than these two exact strings, including an empty one, gets the general title
    // and falls into the neither-role tile branch below.
    summary.title = resident ? "城市经营者" : supplier ? "供电公司" : "经营概况";

    const JSONObject seller = Dictionary::object(power, "seller");
    // Residents read their city metrics from "currentRoleMetrics" and every other role from
    // "loadPlayer". seller is read whatever the role.
    const JSONObject metrics = Dictionary::object(power, resident ? "currentRoleMetrics" : "loadPlayer");
    // One test per tile, in this order.
    if (supplier)
        summary.tiles.push_back(tile(RankingMetric::powerEnergy, seller, "settledDeliveredKwh", 6));
    // Each shown role ends with exactly two tiles: a supplier gets energy then income, a resident
    // profit then efficiency, and any other role income then profit.
    if (!resident)
        summary.tiles.push_back(tile(RankingMetric::powerIncome, seller, "settledIncome", 6));
    if (!supplier)
        summary.tiles.push_back(tile(RankingMetric::cityProfit, metrics, "netProfit", 6));
    // Efficiency is formatted with one digit; the other three figures use six.
    if (resident)
        summary.tiles.push_back(tile(RankingMetric::cityEfficiency, metrics, "effectiveEnergyRate", 1));

    // The level block does not depend on the role. Without it, levelText and levelTooltip stay
    // empty.
    summary.hasLevel = !level.empty();
    if (summary.hasLevel) {
        summary.levelText = "Lv." + Dictionary::text(level, "currentLevel") + "  " + Dictionary::text(level, "title");
        summary.levelTooltip = "专家经验  " + Dictionary::text(level, "totalXp") + " XP";
    }
    return summary;
}

RoleSummaryViewModel::RoleSummaryViewModel(QObject* parent) : QObject(parent)
{
    // follow is registered once here. setModel's attach then points it at whichever model is
    // current, so only that model's dashboardChanged reaches summaryChanged.
    modelSignals_.follow(&Corvane::LauncherModel::dashboardChanged, this, &RoleSummaryViewModel::summaryChanged);
}

void RoleSummaryViewModel::setModel(Corvane::LauncherModel* model)
{
    // Setting the same model again emits nothing.
    if (model_ == model)
        return;
    model_ = model;
    modelSignals_.attach(model);
    emit modelChanged();
    // summaryChanged follows modelChanged because every summary property now reads a different
    // dashboard.
    emit summaryChanged();
}

RoleSummary RoleSummaryViewModel::summary() const
{
    // model_ is a QPointer, so after the model is destroyed this falls back to an empty, unshown
    // summary.
    return model_ ? RoleSummary::from(model_->dashboard()) : RoleSummary{};
}

QString RoleSummaryViewModel::title() const { return qs(summary().title); }
QString RoleSummaryViewModel::levelText() const { return qs(summary().levelText); }
QString RoleSummaryViewModel::levelTooltip() const { return qs(summary().levelTooltip); }

QVariantList RoleSummaryViewModel::tiles() const
{
    QVariantList list;
    for (const auto& tile : summary().tiles) {
        // "metric" carries the raw value that openBoard later turns back into a RankingMetric.
        list.append(QVariantMap{
            {QStringLiteral("metric"), qs(std::string(tile.metric.rawValue()))},
            {QStringLiteral("label"), qs(std::string(tile.metric.shortTitle()))},
            {QStringLiteral("figure"), qs(tile.figure())},
            {QStringLiteral("tooltip"), qs(tile.tooltip())},
        });
    }
    return list;
}

void RoleSummaryViewModel::openBoard(const QString& metric)
{
    // A raw value that fromRawValue does not recognise, or no model, leaves both the board and the
    // page as they were.
    const auto board = RankingMetric::fromRawValue(metric.toStdString());
    if (!model_ || !board)
        return;
    model_->setRankingMetric(*board);
    model_->setPage(Corvane::LauncherModel::LauncherPage::rankings);
}
