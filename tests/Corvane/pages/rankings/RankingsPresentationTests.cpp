// The leaderboards' presentation rules: groups, symbols and colours, the rank badge, the board
// states, the player's own row and the search.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Palette.h"
#include "SymbolImageProvider.h"
#include "rankings/RankingPresentation.h"

namespace {

using LauncherKit::RankingMetric;
using LauncherKit::RankingRow;
using Rankings::BoardState;
using Rankings::RankingGroup;

// Builds a std::string from the board's raw value so boards can be compared, counted in a multiset
// and streamed into failure messages.
std::string raw(RankingMetric metric) { return std::string(metric.rawValue()); }

// Checks three things together: the groups come in a fixed order, each group lists its boards in a
// fixed order, and every board of RankingMetric::allCases appears in exactly one group. A board
// left out of every group counts 0 and fails; a board listed in two groups counts 2 and fails.
TEST(RankingsGroups, EveryBoardStandsInExactlyOneGroupInTheGroupsOrder)
{
    // The order of the pairs is the order allCases must return, and each inner list is the order
    // metrics() must return.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"供电公司", {"powerIncome", "powerEnergy"}},
        {"城市经营", {"cityProfit", "cityScore", "cityEfficiency"}},
        {"账户排行", {"balance", "tax", "debt", "revenue", "hours"}},
        {"知识挑战", {"knowledge"}},
        {"玩家社区", {"popularity", "complaints", "testers"}},
    };
    // ASSERT rather than EXPECT: a size mismatch stops the test before expected[i] is indexed past
    // its end.
    ASSERT_EQ(RankingGroup::allCases().size(), expected.size());
    // A multiset, not a set, so that a board listed by two groups is counted twice and the count
    // check below catches it.
    std::multiset<std::string> seen;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RankingGroup group = RankingGroup::allCases()[i];
        EXPECT_EQ(group.rawValue().toStdString(), expected[i].first);
        EXPECT_EQ(group.id(), group.rawValue());
        std::vector<std::string> members;
        for (const RankingMetric metric : group.metrics()) {
            members.push_back(raw(metric));
            seen.insert(raw(metric));
            // The reverse lookup must agree with the forward list: each board maps back to the
            // group that lists it.
            EXPECT_EQ(RankingGroup::group(metric), group) << raw(metric);
        }
        EXPECT_EQ(members, expected[i].second) << expected[i].first;
    }
    for (const RankingMetric metric : RankingMetric::allCases())
        EXPECT_EQ(seen.count(raw(metric)), 1u) << raw(metric);
}

// fromRawValue accepts only the exact group title. A prefix such as "账户", surrounding spaces, an
// English word and the empty string all give nullopt, because nothing is trimmed or matched
// partly.
TEST(RankingsGroups, RawValueLookupIsExact)
{
    const std::vector<std::pair<QString, std::optional<RankingGroup>>> cases = {
        {QStringLiteral("账户排行"), RankingGroup::Case::account},
        {QStringLiteral("供电公司"), RankingGroup::Case::power},
        {QStringLiteral("玩家社区"), RankingGroup::Case::community},
        {QStringLiteral("账户"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" 账户排行"), std::nullopt},
        {QStringLiteral("账户排行 "), std::nullopt},
        {QStringLiteral("account"), std::nullopt},
    };
    for (const auto& [text, group] : cases)
        EXPECT_EQ(RankingGroup::fromRawValue(text), group) << text.toStdString();
}

// Colour rule: every board defaults to the accent colour. The amber set takes warning, the city
// boards take info, and knowledge takes success. Each board's icon must be a symbol that
// SymbolImageProvider bundles.
TEST(RankingsGroups, EveryBoardHasABundledSymbolAndItsThemeColour)
{
    using C = RankingMetric::Case;
    const std::set<C> amber{C::balance, C::debt, C::tax, C::complaints};
    const std::set<C> blue{C::cityProfit, C::cityScore, C::cityEfficiency};
    for (const RankingMetric metric : RankingMetric::allCases()) {
        const QString icon = Rankings::metricIcon(metric);
        EXPECT_TRUE(SymbolImageProvider::hasSymbol(icon)) << raw(metric) << " " << icon.toStdString();
        QColor expected = Palette::accent();
        if (amber.count(metric.value()))
            expected = Palette::warning();
        else if (blue.count(metric.value()))
            expected = Palette::info();
        else if (metric == RankingMetric::knowledge)
            expected = Palette::success();
        EXPECT_EQ(Rankings::metricColor(metric), expected) << raw(metric);
    }
    // Pins two exact icon names, on top of the general check that each icon exists.
    EXPECT_EQ(Rankings::metricIcon(RankingMetric::debt), QStringLiteral("building.columns"));
    EXPECT_EQ(Rankings::metricIcon(RankingMetric::powerEnergy), QStringLiteral("bolt.horizontal.circle"));
    // The states and the podium draw these too.
    for (const char* symbol : {"lock", "wifi.exclamationmark", "chart.bar.xaxis", "magnifyingglass",
                               "xmark.circle.fill", "arrow.clockwise", "crown.fill", "person.2"})
        EXPECT_TRUE(SymbolImageProvider::hasSymbol(QString::fromLatin1(symbol))) << symbol;
}

// Rank badge rules. The text is padded to two digits: 1 gives "01", 0 gives "00", 123 stays "123"
// and -1 stays "-1". Rank 1 is warning, 2 silver and 3 bronze, and every other rank is muted.
// Ranks up to 3, including 0 and -1, get a fill tinted with their text colour at about 10%
// opacity; from 4 on, the fill is fully transparent.
TEST(RankingsRankNumber, TextColourAndGroundByRank)
{
    const QColor muted = Palette::textMuted();
    const QColor silver = Palette::rgb(185, 206, 220);
    const QColor bronze = Palette::rgb(215, 169, 130);
    struct Case {
        qint64 rank;
        const char* text;
        QColor color;
        bool tinted;
    };
    const std::vector<Case> cases = {
        {-1, "-1", muted, true}, {0, "00", muted, true},   {1, "01", Palette::warning(), true},
        {2, "02", silver, true}, {3, "03", bronze, true},  {4, "04", muted, false},
        {7, "07", muted, false}, {123, "123", muted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rank);
        EXPECT_EQ(Rankings::rankText(c.rank), QString::fromLatin1(c.text));
        EXPECT_EQ(Rankings::rankColor(c.rank), c.color);
        // The text colour itself is always opaque; only the fill carries the transparency.
        EXPECT_EQ(Rankings::rankColor(c.rank).alphaF(), 1.0);
        const QColor fill = Rankings::rankFill(c.rank);
        if (c.tinted) {
            // Compares only the RGB channels, since the fill's alpha is checked separately.
            EXPECT_EQ(fill.rgb(), c.color.rgb());
            EXPECT_NEAR(fill.alphaF(), 0.1, 0.005);
        } else {
            EXPECT_EQ(fill.alpha(), 0);
        }
    }
}

// Sets only the fields the search and own-row rules read: id, name, userID and the platform's
// current-player mark. The rest keep their defaults.
RankingRow row(std::int64_t id, std::string name, std::string userID, bool mine = false)
{
    RankingRow r;
    r.id = id;
    r.name = std::move(name);
    r.userID = std::move(userID);
    r.isCurrentPlayer = mine;
    return r;
}

// A search that is blank after trimming returns every row in order. Otherwise names match as
// substrings without regard to case, while identifiers match as case-sensitive substrings. So "04"
// finds "2048", "AbC" finds "AbC9" but "abc" finds nothing. "a g" keeps its inner space, so it
// matches "Alpha Grid" but not "alphabet".
TEST(RankingsSearch, TrimmedTextMatchesNamesWithoutCaseAndIdentifiersExactly)
{
    const std::vector<RankingRow> rows = {
        row(1, "Alpha Grid", "1001"), row(2, "北岸电力", "2048"), row(3, "alphabet", "77"), row(4, "Zeta", "AbC9"),
    };
    const std::vector<std::pair<QString, std::vector<std::int64_t>>> cases = {
        {QString(), {1, 2, 3, 4}},
        {QStringLiteral("   "), {1, 2, 3, 4}},
        {QStringLiteral("\t\n"), {1, 2, 3, 4}},
        {QStringLiteral("ALPHA"), {1, 3}},
        {QStringLiteral("  alpha "), {1, 3}},   // compared trimmed
        {QStringLiteral("a g"), {1}},           // inner space kept
        {QStringLiteral("北岸"), {2}},
        {QStringLiteral("04"), {2}},            // part of an identifier
        {QStringLiteral("AbC"), {4}},
        {QStringLiteral("abc"), {}},            // identifiers compare with their exact characters
        {QStringLiteral("nobody"), {}},
    };
    for (const auto& [search, ids] : cases) {
        std::vector<std::int64_t> found;
        for (const RankingRow& r : Rankings::filteredRows(rows, search))
            found.push_back(r.id);
        EXPECT_EQ(found, ids) << "search \"" << search.toStdString() << "\"";
    }
}

// boardState applies the first rule that holds. First, a login board (here knowledge and tax)
// shows signIn while signed out, whatever its data. Then loading wins even over existing rows. A
// default board with neither updatedAt nor error also counts as loading. After that comes error,
// then rows, and empty when loaded with no rows.
TEST(RankingsBoardState, FirstStateThatApplies)
{
    using Board = Corvane::RankingBoardState;
    // Has a load time but no rows, which is the empty case.
    Board loaded;
    loaded.updatedAt = std::chrono::system_clock::now();
    Board withRows = loaded;
    withRows.rows = {row(1, "A", "1")};
    Board failed;
    failed.error = "坏了";
    Board loading;
    loading.loading = true;
    Board reloading = withRows; // a reload keeps nothing visible of the earlier rows
    reloading.loading = true;

    struct Case {
        const char* name;
        RankingMetric metric;
        Board board;
        bool signedIn;
        BoardState expected;
    };
    const std::vector<Case> cases = {
        {"login board signed out", RankingMetric::knowledge, withRows, false, BoardState::signIn},
        {"login board signed out, loading", RankingMetric::tax, loading, false, BoardState::signIn},
        {"login board signed in", RankingMetric::knowledge, withRows, true, BoardState::rows},
        {"loading", RankingMetric::balance, loading, false, BoardState::loading},
        {"loading over rows", RankingMetric::balance, reloading, false, BoardState::loading},
        {"reset, never loaded", RankingMetric::balance, Board{}, false, BoardState::loading},
        {"failed", RankingMetric::balance, failed, false, BoardState::error},
        {"rows", RankingMetric::balance, withRows, false, BoardState::rows},
        {"empty", RankingMetric::balance, loaded, false, BoardState::empty},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rankings::boardState(c.metric, c.board, c.signedIn), c.expected) << c.name;
}

// A row is the player's own if the platform marked it, even without a session. Otherwise it is own
// only when its userID text equals the session's id exactly. Without a session, "1024" does not
// count; with session 1024, "10240" (not a prefix match) and "" do not count either.
TEST(RankingsOwnRow, PlatformMarkOrTheSignedInIdentifier)
{
    LauncherKit::UserSession session;
    session.userID = 1024;
    EXPECT_TRUE(Rankings::isOwnRow(row(1, "A", "9", true), std::nullopt));
    EXPECT_FALSE(Rankings::isOwnRow(row(1, "A", "1024"), std::nullopt));
    EXPECT_TRUE(Rankings::isOwnRow(row(1, "A", "1024"), session));
    EXPECT_FALSE(Rankings::isOwnRow(row(1, "A", "10240"), session));
    EXPECT_FALSE(Rankings::isOwnRow(row(1, "A", ""), session));
}

} // namespace
