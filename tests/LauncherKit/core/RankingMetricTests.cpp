/*
 * Checks RankingMetric, a fixed set of leaderboard kinds, each with a raw text key, display texts
 * and the request its board sends. The first test pins the declaration order through allCases and
 * checks that parsing a raw value needs an exact match. The others check the heading rule, texts
 * that are easy to mistype, and each board's request path, item list key, row limit and login
 * flags. Every loop walks allCases, so a case added there and to expected is covered by each test.
 */
#include <LauncherKit/RankingMetric.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

using namespace LauncherKit;

TEST(RankingMetric, RawValuesRoundTripInDeclarationOrder)
{
    // Order matters: index i of allCases must carry expected[i], so a new case goes here in the
    // same place it is declared.
    const char* expected[] = {"powerIncome", "powerEnergy", "cityProfit", "cityScore",  "cityEfficiency",
                              "balance",     "knowledge",   "debt",       "tax",        "revenue",
                              "hours",       "popularity",  "complaints", "testers"};
    const auto& cases = RankingMetric::allCases();
    ASSERT_EQ(cases.size(), std::size(expected));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].rawValue(), expected[i]);
        EXPECT_EQ(cases[i].id(), expected[i]);
        // fromRawValue must return the case at the same index, so raw values must be unique and
        // parsing must undo rawValue.
        EXPECT_EQ(RankingMetric::fromRawValue(expected[i]), cases[i]);
    }
    EXPECT_EQ(RankingMetric::fromRawValue("tax"), RankingMetric::tax);
    // Parsing is exact: other letter case, surrounding spaces, empty text and unrelated words all
    // give nullopt rather than a nearest match.
    for (const char* text : {"Tax", "TAX", " tax", "tax ", "", "ranking"})
        EXPECT_EQ(RankingMetric::fromRawValue(text), std::nullopt) << text;

    // Building the set needs a std::hash specialisation. A size equal to count shows that no two
    // cases compare equal and that count matches allCases.
    std::unordered_set<RankingMetric> hashed(cases.begin(), cases.end());
    EXPECT_EQ(hashed.size(), RankingMetric::count);
}

TEST(RankingMetric, HeadingIsTitleWithSuffixExceptTaxAndTesters)
{
    EXPECT_EQ(RankingMetric::tax.heading(), "缴税排行榜");
    EXPECT_EQ(RankingMetric::testers.heading(), "玩家测试名单");
    EXPECT_EQ(RankingMetric::powerIncome.heading(), "供电公司售电收入排行榜");
    // Every other case builds its heading from its title plus the suffix, so only these two are
    // skipped.
    for (const auto metric : RankingMetric::allCases()) {
        if (metric == RankingMetric::tax || metric == RankingMetric::testers)
            continue;
        EXPECT_EQ(metric.heading(), std::string(metric.title()) + "排行榜") << metric.rawValue();
    }
}

TEST(RankingMetric, TextsThatAreEasyToMistype)
{
    // tax has an empty unit.
    EXPECT_TRUE(RankingMetric::tax.unit().empty());
    EXPECT_EQ(RankingMetric::complaints.title(), "95598 被投诉");
    EXPECT_EQ(RankingMetric::powerEnergy.shortTitle(), "售电量");
    EXPECT_EQ(RankingMetric::cityEfficiency.unit(), "%");
    EXPECT_EQ(RankingMetric::cityScore.detail(), "近 30 天权威结算 · 至少 3 期 / 10 kWh · 不含系统负载");
    EXPECT_EQ(RankingMetric::popularity.detail(), "按社区关卡点赞人数排序，同票比较综合评分");
    // Every case must have a title and a detail, even where its unit may be empty.
    for (const auto metric : RankingMetric::allCases()) {
        EXPECT_FALSE(metric.title().empty());
        EXPECT_FALSE(metric.detail().empty());
    }
}

TEST(RankingMetric, RequestsAndAccessRules)
{
    std::set<std::string> loginOnly;
    std::set<std::string> authenticated;
    for (const auto metric : RankingMetric::allCases()) {
        if (metric.requiresLogin())
            loginOnly.emplace(metric.rawValue());
        if (metric.authenticatedRequest())
            authenticated.emplace(metric.rawValue());
        EXPECT_TRUE(metric.path().starts_with("/wp-json/tarvo/v1/")) << metric.rawValue();
        // Expected limit: 10 for complaints, 100 for testers and 20 for every other board.
        EXPECT_EQ(metric.limit(), metric == RankingMetric::complaints ? 10 : metric == RankingMetric::testers ? 100 : 20)
            << metric.rawValue();
    }
    // requiresLogin and authenticatedRequest are separate flags: tax and popularity need a login
    // but send no authenticated request.
    EXPECT_EQ(loginOnly, (std::set<std::string>{"knowledge", "tax", "popularity", "testers"}));
    EXPECT_EQ(authenticated, (std::set<std::string>{"knowledge", "testers"}));

    for (const auto metric : {RankingMetric::balance, RankingMetric::debt, RankingMetric::tax, RankingMetric::revenue,
                              RankingMetric::hours}) {
        // These boards share one pattern: the raw value after the ranking prefix, a limit of 20,
        // and a list under the plain items key.
        EXPECT_EQ(metric.path(), "/wp-json/tarvo/v1/ranking/" + std::string(metric.rawValue()) + "?limit=20");
        EXPECT_EQ(metric.itemsKey(), "items");
    }
    // Boards sharing one reply read different lists of it.
    EXPECT_EQ(RankingMetric::powerIncome.path(), RankingMetric::powerEnergy.path());
    // The two power boards send one request; each reads its own list from the reply through
    // itemsKey.
    EXPECT_EQ(RankingMetric::powerIncome.itemsKey(), "incomeItems");
    EXPECT_EQ(RankingMetric::powerEnergy.itemsKey(), "energyItems");
    EXPECT_EQ(RankingMetric::cityProfit.path(), "/wp-json/tarvo/v1/power/rankings/load-players?limit=20");
    EXPECT_EQ(RankingMetric::cityScore.path(), RankingMetric::cityProfit.path());
    EXPECT_EQ(RankingMetric::cityEfficiency.path(), RankingMetric::cityProfit.path());
    EXPECT_EQ(RankingMetric::cityProfit.itemsKey(), "profitItems");
    EXPECT_EQ(RankingMetric::cityScore.itemsKey(), "scoreItems");
    EXPECT_EQ(RankingMetric::cityEfficiency.itemsKey(), "efficiencyItems");
    // Of the paths checked here, only complaints adds a period parameter besides the limit.
    EXPECT_EQ(RankingMetric::complaints.path(), "/wp-json/tarvo/v1/complaints/leaderboard?limit=10&period=30d");
    // testers and knowledge carry no query string.
    EXPECT_EQ(RankingMetric::testers.path(), "/wp-json/tarvo/v1/launcher/player-testers");
    EXPECT_EQ(RankingMetric::knowledge.path(), "/wp-json/tarvo/v1/quiz/leaderboard");
}
