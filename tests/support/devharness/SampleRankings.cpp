/*
 * Generates leaderboard rows in code instead of writing them out. items() turns a row count, the
 * index of the sample account's row and a per-board field callback into a JSON array. figure()
 * makes values that shrink as the rank grows, and data() wraps each board in a code-0 envelope.
 * scriptSampleRankings registers one reply per leaderboard route. It places the sample account on
 * the seller, balance, hours, tax, quiz and tester boards, and where a board reports a myRank, the
 * account sits at that row.
 */
#include "SampleRankings.h"

#include <functional>
#include <vector>

namespace DevHarness {
namespace {

using TestSupport::Reply;

// Rows pick a name by index modulo the list's twenty entries, so boards longer than twenty rows,
// such as the forty-row tester board, repeat names.
const std::vector<std::string> names = {
    "北岸电力", "南湖储能", "<b>星河</b>售电", "澜川东区电网", "青石风电合作社", "远山光伏",
    "Tidewater Grid", "云岭水电", "晨曦能源工作室", "白塔调度中心", "海湾微网", "northwind",
    "金沙输配", "雾港电力", "松涛热电", "长桥储能站", "曙光配售电", "清溪电力", "一座很长很长名字的城市电网运营公司", "落霞光热",
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Rows 1..count as JSON objects; `fields` gives the board's own members of a row (0-based
// index, whether it is the sample account's row).
std::string items(int count, std::int64_t userID, const std::string& displayName, int ownIndex,
                  const std::function<std::string(int, bool)>& fields)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        const bool own = i == ownIndex;
        // Other rows get synthetic IDs that step by seven from 3000: row 0 is 3000 and row 2 is
        // 3014.
        const std::string id = own ? std::to_string(userID) : std::to_string(3000 + i * 7);
        const std::string& name = own ? displayName : names[static_cast<std::size_t>(i) % names.size()];
        if (i > 0)
            text += ",";
        // The same name goes into displayName, playerName and sellerName, so each board finds it
        // under whichever key it reads. quoted() adds no escaping, so names must not contain
        // quotes or backslashes.
        text += R"({"rank":)" + std::to_string(i + 1) + R"(,"userId":")" + id + R"(","displayName":)" + quoted(name)
            + R"(,"playerName":)" + quoted(name) + R"(,"sellerName":)" + quoted(name) + "," + fields(i, own) + "}";
    }
    return text + "]";
}

std::string data(const std::string& json) { return R"({"code":0,"data":)" + json + "}"; }

// A figure that falls with the rank, with fraction digits when asked.
std::string figure(long long top, int i, bool fraction = false)
{
    // The division happens first. figure(980, 2) is 980 - 42 * 2 = 896, and with fraction set the
    // suffix is 10 + (2 * 3 % 89) = 16, giving "896.16".
    const long long value = top - top / 23 * i;
    return fraction ? std::to_string(value) + "." + std::to_string(10 + i * 3 % 89) : std::to_string(value);
}

} // namespace

void scriptSampleRankings(TestSupport::TestPlatform& platform, std::int64_t userID, const std::string& displayName)
{
    const auto rows = [&](int count, int ownIndex, const std::function<std::string(int, bool)>& fields) {
        return items(count, userID, displayName, ownIndex, fields);
    };

    // Own index 3 makes the sample account rank 4, which matches the reply's myRank. The same rows
    // serve as both the income list and the energy list.
    const std::string sellers = rows(14, 3, [](int i, bool) {
        return R"("settledIncome":")" + figure(986543210, i, true) + R"(","settledDeliveredKwh":")"
            + figure(5400000, i) + R"(","settledPeriods":")" + std::to_string(12 - i % 5) + "\"";
    });
    platform.on("GET", "/wp-json/tarvo/v1/power/rankings/sellers",
                Reply::json(data(R"({"incomeItems":)" + sellers + R"(,"energyItems":)" + sellers + R"(,"myRank":4})")));

    // Own index -1 never equals a row index, so the sample account appears in none of the three
    // player lists.
    const std::string players = rows(9, -1, [](int i, bool) {
        return R"("netProfit":")" + figure(12345678, i, true) + R"(","operatingScore":")" + figure(980, i)
            + R"(","effectiveEnergyRate":")" + std::to_string(97 - i * 3) + R"(.5","settledPeriods":"6")";
    });
    platform.on("GET", "/wp-json/tarvo/v1/power/rankings/load-players",
                Reply::json(data(R"({"profitItems":)" + players + R"(,"scoreItems":)" + players
                                 + R"(,"efficiencyItems":)" + players + "}")));

    // Shared by the balance, revenue and hours boards. key names the value field, and each row
    // gets a level of 30 minus its index.
    const auto levelled = [&](const char* key, long long top, int count, int own) {
        return data(R"({"items":)" + rows(count, own, [key, top](int i, bool) {
            return "\"" + std::string(key) + R"(":")" + figure(top, i) + R"(","level":)" + std::to_string(30 - i);
        }) + "}");
    };
    platform.on("GET", "/wp-json/tarvo/v1/ranking/balance", Reply::json(levelled("balance", 8800000, 20, 5)));
    platform.on("GET", "/wp-json/tarvo/v1/ranking/revenue", Reply::json(levelled("total_revenue", 456789012, 20, -1)));
    platform.on("GET", "/wp-json/tarvo/v1/ranking/hours", Reply::json(levelled("total_hours", 1880, 20, 2)));

    // Only the first three rows carry a title, and the first one's differs from the other two.
    // Every other row sends an empty string.
    platform.on("GET", "/wp-json/tarvo/v1/ranking/debt", Reply::json(data(R"({"items":)" + rows(12, -1, [](int i, bool) {
        const std::string title = i < 3 ? std::string(i == 0 ? "首席负债官" : "高杠杆经营者") : std::string();
        return R"("debt":")" + figure(3200000, i) + R"(","rank_title_zh":")" + title + "\"";
    }) + "}")));

    // Own index 1 puts the sample account at rank 2, the myRank the reply reports.
    platform.on("GET", "/wp-json/tarvo/v1/ranking/tax",
                Reply::json(data(R"({"type":"tax","authority":"official_tax_receipts","items":)"
                                 + rows(8, 1, [](int i, bool) { return R"("tax_paid":")" + figure(356000, i) + "\""; })
                                 + R"(,"myRank":2})")));

    platform.on("POST", "/wp-json/tarvo/v1/quiz/leaderboard",
                Reply::json(data(R"({"items":)" + rows(11, 0, [](int i, bool) {
                    // Row 4 sends a dash instead of a percentage, so the accuracy column has a
                    // non-numeric value to show.
                    const std::string accuracy = i == 4 ? std::string("—") : std::to_string(98 - i * 2) + ".5";
                    return R"("knowledgePoints":")" + figure(2400, i) + R"(","professionName":")"
                        + (i % 3 == 0 ? std::string("电气工程") : std::string("non_professional")) + R"(","accuracy":")"
                        + accuracy + R"(","rewardTarget":"earned_grid_vouchers","earnedGridVouchers":")"
                        + figure(12600000, i) + "\"";
                }) + R"(,"myRank":1})")));

    platform.on("GET", "/wp-json/tarvo/v1/community/author-rankings",
                Reply::json(data(R"({"items":)" + rows(6, -1, [](int i, bool) {
                    return R"("likeCount":")" + figure(860, i) + R"(","ratingCount":)" + std::to_string(i == 5 ? 0 : 12 - i)
                        + R"(,"average":"8.)" + std::to_string(9 - i) + "\"";
                }) + "}")));

    platform.on("GET", "/wp-json/tarvo/v1/complaints/leaderboard",
                Reply::json(data(R"({"items":)" + rows(10, -1, [](int i, bool) {
                    return R"("complaintCount":)" + std::to_string(40 - i * 3) + R"(,"complainantCount":)"
                        + std::to_string(30 - i * 2) + R"(,"responseRate":)" + std::to_string(60 + i * 4)
                        + R"(,"topCategoryLabel":"停电投诉")";
                }) + "}")));

    // Forty rows with the sample account at index 7, rank 8, matching myRank.
    platform.on("POST", "/wp-json/tarvo/v1/launcher/player-testers",
                Reply::json(data(R"({"enrolled":true,"items":)" + rows(40, 7, [](int i, bool) {
                    return R"("score":")" + figure(9800, i) + R"(","playTimeHours":")" + figure(320, i)
                        + R"(","feedbackCount":")" + std::to_string(25 - i / 2) + R"(","gridVouchers":")"
                        + figure(2500000, i) + "\"";
                }) + R"(,"myRank":8})")));
}

} // namespace DevHarness
