// The dashboard members that the community views read (the header's count is the shell's, and
// its tests hold it to the same reading), and the rules built on them: message list and mark
// button, role summary, map cards and the map viewer's address.
#include <optional>
#include <string>
#include <vector>

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherConfiguration.h>

#include "CaseNames.h"
#include "ModelHarness.h"
#include "community/RoleSummaryViewModel.h"
#include "community/TerrainMapsViewModel.h"
#include "messages/GameMessagesViewModel.h"
#include "model/DashboardMembers.h"

namespace {

using LauncherKit::JSONObject;
using LauncherKit::RankingMetric;
using ModelTest::jsonObject;
namespace Dashboard = Corvane::Dashboard;
using Message = Dashboard::PlatformMessage;

// ---------------------------------------------------------------------------------------------
// Message summary

struct SummaryCase {
    // The case name is used both by ByCaseName for the test's name and by PrintTo.
    const char* name;
    const char* dashboard;
    std::int64_t unread;
    std::vector<Message> messages;
    std::optional<std::int64_t> markID; // what "全部标为已读" sends, or no button
};

// GoogleTest prints a parameter through PrintTo when a case fails. Printing just the name keeps
// the message vectors and optionals out of the output.
void PrintTo(const SummaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommunityDashboardSummary : public ::testing::TestWithParam<SummaryCase> {};

// One dashboard is read three ways: as the unread count, as the message list, and as the id the
// mark button would send.
TEST_P(CommunityDashboardSummary, ReadsCountMessagesAndMarkID)
{
    const SummaryCase& c = GetParam();
    const JSONObject dashboard = jsonObject(c.dashboard);
    // unreadCount is read from messageSummary only when that member is an object. A numeric text
    // such as "5" counts, while a non-whole value such as "2.5" reads as 0.
    EXPECT_EQ(Dashboard::unreadCount(dashboard), c.unread);
    // When items is not an array there are no messages. Items that are not objects still each
    // become an empty message, so positions are kept.
    EXPECT_EQ(Dashboard::messages(dashboard), c.messages);
    // The id sent is the largest positive id among numbers and numeric texts, for example 3, "12"
    // and 7 give 12. There is no button when no id is positive or when the unread count is 0, even
    // if an item is flagged unread.
    EXPECT_EQ(GameMessagesViewModel::markMessageID(dashboard), c.markID);
}

// Counts and ids are whole 64-bit values. 4294967301 is 2^32 + 5, and 9007199254740993 is 2^53 +
// 1, which a double cannot hold, so it beating the text ...992 shows ids are not read through a
// double. A numeric title 12.50 becomes "12.5", markup in the body stays as text, and isUnread "1"
// reads as true.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CommunityDashboardSummary,
    ::testing::Values(
        SummaryCase{"Empty", "{}", 0, {}, std::nullopt},
        SummaryCase{"SummaryNotAnObject", R"({"messageSummary":7})", 0, {}, std::nullopt},
        SummaryCase{"SummaryAnArray", R"({"messageSummary":[{"unreadCount":2}]})", 0, {}, std::nullopt},
        SummaryCase{"ItemsNotAnArray", R"({"messageSummary":{"unreadCount":2,"items":{"id":4}}})", 2, {},
                    std::nullopt},
        SummaryCase{"CountAsText", R"({"messageSummary":{"unreadCount":"5","items":[{"id":1}]}})", 5,
                    {Message{.id = 1}}, 1},
        SummaryCase{"CountNotWhole", R"({"messageSummary":{"unreadCount":"2.5","items":[{"id":1}]}})", 0,
                    {Message{.id = 1}}, std::nullopt},
        SummaryCase{"CountBeyond32Bits", R"({"messageSummary":{"unreadCount":4294967301,"items":[{"id":9}]}})",
                    4294967301LL, {Message{.id = 9}}, 9},
        SummaryCase{"LargestOfNumbersAndTexts",
                    R"({"messageSummary":{"unreadCount":2,"items":[{"id":3},{"id":"12"},{"id":7}]}})", 2,
                    {Message{.id = 3}, Message{.id = 12}, Message{.id = 7}}, 12},
        SummaryCase{"IdBeyondDoublePrecision",
                    R"({"messageSummary":{"unreadCount":1,"items":[{"id":9007199254740993},{"id":"9007199254740992"}]}})",
                    1, {Message{.id = 9007199254740993LL}, Message{.id = 9007199254740992LL}}, 9007199254740993LL},
        SummaryCase{"NonObjectItemsAreEmptyMessages",
                    R"({"messageSummary":{"unreadCount":1,"items":[5,"text",null,{"id":2,"title":"T"}]}})", 1,
                    {Message{}, Message{}, Message{}, Message{.id = 2, .title = "T"}}, 2},
        SummaryCase{"NoPositiveId", R"({"messageSummary":{"unreadCount":3,"items":[{"id":0},{"id":-4},{"title":"x"}]}})",
                    3, {Message{}, Message{.id = -4}, Message{.title = "x"}}, std::nullopt},
        SummaryCase{"NothingUnreadNoButton",
                    R"({"messageSummary":{"unreadCount":0,"items":[{"id":8,"isUnread":true}]}})", 0,
                    {Message{.id = 8, .isUnread = true}}, std::nullopt},
        SummaryCase{"FieldsAsSent",
                    R"({"messageSummary":{"unreadCount":1,"items":[{"id":4,"title":12.50,"body":"<b>hi</b>","updatedAt":"2026-03-01 08:00","isUnread":"1"}]}})",
                    1,
                    {Message{.id = 4, .title = "12.5", .body = "<b>hi</b>", .updatedAt = "2026-03-01 08:00", .isUnread = true}},
                    4}),
    TestSupport::ByCaseName());

// value holds the raw JSON written after "isUnread":, or nullptr when the member is left out.
struct UnreadCase {
    const char* name;
    const char* value;
    bool unread;
};

void PrintTo(const UnreadCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommunityDashboardUnread : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(CommunityDashboardUnread, IsUnreadReadsLikeAFlag)
{
    // A null value builds "{}", so the absent case tests a missing member rather than a JSON null.
    const std::string item = GetParam().value ? std::string(R"({"isUnread":)") + GetParam().value + "}" : "{}";
    EXPECT_EQ(Dashboard::message(jsonObject(item)).isUnread, GetParam().unread) << item;
}

// Only true, 1, "1" and "true" in any letter case mean unread. false, 0, "0", null, "yes" and an
// absent member all mean read.
INSTANTIATE_TEST_SUITE_P(Values, CommunityDashboardUnread,
                         ::testing::Values(UnreadCase{"True", "true", true}, UnreadCase{"OneAsText", R"("1")", true},
                                           UnreadCase{"TrueAsText", R"("true")", true}, UnreadCase{"TrueInCapitals", R"("TRUE")", true},
                                           UnreadCase{"One", "1", true}, UnreadCase{"False", "false", false},
                                           UnreadCase{"ZeroAsText", R"("0")", false}, UnreadCase{"Zero", "0", false},
                                           UnreadCase{"Null", "null", false}, UnreadCase{"YesAsText", R"("yes")", false},
                                           UnreadCase{"Absent", nullptr, false}),
                         TestSupport::ByCaseName());

// Each member expected to be an object reads as empty when it is a string, an array, a number or
// true. The level, which sits inside achievementSystem, is empty too. roleType is found only at
// powerSummary.currentRole.roleType.
TEST(CommunityDashboardMembers, MembersOfAnotherKindReadEmpty)
{
    const JSONObject dashboard =
        jsonObject(R"({"homeContent":"x","powerSummary":[1],"achievementSystem":3,"messageSummary":true})");
    EXPECT_TRUE(Dashboard::homeContent(dashboard).empty());
    EXPECT_TRUE(Dashboard::powerSummary(dashboard).empty());
    EXPECT_TRUE(Dashboard::achievementSystem(dashboard).empty());
    EXPECT_TRUE(Dashboard::level(dashboard).empty());
    EXPECT_EQ(Dashboard::roleType(dashboard), "");
    EXPECT_EQ(Dashboard::roleType(jsonObject(R"({"powerSummary":{"currentRole":{"roleType":"resident"}}})")), "resident");
}

// The count is written in full, without grouping or shortening, even above 32 bits.
TEST(CommunityDashboardMembers, MessagesSubtitleWritesTheWholeCount)
{
    EXPECT_EQ(GameMessagesViewModel::subtitle(0), QStringLiteral("游戏公告 · 0 条未读"));
    EXPECT_EQ(GameMessagesViewModel::subtitle(4294967301LL), QStringLiteral("游戏公告 · 4294967301 条未读"));
}

// ---------------------------------------------------------------------------------------------
// Role summary

struct TileExpectation {
    RankingMetric metric;
    std::string value;
};

// title, tiles, level and tooltip give the expected role summary for the dashboard text. level is
// nullopt when no level label should show.
struct RoleCase {
    const char* name;
    const char* dashboard;
    bool shown;
    std::string title;
    std::vector<TileExpectation> tiles;
    std::optional<std::string> level; // level text, or no level label
    std::string tooltip;
};

void PrintTo(const RoleCase& c, std::ostream* out)
{
    *out << c.name;
}

class RoleSummaryFixtures : public ::testing::TestWithParam<RoleCase> {};

// RoleSummary::from decides from the dashboard alone whether the block shows, what its title is,
// which two figure tiles it has, and the level label with its tooltip.
TEST_P(RoleSummaryFixtures, TitleTilesAndLevel)
{
    const RoleCase& c = GetParam();
    const RoleSummary summary = RoleSummary::from(jsonObject(c.dashboard));
    EXPECT_EQ(summary.shown, c.shown);
    EXPECT_EQ(summary.title, c.title);
    ASSERT_EQ(summary.tiles.size(), c.tiles.size());
    for (std::size_t i = 0; i < c.tiles.size(); ++i) {
        EXPECT_EQ(summary.tiles[i].metric, c.tiles[i].metric) << i;
        EXPECT_EQ(summary.tiles[i].value, c.tiles[i].value) << i;
    }
    EXPECT_EQ(summary.hasLevel, c.level.has_value());
    EXPECT_EQ(summary.levelText, c.level.value_or(""));
    EXPECT_EQ(summary.levelTooltip, c.tooltip);
}

// The same figures are used with each role, so the role alone picks the source. "resident" reads
// currentRoleMetrics, "watt_erly" reads seller, and any other or missing role reads seller's
// income with loadPlayer's profit.
const char* const powerFigures =
    R"("seller":{"settledDeliveredKwh":"1500","settledIncome":"123456789.5"},)"
    R"("currentRoleMetrics":{"netProfit":"-2500.25","effectiveEnergyRate":87.456},)"
    R"("loadPlayer":{"netProfit":"900","effectiveEnergyRate":"10"})";

std::string withRole(const std::string& role)
{
    return std::string(R"({"powerSummary":{"currentRole":{"roleType":")") + role + R"("},)" + powerFigures + "}}";
}

const std::string resident = withRole("resident");
const std::string supplier = withRole("watt_erly");
const std::string upperResident = withRole("Resident");
// This is the same figures with no currentRole object at all.
const std::string noRoleObject = std::string(R"({"powerSummary":{)") + powerFigures + "}}";

// Nothing shows for an empty dashboard or empty members. A level alone shows the general title
// with dash tiles. The level text is "Lv." plus currentLevel, two spaces and the title, and the
// tooltip puts totalXp between fixed words. Missing parts leave blanks in that pattern. "Resident"
// in another case is not the resident role. Figures are grouped with commas, and 87.456 is shown
// as 87.5.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RoleSummaryFixtures,
    ::testing::Values(
        RoleCase{"Empty", "{}", false, "", {}, std::nullopt, ""},
        RoleCase{"EmptyMembers", R"({"powerSummary":{},"achievementSystem":{"level":{}}})", false, "", {},
                 std::nullopt, ""},
        RoleCase{"OnlyLevel", R"({"achievementSystem":{"level":{"currentLevel":3,"title":"调度员","totalXp":"1200"}}})",
                 true, "经营概况",
                 {{RankingMetric::powerIncome, "—"}, {RankingMetric::cityProfit, "—"}}, "Lv.3  调度员",
                 "专家经验  1200 XP"},
        RoleCase{"LevelWithoutFigures", R"({"achievementSystem":{"level":{"title":"新人"}}})", true, "经营概况",
                 {{RankingMetric::powerIncome, "—"}, {RankingMetric::cityProfit, "—"}}, "Lv.  新人",
                 "专家经验   XP"},
        RoleCase{"Resident", resident.c_str(), true, "城市经营者",
                 {{RankingMetric::cityProfit, "-2,500.25"}, {RankingMetric::cityEfficiency, "87.5"}}, std::nullopt,
                 ""},
        RoleCase{"Supplier", supplier.c_str(), true, "供电公司",
                 {{RankingMetric::powerEnergy, "1,500"}, {RankingMetric::powerIncome, "123,456,789.5"}},
                 std::nullopt, ""},
        RoleCase{"RoleInAnotherCase", upperResident.c_str(), true, "经营概况",
                 {{RankingMetric::powerIncome, "123,456,789.5"}, {RankingMetric::cityProfit, "900"}}, std::nullopt,
                 ""},
        RoleCase{"NoRoleObject", noRoleObject.c_str(), true, "经营概况",
                 {{RankingMetric::powerIncome, "123,456,789.5"}, {RankingMetric::cityProfit, "900"}}, std::nullopt,
                 ""},
        RoleCase{"EmptyLevelObject", R"({"powerSummary":{"seller":{}},"achievementSystem":{"level":{}}})", true,
                 "经营概况", {{RankingMetric::powerIncome, "—"}, {RankingMetric::cityProfit, "—"}}, std::nullopt,
                 ""}),
    TestSupport::ByCaseName());

// The tile's figure is compact and its tooltip is full. 123456789.5 divided by 亿 (10^8) is
// 1.2345…, shown as "1.23亿" with the metric's unit after it. A powerSummary with no known figures
// still gives tiles, and their figure is a dash followed by the unit.
TEST(RoleSummaryTiles, CompactFigureWithUnitAndFullTooltip)
{
    const RoleSummary summary = RoleSummary::from(jsonObject(supplier));
    ASSERT_EQ(summary.tiles.size(), 2u);
    const auto& income = summary.tiles[1];
    const std::string unit(RankingMetric::powerIncome.unit());
    EXPECT_EQ(income.figure(), "1.23亿 " + unit);
    EXPECT_EQ(income.tooltip(), "123,456,789.5 " + unit);
    const RoleSummary empty = RoleSummary::from(jsonObject(R"({"powerSummary":{"x":1}})"));
    EXPECT_EQ(empty.tiles[0].figure(), "— " + std::string(RankingMetric::powerIncome.unit()));
}

// ---------------------------------------------------------------------------------------------
// Terrain maps

struct SubtitleCase {
    const char* name;
    const char* data;
    const char* subtitle;
};

void PrintTo(const SubtitleCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerrainMapsSubtitle : public ::testing::TestWithParam<SubtitleCase> {};

// The subtitle counts the maps array. It adds the limit part only when the limit is a positive
// whole number, given either as a number or as numeric text.
TEST_P(TerrainMapsSubtitle, CountAndLimit)
{
    EXPECT_EQ(TerrainMapsViewModel::subtitle(jsonObject(GetParam().data)), QString::fromUtf8(GetParam().subtitle));
}

// A limit of 0, a missing limit, text that is not a number and 2.5 all drop the limit part. A
// limit with no maps still shows, as "0 张 · 上限 1 张".
INSTANTIATE_TEST_SUITE_P(Fixtures, TerrainMapsSubtitle,
                         ::testing::Values(SubtitleCase{"CountAndLimit", R"({"maps":[{},{},{}],"limit":10})", "已创建 3 张 · 上限 10 张"},
                                           SubtitleCase{"LimitAsText", R"({"maps":[{},{},{}],"limit":"10"})", "已创建 3 张 · 上限 10 张"},
                                           SubtitleCase{"LimitZero", R"({"maps":[{}],"limit":0})", "已创建 1 张"},
                                           SubtitleCase{"NoLimit", R"({"maps":[{}]})", "已创建 1 张"},
                                           SubtitleCase{"LimitNotANumber", R"({"maps":[{}],"limit":"很多"})", "已创建 1 张"},
                                           SubtitleCase{"LimitNotWhole", R"({"maps":[{}],"limit":2.5})", "已创建 1 张"},
                                           SubtitleCase{"NoMaps", R"({"maps":[],"limit":1})", "已创建 0 张 · 上限 1 张"},
                                           SubtitleCase{"Empty", "{}", "已创建 0 张"}),
                         TestSupport::ByCaseName());

struct CardCase {
    const char* name;
    const char* map;
    // The card fields are, in order: name, size line, save line, thumbnail address and map key.
    TerrainMapCard card;
};

void PrintTo(const CardCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerrainMapsCards : public ::testing::TestWithParam<CardCase> {};

TEST_P(TerrainMapsCards, Texts)
{
    // Cards are compared whole, so a change to any one text fails the case.
    EXPECT_EQ(TerrainMapCard::from(jsonObject(GetParam().map)), GetParam().card);
}

// A height given as text is used as is. Missing fields leave blanks between the fixed separators.
// An empty updated_at falls back to created_at. has_game_save reads "1" as true and "0" as false.
// A thumbnail is kept only when it is https without user info, and a markup name stays plain text.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, TerrainMapsCards,
    ::testing::Values(
        CardCase{"Full",
                 R"({"name":"北岸平原","width":1024,"height":"768","area_km2":36.5,"format":"png","has_game_save":true,)"
                 R"("updated_at":"2026-05-01","created_at":"2026-04-01","thumb_url":"https://cdn.example.com/a.png","map_key":"k1"})",
                 {"北岸平原", "1024 × 768 · 36.5 km² · png", "已有游戏存档 · 2026-05-01", "https://cdn.example.com/a.png",
                  "k1"}},
        CardCase{"Missing", "{}", {"", " ×  ·  km² · ", "暂无游戏存档 · ", "", ""}},
        CardCase{"EmptyUpdateFallsBack", R"({"updated_at":"","created_at":"2026-04-01","has_game_save":"0"})",
                 {"", " ×  ·  km² · ", "暂无游戏存档 · 2026-04-01", "", ""}},
        CardCase{"SaveAsText", R"({"has_game_save":"1"})", {"", " ×  ·  km² · ", "已有游戏存档 · ", "", ""}},
        CardCase{"HttpThumbnailRefused", R"({"thumb_url":"http://cdn.example.com/a.png"})",
                 {"", " ×  ·  km² · ", "暂无游戏存档 · ", "", ""}},
        CardCase{"ThumbnailWithUserRefused", R"({"thumb_url":"https://u:p@cdn.example.com/a.png"})",
                 {"", " ×  ·  km² · ", "暂无游戏存档 · ", "", ""}},
        CardCase{"JavascriptThumbnailRefused", R"j({"thumb_url":"javascript:alert(1)"})j",
                 {"", " ×  ·  km² · ", "暂无游戏存档 · ", "", ""}},
        CardCase{"MarkupNameKeptAsText", R"({"name":"<img src=x>","map_key":"a+b"})",
                 {"<img src=x>", " ×  ·  km² · ", "暂无游戏存档 · ", "", "a+b"}}),
    TestSupport::ByCaseName());

struct ViewerCase {
    const char* name;
    const char* key;
    const char* query; // nullptr: no query at all
};

void PrintTo(const ViewerCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerrainMapsViewerURL : public ::testing::TestWithParam<ViewerCase> {};

TEST_P(TerrainMapsViewerURL, EncodesTheKeyAsOneQueryValue)
{
    // The expected base is the website address with path /terrain-download/ and its query removed.
    auto expected = LauncherKit::LauncherConfiguration::website();
    expected.path = "/terrain-download/";
    expected.query.reset();
    const std::string base = expected.text();
    const std::string url = TerrainMapsViewModel::mapViewerURL(GetParam().key);
    // An empty key gives the bare base, with no "?" at all.
    if (!GetParam().query) {
        EXPECT_EQ(url, base);
        return;
    }
    // The key is sent as UTF-8 with every byte percent-encoded except the unreserved - _ . ~. That
    // is why "+" becomes %2B and is not read back as a space, and "%" becomes %25.
    EXPECT_EQ(url, base + "?" + GetParam().query);
    // The address parses back to one "map_key" item holding the key unchanged.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed.path(), QStringLiteral("/terrain-download/"));
    const QUrlQuery items(parsed);
    // Exactly one item means the "&" and "=" inside the key did not split it into more query
    // items.
    EXPECT_EQ(items.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(items.queryItemValue(QStringLiteral("map_key"), QUrl::FullyDecoded), QString::fromUtf8(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(Keys, TerrainMapsViewerURL,
                         ::testing::Values(ViewerCase{"NoKey", "", nullptr}, ViewerCase{"UnreservedCharacters", "abc-1_2.3~", "map_key=abc-1_2.3~"},
                                           ViewerCase{"Plus", "a+b", "map_key=a%2Bb"}, ViewerCase{"Space", "a b", "map_key=a%20b"},
                                           ViewerCase{"QuerySeparators", "x&y=1#z", "map_key=x%26y%3D1%23z"},
                                           ViewerCase{"ChineseAndSlash", "地图/1?", "map_key=%E5%9C%B0%E5%9B%BE%2F1%3F"},
                                           ViewerCase{"Percent", "100%", "map_key=100%25"}),
                         TestSupport::ByCaseName());

} // namespace
