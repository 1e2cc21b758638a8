/*
 * Tests GameFigures, which turns JSON figures into display text, and PlayerTax and PlayerStorage,
 * which read a player summary through it. amount takes one of two inputs. The first is a
 * non-negative JSON number up to 2^53 − 1. The second is decimal text with up to 38 integer digits
 * and 6 fraction digits. It trims surrounding blanks, drops leading zeros and groups thousands
 * with commas; anything else gives nullopt, and positive also refuses zero. compact shortens an
 * already grouped amount to a unit with at most two decimals. formatDecimal rounds decimal text
 * half to even. The summary types show "—" where a figure is missing or not known.
 */
#include <LauncherKit/GameFigures.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace LauncherKit;

namespace {

// Builds a JSON number from its literal text; each literal here is expected to parse.
JSONValue number(std::string_view text) { return JSONValue::number(text).value(); }

JSONObject object(std::string_view json) { return decodeObject(json).value(); }

} // namespace

TEST(GameFiguresAmount, Table)
{
    // An empty value stands for an absent member. positive makes zero, such as "0.000", refused
    // while "0.001" still passes.
    struct Case {
        const char* name;
        std::optional<JSONValue> value;
        bool positive;
        std::optional<std::string> result;
    } const cases[] = {
        {"absent", std::nullopt, false, std::nullopt},
        {"2^53 - 1", number("9007199254740991"), false, "9,007,199,254,740,991"},
        {"2^53", number("9007199254740992"), false, std::nullopt},
        {"just above 2^53 - 1", number("9007199254740991.5"), false, std::nullopt},
        {"far above as exponent", number("1e30"), false, std::nullopt},
        {"twenty-digit text", JSONValue::string("12345678901234567890"), false, "12,345,678,901,234,567,890"},
        {"38-digit text", JSONValue::string(std::string(38, '9')), false,
         "99,999,999,999,999,999,999,999,999,999,999,999,999"},
        {"39-digit text", JSONValue::string(std::string(39, '9')), false, std::nullopt},
        {"padded text", JSONValue::string(" \n0012.50\u3000"), false, "12.50"},
        {"text keeps fraction zeros", JSONValue::string("1.50"), false, "1.50"},
        {"zero text, positive", JSONValue::string("0.000"), true, std::nullopt},
        {"zero text", JSONValue::string("0.000"), false, "0.000"},
        {"fraction only positive", JSONValue::string("0.001"), true, "0.001"},
        {"number zero", number("0"), false, "0"},
        {"number", number("1234567"), false, "1,234,567"},
        {"number with fraction", number("1234.5"), false, "1,234.5"},
        {"six fraction digits", JSONValue::string("1.123456"), false, "1.123456"},
        {"seven fraction digits", JSONValue::string("1.1234567"), false, std::nullopt},
        {"negative number", number("-5"), false, std::nullopt},
        {"grouped text", JSONValue::string("1,234"), false, std::nullopt},
        {"exponent text", JSONValue::string("1e5"), false, std::nullopt},
        {"bare point", JSONValue::string("12."), false, std::nullopt},
        {"leading point", JSONValue::string(".5"), false, std::nullopt},
        {"plus sign", JSONValue::string("+5"), false, std::nullopt},
        {"full-width digits", JSONValue::string("１２３"), false, std::nullopt},
        {"true", JSONValue::boolean(true), false, std::nullopt},
        {"empty text", JSONValue::string(""), false, std::nullopt},
        {"null", JSONValue::null(), false, std::nullopt},
        {"object", JSONValue::object({}), false, std::nullopt},
        {"three digits", JSONValue::string("000123"), false, "123"},
        {"four digits", JSONValue::string("1000"), false, "1,000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameFigures::amount(c.value, c.positive), c.result) << c.name;
}

// The member form looks up a key and formats it like the value form, so a null member and a
// missing key both give nullopt.
TEST(GameFiguresAmount, ObjectMember)
{
    const auto summary = object(R"({"a": 1500, "b": null})");
    EXPECT_EQ(GameFigures::amount(summary, "a", true), "1,500");
    EXPECT_EQ(GameFigures::amount(summary, "b", false), std::nullopt);
    EXPECT_EQ(GameFigures::amount(summary, "missing", false), std::nullopt);
}

// 8 << 20 is 8,388,608 characters. Only the digits count toward the length limit: "5" followed by
// 1024 spaces gives "5", and megabytes of leading newlines are trimmed away.
TEST(GameFiguresAmount, HugeTextIsRefusedAndPaddingStillTrimmed)
{
    // A reply can carry megabytes in one figure; it is refused without being copied around.
    EXPECT_EQ(GameFigures::amount(JSONValue::string(std::string(8 << 20, '7')), false), std::nullopt);
    EXPECT_EQ(GameFigures::amount(JSONValue::string(std::string(900, ' ') + "1234" + std::string(100, ' ')), false),
              "1,234");
    // The length rule holds for the amount, not for the blanks around it.
    EXPECT_EQ(GameFigures::amount(JSONValue::string("5" + std::string(1024, ' ')), false), "5");
    EXPECT_EQ(GameFigures::amount(JSONValue::string(std::string(8 << 20, '\n') + "5\u3000"), false), "5");
}

// The count of integer digits picks the unit: 7 digits give 10^6, 8 give 10^7, 9 to 12 give 10^8,
// 13 to 16 give 10^12, 17 to 20 give 10^16, and 21 or more give 10^20. For example, 1,005,000
// gives 1.005 at 10^6, and the third decimal 5 rounds half up to 1.01. A carry can climb:
// 999,999,999,999 gives 10000 at 10^8, which becomes 1 at 10^12. Text that does not parse, or is
// below a million, comes back unchanged.
TEST(GameFiguresCompact, Table)
{
    struct Case {
        std::string input;
        std::string result;
    } const cases[] = {
        {"12,345,678", "1.23千万"},
        {"1,500,000.99", "1.5百万"}, // the fraction is never used for rounding
        {"1,000,000", "1百万"},
        {"1000000", "1百万"},
        {"1,005,000", "1.01百万"},
        {"1,050,000", "1.05百万"},
        {"-123,456,789", "-1.23亿"},
        {"+1,234,567", "+1.23百万"},
        {"1,235,000", "1.24百万"},   // half up on the next digit
        {"1,234,999", "1.23百万"},   // only the next digit counts
        {"9,999,999", "1千万"},
        {"99,999,999", "1亿"},
        {"999,999,999", "10亿"},     // still below the next unit's count of digits
        {"999,999,999,999", "1万亿"},
        {"9,999,499,999", "99.99亿"},
        {"1234567890123", "1.23万亿"},
        {"12345678901234567", "1.23京"},
        {"123456789012345678901", "1.23垓"},
        {std::string(38, '9'), "1" + std::string(18, '0') + "垓"}, // the largest unit never moves on
        {"000001234567", "1.23百万"},
        {"123,456", "123,456"},
        {"abc", "abc"},
        {"", ""},
        {"-", "-"},
        {"1,234,567.x", "1,234,567.x"},
        {"1,234,567.", "1,234,567."},
        {"1,234,567.1.2", "1,234,567.1.2"},
        {"1234567a", "1234567a"},
        {"+-1234567", "+-1234567"},
        {" 1234567", " 1234567"},
        {std::string(39, '1'), std::string(39, '1')},
        {"1,234,567.١٢", "1.23百万"},    // any decimal digits are accepted in the unused fraction
        {"１２３４５６７", "１２３４５６７"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameFigures::compact(c.input), c.result) << c.input;
}

// Rounding is half to even on the exact decimal. 0.125 gives 0.12, 0.135 gives 0.14, and anything
// past the half, like 0.1250001, rounds up. Trailing zeros are dropped, a carry can add a digit
// (9.995 gives 10), and a result of zero loses its minus sign. A single leading minus is accepted,
// but blanks, exponents, grouping, a bare or leading point, and a plus sign are refused.
TEST(GameFiguresFormatDecimal, Table)
{
    struct Case {
        std::string input;
        int digits;
        std::optional<std::string> result;
    } const cases[] = {
        {"12345.678", 2, "12,345.68"},
        {"2.5", 0, "2"}, // half to even
        {"3.5", 0, "4"},
        {"2.51", 0, "3"},
        {"0.125", 2, "0.12"},
        {"0.135", 2, "0.14"},
        {"0.1250001", 2, "0.13"},
        {"9.995", 2, "10"},
        {"999999.96", 1, "1,000,000"},
        {"007", 6, "7"},
        {"1.50", 6, "1.5"},
        {"1.000", 2, "1"},
        {"-1234.5", 0, "-1,234"},
        {"-0.001", 2, "0"},
        {"-0", 0, "0"},
        {"123456789012345678901234567890123456789012.5", 0, "123,456,789,012,345,678,901,234,567,890,123,456,789,012"},
        {"0.00000000000000000001", 20, "0.00000000000000000001"},
        {"", 2, std::nullopt},
        {" 5", 2, std::nullopt},
        {"1e5", 2, std::nullopt},
        {"1,000", 2, std::nullopt},
        {"12.", 2, std::nullopt},
        {".5", 2, std::nullopt},
        {"+5", 2, std::nullopt},
        {"--5", 2, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameFigures::formatDecimal(c.input, c.digits), c.result) << c.input << " / " << c.digits;
}

// Each case formats the summary member named by its raw value, with zero accepted, so taxPaid 0
// shows "0". A negative or missing figure shows "—".
TEST(PlayerTax, CasesAndValues)
{
    ASSERT_EQ(PlayerTax::allCases().size(), 3u);
    EXPECT_EQ(PlayerTax::allCases()[0], PlayerTax::total);
    EXPECT_EQ(PlayerTax::allCases()[2], PlayerTax::grid);
    EXPECT_EQ(PlayerTax::fromRawValue("residentTaxPaid"), PlayerTax::resident);
    EXPECT_EQ(PlayerTax::fromRawValue("ResidentTaxPaid"), std::nullopt);
    EXPECT_EQ(PlayerTax::grid.rawValue(), "gridTaxPaid");
    EXPECT_EQ(PlayerTax::total.caption(), "缴税排行榜");
    EXPECT_EQ(PlayerTax::resident.title(), "居民缴税");

    const auto summary = object(R"({"taxPaid": 0, "gridTaxPaid": "12345.6", "residentTaxPaid": -1})");
    EXPECT_EQ(PlayerTax::total.value(summary), "0");
    EXPECT_EQ(PlayerTax::grid.value(summary), "12,345.6");
    EXPECT_EQ(PlayerTax::resident.value(summary), "—");
    EXPECT_EQ(PlayerTax::resident.value(JSONObject{}), "—");
}

// A storage line is settled only when its Known flag is the JSON boolean true and its value is a
// JSON boolean; any other combination shows the pending text. The loan is shown through amount,
// with zero allowed, only when loanOutstandingKnown is absent or true and loanCurrency is absent
// or "grid_local_vouchers". Otherwise, or when the figure does not parse, the loan line shows "—".
TEST(PlayerStorage, Lines)
{
    struct Case {
        const char* summary;
        const char* layout;
        const char* player;
        const char* loan;
    } const cases[] = {
        {"{}", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"hasLayoutSaveKnown": true, "hasLayoutSave": true, "hasPlayerDataKnown": true, "hasPlayerData": false})",
         "布局已保存", "暂无独立玩家数据", "—"},
        {R"({"hasLayoutSaveKnown": true, "hasLayoutSave": false, "hasPlayerDataKnown": true, "hasPlayerData": true})",
         "暂无云布局", "独立玩家数据已保存", "—"},
        // A text holding true is not a truth value, on either member.
        {R"({"hasLayoutSaveKnown": true, "hasLayoutSave": "true"})", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"hasLayoutSaveKnown": "true", "hasLayoutSave": true})", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"hasLayoutSaveKnown": false, "hasLayoutSave": true})", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"hasPlayerDataKnown": true})", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"loanOutstanding": 1500})", "布局状态待确认", "独立玩家数据状态待确认", "1,500"},
        {R"({"loanOutstandingKnown": false, "loanOutstanding": 1500})", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"loanOutstandingKnown": null, "loanOutstanding": 1500})", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"loanOutstandingKnown": true, "loanCurrency": "grid_local_vouchers", "loanOutstanding": 1500})",
         "布局状态待确认", "独立玩家数据状态待确认", "1,500"},
        {R"({"loanCurrency": "coins", "loanOutstanding": 1500})", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"loanCurrency": null, "loanOutstanding": 1500})", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"loanOutstandingKnown": true, "loanOutstanding": "abc"})", "布局状态待确认", "独立玩家数据状态待确认", "—"},
        {R"({"loanOutstanding": 0})", "布局状态待确认", "独立玩家数据状态待确认", "0"},
    };
    for (const auto& c : cases) {
        const PlayerStorage storage(object(c.summary));
        EXPECT_EQ(storage.layout, c.layout) << c.summary;
        EXPECT_EQ(storage.player, c.player) << c.summary;
        EXPECT_EQ(storage.loan, c.loan) << c.summary;
    }
}
