/*
 * Turns a ranking endpoint's JSON into display rows for one board. boardFormats holds, per board,
 * the name keys, how the figure is read and how the second line is built. RankingRow::fromJSON
 * looks up that entry and fills one row from one JSON object. RankingSnapshot::fromData first
 * checks board-specific markers in the response. It then reads up to the board's limit of items,
 * dropping or refusing rows whose figure cannot be formatted, and finally picks a note line. The
 * em dash is the shared marker for an unreadable figure, and fromData compares against it to
 * decide whether to keep a row.
 */
#include <LauncherKit/GameFigures.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/Ranking.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace LauncherKit {

namespace {

// Placeholder for a figure that cannot be formatted; fromData treats a row whose value equals it
// as unreadable.
constexpr std::string_view emDash = "—";
constexpr std::string_view formatInvalid = "排行榜数据格式无效，请稍后刷新。";
constexpr std::string_view figureInvalid = "排行榜金额或积分格式无效，请稍后刷新。";

using Keys = std::vector<std::string_view>;

// How a board's figure is read.
enum class ValueRule { format, amount };
// How a board's second line is built.
enum class DetailRule {
    settledPeriods,
    levelLine,
    profession,
    rankTitle,
    taxPaid,
    rating,
    complaintSummary,
    testerSummary,
};

// Every board's choice of keys and formats, in one place.
struct BoardFormat {
    RankingMetric::Case board;
    Keys nameKeys;
    ValueRule valueRule;
    Keys valueKeys;
    int digits = 0;        // for ValueRule::format
    bool positive = false; // for ValueRule::amount
    DetailRule detail;
};

// Tried in order, so display_name wins when several of these keys hold non-empty text.
const Keys defaultNameKeys = {"display_name", "displayName", "sellerDisplayName", "buyerDisplayName", "name"};

const std::array<BoardFormat, RankingMetric::count>& boardFormats()
{
    using C = RankingMetric::Case;
    using V = ValueRule;
    using D = DetailRule;
    // Built once on first call. Amount boards read only their first value key, while revenue and
    // hours list two spellings that firstText tries in order.
    static const std::array<BoardFormat, RankingMetric::count> formats = {{
        {C::powerIncome, defaultNameKeys, V::format, {"settledIncome"}, 6, false, D::settledPeriods},
        {C::powerEnergy, defaultNameKeys, V::format, {"settledDeliveredKwh"}, 6, false, D::settledPeriods},
        {C::cityProfit, defaultNameKeys, V::format, {"netProfit"}, 6, false, D::settledPeriods},
        {C::cityScore, defaultNameKeys, V::format, {"operatingScore"}, 6, false, D::settledPeriods},
        {C::cityEfficiency, defaultNameKeys, V::format, {"effectiveEnergyRate"}, 1, false, D::settledPeriods},
        {C::balance, defaultNameKeys, V::amount, {"balance"}, 0, false, D::levelLine},
        {C::knowledge, defaultNameKeys, V::format, {"knowledgePoints"}, 6, false, D::profession},
        {C::debt, defaultNameKeys, V::amount, {"debt"}, 0, true, D::rankTitle},
        {C::tax, defaultNameKeys, V::amount, {"tax_paid"}, 0, true, D::taxPaid},
        {C::revenue, defaultNameKeys, V::format, {"total_revenue", "totalRevenue"}, 6, false, D::levelLine},
        {C::hours, defaultNameKeys, V::format, {"total_hours", "totalHours"}, 1, false, D::levelLine},
        {C::popularity, {"playerName"}, V::format, {"likeCount"}, 6, false, D::rating},
        {C::complaints, {"sellerName"}, V::format, {"complaintCount"}, 6, false, D::complaintSummary},
        {C::testers, defaultNameKeys, V::format, {"score"}, 6, false, D::testerSummary},
    }};
    return formats;
}

const BoardFormat& formatFor(RankingMetric metric)
{
    const auto& formats = boardFormats();
    // The result is dereferenced without a check, so every board passed in must have an entry in
    // the table.
    return *std::find_if(formats.begin(), formats.end(),
                         [&](const BoardFormat& f) { return f.board == metric.value(); });
}

std::string firstText(const JSONObject& json, const Keys& keys)
{
    for (auto key : keys) {
        // Empty text counts as missing, so a present but empty key falls through to the next one.
        std::string text = Dictionary::text(json, key);
        if (!text.empty())
            return text;
    }
    return {};
}

std::string decimal(std::int64_t value)
{
    // 24 bytes cover the 20 characters of the most negative 64-bit value, so to_chars cannot run
    // out of room.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatted(const JSONObject& json, const Keys& keys, int digits)
{
    return RankingRow::format(firstText(json, keys), digits);
}

std::string amountText(const JSONObject& json, std::string_view key, bool positive)
{
    // When GameFigures::amount yields nothing the row shows the em dash, which fromData reads as
    // an unreadable figure.
    return GameFigures::amount(json, key, positive).value_or(std::string(emDash));
}

// Blanks and line breaks at both ends, the Unicode ones included.
std::string_view trimmedWhitespace(std::string_view text)
{
    static constexpr std::array<std::string_view, 19> unicodeSpaces = {
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    auto strip = [&](bool front) {
        for (;;) {
            if (text.empty())
                return;
            char c = front ? text.front() : text.back();
            // '\t' through '\r' covers tab, line feed, vertical tab, form feed and carriage
            // return.
            if (c == ' ' || (c >= '\t' && c <= '\r')) {
                front ? text.remove_prefix(1) : text.remove_suffix(1);
                continue;
            }
            bool removed = false;
            // Each Unicode space is matched as its whole UTF-8 byte sequence, so a lone lead byte
            // is never removed.
            for (auto space : unicodeSpaces) {
                if (front ? text.starts_with(space) : text.ends_with(space)) {
                    front ? text.remove_prefix(space.size()) : text.remove_suffix(space.size());
                    removed = true;
                    break;
                }
            }
            if (!removed)
                return;
        }
    };
    strip(true);
    strip(false);
    return text;
}

[[noreturn]] void fail(std::string_view message)
{
    throw LauncherError(std::string(message), "", 0);
}

} // namespace

std::string RankingRow::format(std::string_view text, int digits)
{
    return GameFigures::formatDecimal(text, digits).value_or(std::string(emDash));
}

RankingRow RankingRow::fromJSON(const JSONObject& json, std::int64_t position, RankingMetric metric)
{
    const BoardFormat& board = formatFor(metric);
    RankingRow row;

    // Rank comes from rank_position, then rank, then the 1-based array position, with zero meaning
    // not given; the result is raised to at least 1, so rank -4 becomes 1.
    std::int64_t rank = Dictionary::intValue(json, "rank_position");
    if (rank == 0)
        rank = Dictionary::intValue(json, "rank");
    if (rank == 0)
        rank = position;
    row.id = std::max<std::int64_t>(rank, 1);

    row.userID = Dictionary::text(json, {"user_id", "userId", "sellerUserId", "buyerUserId"});
    row.name = firstText(json, board.nameKeys);
    // A row with no usable name key still shows a generic player label.
    if (row.name.empty())
        row.name = "玩家";
    auto level = parseInteger(Dictionary::text(json, {"nuclear_level", "nuclearLevel", "level"}));
    // A level that does not parse, or parses below 1, becomes 0, which selects the non-level
    // wording in levelLine.
    row.level = level && *level >= 1 ? *level : 0;
    row.isCurrentPlayer = Dictionary::boolValue(json, "isCurrentPlayer", false);

    // Format boards pass every value key to firstText with the board's digits; amount boards read
    // only the first key, with the board's sign flag.
    row.value = board.valueRule == ValueRule::format ? formatted(json, board.valueKeys, board.digits)
                                                     : amountText(json, board.valueKeys.front(), board.positive);

    // Computed for every board but used only by levelLine boards; level 7 gives "Lv.7".
    const std::string levelLine = row.level >= 1 ? "Lv." + decimal(row.level) : std::string("战役玩家");
    switch (board.detail) {
    case DetailRule::settledPeriods: {
        std::string periods = Dictionary::text(json, "settledPeriods");
        // The period count is copied as text, without parsing.
        row.detail = periods.empty() ? std::string("已结算玩家") : "已结算 " + periods + " 期";
        break;
    }
    case DetailRule::levelLine:
        row.detail = levelLine;
        break;
    case DetailRule::profession: {
        std::string profession = Dictionary::text(json, {"professionName", "professionDomain"});
        // The non_professional code and an empty value share one fixed label.
        row.detail = profession.empty() || profession == "non_professional" ? std::string("非电网专业 / 通识") : profession;
        row.secondaryValue = formatted(json, {"accuracy"}, 1);
        // Earned vouchers are filled only when the reward target names them; otherwise the field
        // keeps its default.
        if (Dictionary::text(json, "rewardTarget") == "earned_grid_vouchers")
            row.earnedVouchers = amountText(json, "earnedGridVouchers", false);
        break;
    }
    case DetailRule::rankTitle: {
        std::string title = Dictionary::text(json, {"rank_title_zh", "rank_title_en"});
        // Titles show only for ranks 1 to 10; lower rows get a fixed principal label even when a
        // title is sent.
        if (rank < 11 && !title.empty()) {
            row.title = title;
            row.detail = title;
        } else {
            row.detail = "未偿还本金";
        }
        break;
    }
    case DetailRule::taxPaid:
        row.detail = "累计实缴";
        break;
    case DetailRule::rating:
        // A row with no ratings gets a fixed label instead of an average.
        row.detail = Dictionary::intValue(json, "ratingCount") >= 1
            ? "综合评分 " + formatted(json, {"average"}, 1) + " / 10"
            : std::string("暂无评分");
        break;
    case DetailRule::complaintSummary: {
        // The count is clamped to at least 0 and the rate to 0..100, so those two parts are never
        // empty and only the name and category can drop out; an empty name with count 3, rate 140
        // and label "X" gives "3 人投诉 · 响应率 100% · X".
        std::vector<std::string> parts = {
            Dictionary::text(json, "playerName"),
            decimal(std::max<std::int64_t>(Dictionary::intValue(json, "complainantCount"), 0)) + " 人投诉",
            "响应率 " + decimal(std::clamp<std::int64_t>(Dictionary::intValue(json, "responseRate"), 0, 100)) + "%",
            Dictionary::text(json, "topCategoryLabel"),
        };
        for (const auto& part : parts) {
            if (part.empty())
                continue;
            if (!row.detail.empty())
                row.detail += " · ";
            row.detail += part;
        }
        break;
    }
    case DetailRule::testerSummary:
        // Each figure goes through RankingRow::format, so a missing one shows the em dash inside
        // the line and does not fail the row.
        row.detail = formatted(json, {"playTimeHours"}, 1) + " 小时 · " + formatted(json, {"feedbackCount"}, 2)
            + " 次反馈 · " + GameFigures::compact(formatted(json, {"gridVouchers"}, 2)) + " 电网券";
        break;
    }
    return row;
}

RankingSnapshot RankingSnapshot::fromData(const JSONObject& data, RankingMetric metric)
{
    // Returns a pointer into data, or null when the key is absent; it is valid only while data
    // lives.
    auto member = [&](std::string_view key) -> const JSONValue* {
        auto found = data.find(key);
        return found == data.end() ? nullptr : &found->second;
    };

    // Markers are checked before any item is read: tax needs both type and authority markers,
    // balance refuses any currency but earned grid vouchers yet accepts none, and testers fails
    // when storageError is true.
    if (metric == RankingMetric::tax) {
        const JSONValue* type = member("type");
        const JSONValue* authority = member("authority");
        if (!type || !(*type == JSONValue::string("tax")) || !authority
            || !(*authority == JSONValue::string("official_tax_receipts")))
            fail("缴税榜未返回官网实缴记录，请稍后刷新。");
    } else if (metric == RankingMetric::balance) {
        const JSONValue* currency = member("currency");
        if (currency && !(*currency == JSONValue::string("earned_grid_vouchers")))
            fail("收益电网券榜币种不匹配。");
    } else if (metric == RankingMetric::testers) {
        if (Dictionary::boolValue(data, "storageError", false))
            fail("玩家测试名单暂不可用。");
    }

    const JSONValue* items = member(metric.itemsKey());
    if (!items || items->kind() != JSONValue::Kind::array)
        fail(formatInvalid);

    RankingSnapshot snapshot;
    const JSONArray& elements = items->array();
    // A negative limit counts as 0; with 30 items and limit 20, only the first 20 are read.
    const std::size_t count = std::min(elements.size(), static_cast<std::size_t>(std::max(metric.limit(), 0)));
    for (std::size_t index = 0; index < count; ++index) {
        const JSONValue& element = elements[index];
        // Position is the array index plus one, so tax rows that are skipped still use up their
        // positions.
        const auto position = static_cast<std::int64_t>(index) + 1;
        // Only the tax board skips non-object items; on every other board one such item fails the
        // whole snapshot.
        if (element.kind() != JSONValue::Kind::object) {
            if (metric == RankingMetric::tax)
                continue;
            fail(formatInvalid);
        }
        const JSONObject& object = element.object();
        if (metric == RankingMetric::tax) {
            // A tax row whose rank is present but not a whole number in 1..20 is skipped; a row
            // with no rank key is kept.
            auto found = object.find("rank_position");
            if (found == object.end())
                found = object.find("rank");
            if (found != object.end()) {
                auto rank = parseInteger(found->second.text());
                if (!rank || *rank < 1 || *rank > 20)
                    continue;
            }
            RankingRow row = RankingRow::fromJSON(object, position, metric);
            // An unreadable tax figure drops the row quietly, where other boards fail.
            if (row.value == emDash)
                continue;
            snapshot.rows.push_back(std::move(row));
            continue;
        }
        if (metric == RankingMetric::complaints) {
            // A complaint row needs a seller name that is not blank after trimming Unicode
            // whitespace, and at least one complaint.
            if (trimmedWhitespace(Dictionary::text(object, "sellerName")).empty()
                || Dictionary::intValue(object, "complaintCount") < 1)
                fail("95598 投诉榜数据无效。");
        }
        RankingRow row = RankingRow::fromJSON(object, position, metric);
        if (row.value == emDash)
            fail(figureInvalid);
        snapshot.rows.push_back(std::move(row));
    }

    // myRank is kept only when it is 1 or more.
    const std::int64_t myRank = Dictionary::intValue(data, "myRank");
    if (myRank >= 1)
        snapshot.myRank = myRank;

    // Note priority: testers status first, then an empty tax board, then a pending-schema status,
    // then the board's detail text.
    if (metric == RankingMetric::testers) {
        std::string status;
        // A locked reward takes precedence over enrolment.
        if (Dictionary::boolValue(Dictionary::object(data, "reward"), "locked", false))
            status = "名单已锁定";
        else if (Dictionary::boolValue(data, "enrolled", false))
            status = "已入选";
        else
            status = "尚未入选";
        snapshot.note = std::string(metric.detail()) + " · " + status;
    } else if (metric == RankingMetric::tax && snapshot.rows.empty()) {
        snapshot.note = "暂无缴税排名";
    } else if (Dictionary::text(data, "status") == "schema_pending") {
        snapshot.note = "平台正在准备排行数据";
    } else {
        snapshot.note = std::string(metric.detail());
    }
    return snapshot;
}

} // namespace LauncherKit
