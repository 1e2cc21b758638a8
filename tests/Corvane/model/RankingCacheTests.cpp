/*
 * Tests the model's ranking-board cache against the loopback test platform and the harness clock.
 * They check which boards are requested when signed in or out, and the sixty-second freshness
 * window. They also check that a forced load wins over one still running, that failures are kept
 * per board, and that replies arriving after a sign-out are dropped. Each test builds a Harness,
 * makes the model, scripts or holds routes, then drives the model's coroutines with finish (wait
 * for the end) or launch (run on while the test inspects).
 */
#include <QSignalSpy>

#include "ModelHarness.h"

using namespace ModelTest;
using LauncherKit::RankingMetric;
using TestSupport::Reply;

namespace {

// A successful board with no rows and the given own rank; 4 gives
// {"code":0,"data":{"items":[],"myRank":4}}.
std::string boardWithRank(int rank)
{
    return dataReply(R"({"items":[],"myRank":)" + std::to_string(rank) + "}");
}

} // namespace

// Reading a board never loaded gives the default state without emitting rankingBoardChanged. The
// QML map shows it as not loading, with null error and rank.
TEST(RankingCache, ABoardNeverLoadedReadsEmptyAndStoresNothing)
{
    Harness harness;
    auto& model = harness.makeModel();
    QSignalSpy changed(&model, &LauncherModel::rankingBoardChanged);
    EXPECT_EQ(model.rankingBoard(RankingMetric::hours), Corvane::RankingBoardState{});
    const QVariantMap value = model.rankingBoardValue(QStringLiteral("hours"));
    EXPECT_FALSE(value.value("loading").toBool());
    EXPECT_TRUE(value.value("error").isNull());
    EXPECT_TRUE(value.value("myRank").isNull());
    EXPECT_EQ(changed.count(), 0);
}

// Signed out, the four boards that need a session stay default and send nothing. The five public
// boards load without error. Exactly five requests go out, all GETs without an Authorization
// header.
TEST(RankingCache, SignedOutTheLoginOnlyBoardsStayEmptyWithoutARequest)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(finish(model.refreshRankings(false)));

    for (const RankingMetric metric : {RankingMetric::knowledge, RankingMetric::tax, RankingMetric::popularity,
                                       RankingMetric::testers})
        EXPECT_EQ(model.rankingBoard(metric), Corvane::RankingBoardState{}) << metric.rawValue();
    for (const RankingMetric metric : {RankingMetric::powerIncome, RankingMetric::cityProfit, RankingMetric::balance,
                                       RankingMetric::debt, RankingMetric::complaints}) {
        const auto board = model.rankingBoard(metric);
        EXPECT_TRUE(board.updatedAt.has_value()) << metric.rawValue();
        EXPECT_FALSE(board.error.has_value()) << metric.rawValue() << " " << board.error.value_or("");
    }
    const auto requests = harness.platform.requests();
    EXPECT_EQ(requests.size(), 5u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET") << request.path;
        EXPECT_FALSE(request.hasHeader("Authorization")) << request.path;
    }
}

TEST(RankingCache, SignedInAForcedRefreshLoadsAllNineBoards)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    // Clearing the log leaves only the refresh's requests to count: the five public boards plus
    // the four that need the session.
    harness.platform.clearLog();
    ASSERT_TRUE(finish(model.refreshRankings(true)));
    EXPECT_EQ(harness.platform.requestCount(), 9u);
    for (const RankingMetric metric : LauncherModel::refreshedBoards()) {
        const auto board = model.rankingBoard(metric);
        EXPECT_TRUE(board.updatedAt.has_value()) << metric.rawValue() << " " << board.error.value_or("");
    }
    // The two boards fetched with the session carry its token.
    const auto knowledge = harness.platform.requests("POST", Routes::knowledgeBoard);
    ASSERT_EQ(knowledge.size(), 1u);
    // "token-3" is the launcher_session_token that loginReply gives user 3.
    EXPECT_TRUE(knowledge[0].header("Authorization") == "Bearer token-3") << "the board was not fetched with the session";
}

TEST(RankingCache, ABoardStaysFreshForSixtySeconds)
{
    Harness harness;
    auto& model = harness.makeModel();
    harness.platform.on("GET", Routes::balanceBoard, Reply::json(boardWithRank(4)));
    ASSERT_TRUE(finish(model.loadRanking(RankingMetric::balance, false)));
    EXPECT_EQ(model.rankingBoard(RankingMetric::balance).myRank, std::optional<std::int64_t>(4));
    EXPECT_EQ(model.rankingBoard(RankingMetric::balance).updatedAt, harness.now);

    const auto loadedAt = harness.now;
    // At 30 seconds after the load, and at 30 seconds before it (the board appears dated in the
    // future), no new request goes out, so the count stays at 1.
    harness.now = loadedAt + std::chrono::seconds(30);
    ASSERT_TRUE(finish(model.loadRanking(RankingMetric::balance, false)));
    harness.now = loadedAt - std::chrono::seconds(30); // dated in the future: fresh too
    ASSERT_TRUE(finish(model.loadRanking(RankingMetric::balance, false)));
    EXPECT_EQ(harness.platform.requestCount("GET", Routes::balanceBoard), 1u);

    // A forced load goes out at once and first shows the board loading without rows.
    harness.now = loadedAt + std::chrono::seconds(30);
    // Holding the route keeps the forced request in flight, so the test can see the loading state:
    // no date and no rank.
    auto gate = harness.platform.hold("GET", Routes::balanceBoard);
    auto forced = launch(model.loadRanking(RankingMetric::balance, true));
    ASSERT_TRUE(arrived(gate));
    const auto loading = model.rankingBoard(RankingMetric::balance);
    EXPECT_TRUE(loading.loading);
    EXPECT_FALSE(loading.updatedAt.has_value());
    EXPECT_FALSE(loading.myRank.has_value());
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *forced; }, TestSupport::generousWait));
    // Unholding lets later requests to this route reply at once.
    harness.platform.unhold("GET", Routes::balanceBoard);

    const auto reloadedAt = harness.now;
    // At 59 seconds the forced load's result is still fresh, so the count stays 2. At 60 seconds
    // it is stale and a third request goes out, so freshness ends when the age reaches 60 s.
    harness.now = reloadedAt + std::chrono::seconds(59);
    ASSERT_TRUE(finish(model.loadRanking(RankingMetric::balance, false)));
    EXPECT_EQ(harness.platform.requestCount("GET", Routes::balanceBoard), 2u);
    harness.now = reloadedAt + std::chrono::seconds(60);
    ASSERT_TRUE(finish(model.loadRanking(RankingMetric::balance, false)));
    EXPECT_EQ(harness.platform.requestCount("GET", Routes::balanceBoard), 3u);
}

TEST(RankingCache, AForcedLoadOvertakesTheOneStillRunning)
{
    // Runs once with the older reply succeeding (rank 1) and once with it failing (500). Either
    // way, the older reply, released last, must leave neither its rank nor an error on the board.
    for (const bool olderFails : {false, true}) {
        Harness harness;
        auto& model = harness.makeModel();
        auto slow = std::make_shared<TestSupport::Gate>();
        // Enqueued replies are served in order: the first, held by `slow`, goes to the older load;
        // the second, rank 2, goes to the forced one.
        harness.platform.enqueue("GET", Routes::balanceBoard,
                                 (olderFails ? Reply::json(R"({"message":"旧请求失败"})", 500) : Reply::json(boardWithRank(1)))
                                     .heldBy(slow));
        harness.platform.enqueue("GET", Routes::balanceBoard, Reply::json(boardWithRank(2)));

        auto older = launch(model.loadRanking(RankingMetric::balance, false));
        ASSERT_TRUE(arrived(slow));
        // Not forced: the board is loading, so nothing happens.
        ASSERT_TRUE(finish(model.loadRanking(RankingMetric::balance, false)));
        EXPECT_EQ(harness.platform.requestCount("GET", Routes::balanceBoard), 1u);

        ASSERT_TRUE(finish(model.loadRanking(RankingMetric::balance, true)));
        EXPECT_EQ(model.rankingBoard(RankingMetric::balance).myRank, std::optional<std::int64_t>(2));
        slow->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return *older; }, TestSupport::generousWait));
        const auto board = model.rankingBoard(RankingMetric::balance);
        EXPECT_EQ(board.myRank, std::optional<std::int64_t>(2));
        EXPECT_FALSE(board.error.has_value());
    }
}

TEST(RankingCache, AFailedBoardShowsItsTextAndIsRetriedAtOnce)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    // A public board's failure never signs out, even a 401.
    harness.platform.on("GET", Routes::balanceBoard, Reply::json(R"({"message":"榜单维护"})", 401));
    ASSERT_TRUE(finish(model.loadRanking(RankingMetric::balance, false)));
    auto board = model.rankingBoard(RankingMetric::balance);
    EXPECT_EQ(board.error, std::optional<std::string>("榜单维护"));
    EXPECT_TRUE(board.rows.empty());
    EXPECT_FALSE(board.loading);
    EXPECT_FALSE(board.updatedAt.has_value());
    EXPECT_TRUE(model.session().has_value());
    EXPECT_FALSE(model.notice().has_value());

    // The failed board has no date, so a non-forced load retries it at once instead of waiting
    // sixty seconds.
    harness.platform.on("GET", Routes::balanceBoard, Reply::json(boardWithRank(5)));
    ASSERT_TRUE(finish(model.loadRanking(RankingMetric::balance, false)));
    board = model.rankingBoard(RankingMetric::balance);
    EXPECT_FALSE(board.error.has_value());
    EXPECT_EQ(board.myRank, std::optional<std::int64_t>(5));

    // A failure of a board fetched with the session that is not about the session: only the board.
    harness.platform.on("POST", Routes::knowledgeBoard, Reply::json(R"({"code":3,"message":"题库维护"})"));
    ASSERT_TRUE(finish(model.loadRanking(RankingMetric::knowledge, false)));
    EXPECT_EQ(model.rankingBoard(RankingMetric::knowledge).error, std::optional<std::string>("题库维护"));
    EXPECT_TRUE(model.session().has_value());
}

TEST(RankingCache, AReplyThatArrivesAfterASignOutIsNotWritten)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    auto gate = harness.platform.hold("GET", Routes::balanceBoard);
    auto load = launch(model.loadRanking(RankingMetric::balance, true));
    ASSERT_TRUE(arrived(gate));
    // Signing out resets the board while its request is still held.
    ASSERT_TRUE(finish(model.signOut()));
    EXPECT_EQ(model.rankingBoard(RankingMetric::balance), Corvane::RankingBoardState{});
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *load; }, TestSupport::generousWait));
    // The short wait gives a late write from the released reply time to land before the board is
    // checked again.
    QTest::qWait(20);
    EXPECT_EQ(model.rankingBoard(RankingMetric::balance), Corvane::RankingBoardState{});
}
