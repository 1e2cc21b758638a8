/*
 * Holds every fixed fact about each ranking board in one constexpr table and answers
 * RankingMetric's accessors by indexing it with the metric's case value. A compile-time check
 * proves that each entry sits at the index of its own case, which lets board() index without
 * searching. fromRawValue is the one lookup that scans, matching a raw name to its case, and
 * allCases lists the cases in table order.
 */
#include <LauncherKit/RankingMetric.h>

#include <utility>

namespace LauncherKit {
namespace {

// One row of the table; its text fields view string literals, so they stay valid for the whole
// run.
struct Board {
    RankingMetric::Case value;
    std::string_view rawValue;
    std::string_view title;
    std::string_view shortTitle;
    std::string_view unit;
    std::string_view heading;
    std::string_view detail;
    // Request path relative to the site, including the query string where the board takes one.
    std::string_view path;
    // Member of the response data that holds the item array; the two seller boards share one path
    // but read different keys, and so do the three city boards.
    std::string_view itemsKey;
    // Most items fromData reads: 10 for complaints, 100 for testers and 20 for every other board.
    int limit;
    // requiresLogin and authenticatedRequest are independent: tax and popularity require login
    // without an authenticated request, while knowledge and testers set both.
    bool requiresLogin;
    bool authenticatedRequest;
};

constexpr std::string_view sellerDetail = "对外售电已结算数据 · 不含本地与自产自销";
constexpr std::string_view cityDetail = "近 30 天权威结算 · 至少 3 期 / 10 kWh · 不含系统负载";
// Shared by both seller boards, which differ only in itemsKey; the limit in the query matches the
// table's 20.
constexpr std::string_view sellersPath = "/wp-json/tarvo/v1/power/rankings/sellers?limit=20";
constexpr std::string_view loadPlayersPath = "/wp-json/tarvo/v1/power/rankings/load-players?limit=20";

using C = RankingMetric::Case;

// Every fact about every board, in declaration order. The generic ranking route is
// "/wp-json/tarvo/v1/ranking/" + raw value + "?limit=20", written out in full here.
constexpr Board boards[RankingMetric::count] = {
    {C::powerIncome, "powerIncome", "供电公司售电收入", "售电收入", "经营币", "供电公司售电收入排行榜",
     sellerDetail, sellersPath, "incomeItems", 20, false, false},
    {C::powerEnergy, "powerEnergy", "供电公司售电量", "售电量", "kWh", "供电公司售电量排行榜",
     sellerDetail, sellersPath, "energyItems", 20, false, false},
    {C::cityProfit, "cityProfit", "城市经营净收益", "经营净收益", "经营币", "城市经营净收益排行榜",
     cityDetail, loadPlayersPath, "profitItems", 20, false, false},
    {C::cityScore, "cityScore", "城市经营评分", "经营评分", "分", "城市经营评分排行榜",
     cityDetail, loadPlayersPath, "scoreItems", 20, false, false},
    {C::cityEfficiency, "cityEfficiency", "城市有效用能率", "有效用能率", "%", "城市有效用能率排行榜",
     cityDetail, loadPlayersPath, "efficiencyItems", 20, false, false},
    {C::balance, "balance", "收益电网券", "收益电网券", "电网券", "收益电网券排行榜",
     "账号收益钱包余额 · 与平台金币、学习券分开展示", "/wp-json/tarvo/v1/ranking/balance?limit=20", "items", 20,
     false, false},
    {C::knowledge, "knowledge", "知识挑战", "知识挑战", "知识分", "知识挑战排行榜",
     "按知识积分排序 · 查看专业与答题正确率", "/wp-json/tarvo/v1/quiz/leaderboard", "items", 20, true, true},
    {C::debt, "debt", "银行负债", "银行负债", "电网券", "银行负债排行榜", "银行未偿还本金 · 头衔由平台提供",
     "/wp-json/tarvo/v1/ranking/debt?limit=20", "items", 20, false, false},
    {C::tax, "tax", "累计缴税", "累计缴税", "", "缴税排行榜", "居民与电网角色累计实缴税款",
     "/wp-json/tarvo/v1/ranking/tax?limit=20", "items", 20, true, false},
    {C::revenue, "revenue", "累计营收", "累计营收", "经营币", "累计营收排行榜", "战役存档累计营收",
     "/wp-json/tarvo/v1/ranking/revenue?limit=20", "items", 20, false, false},
    {C::hours, "hours", "游戏时长", "游戏时长", "小时", "游戏时长排行榜", "战役存档累计游戏时长",
     "/wp-json/tarvo/v1/ranking/hours?limit=20", "items", 20, false, false},
    {C::popularity, "popularity", "玩家人气", "玩家人气", "人点赞", "玩家人气排行榜",
     "按社区关卡点赞人数排序，同票比较综合评分", "/wp-json/tarvo/v1/community/author-rankings?limit=20", "items",
     20, true, false},
    {C::complaints, "complaints", "95598 被投诉", "95598 被投诉", "单", "95598 被投诉排行榜",
     "按近 30 天有效投诉单数排序 · 数据来自 95598 工单",
     "/wp-json/tarvo/v1/complaints/leaderboard?limit=10&period=30d", "items", 10, false, false},
    {C::testers, "testers", "玩家测试名单", "玩家测试名单", "分", "玩家测试名单",
     "按游戏时长、有效反馈和电网券综合评分排序", "/wp-json/tarvo/v1/launcher/player-testers", "items", 100, true,
     true},
};

constexpr bool tableInDeclarationOrder()
{
    // Runs at compile time; any entry out of order makes the static_assert below fail the build.
    for (std::size_t i = 0; i < RankingMetric::count; ++i) {
        if (static_cast<std::size_t>(boards[i].value) != i)
            return false;
    }
    return true;
}
static_assert(tableInDeclarationOrder(), "boards must be listed in declaration order");

// Indexes directly by case value, which relies on the order proven above.
const Board& board(RankingMetric metric) { return boards[static_cast<std::size_t>(metric.value())]; }

} // namespace

std::optional<RankingMetric> RankingMetric::fromRawValue(std::string_view rawValue)
{
    // Linear scan with exact, case-sensitive matching; an unknown name gives nullopt.
    for (const auto& entry : boards) {
        if (entry.rawValue == rawValue)
            return RankingMetric(entry.value);
    }
    return std::nullopt;
}

const std::array<RankingMetric, RankingMetric::count>& RankingMetric::allCases()
{
    // Expands the index pack into one RankingMetric per table row; the array is built once, on
    // first call.
    static const std::array<RankingMetric, count> cases = []<std::size_t... index>(std::index_sequence<index...>) {
        return std::array<RankingMetric, count>{RankingMetric(boards[index].value)...};
    }(std::make_index_sequence<count>{});
    return cases;
}

std::string_view RankingMetric::rawValue() const { return board(*this).rawValue; }
std::string_view RankingMetric::title() const { return board(*this).title; }
std::string_view RankingMetric::shortTitle() const { return board(*this).shortTitle; }
std::string_view RankingMetric::unit() const { return board(*this).unit; }
std::string_view RankingMetric::heading() const { return board(*this).heading; }
std::string_view RankingMetric::detail() const { return board(*this).detail; }
std::string_view RankingMetric::path() const { return board(*this).path; }
std::string_view RankingMetric::itemsKey() const { return board(*this).itemsKey; }
int RankingMetric::limit() const { return board(*this).limit; }
bool RankingMetric::requiresLogin() const { return board(*this).requiresLogin; }
bool RankingMetric::authenticatedRequest() const { return board(*this).authenticatedRequest; }

} // namespace LauncherKit
