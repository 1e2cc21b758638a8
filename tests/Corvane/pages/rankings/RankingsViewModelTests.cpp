// The rankings page's and the preview card's view models against the loopback platform: when
// they load, what they show for each board, the search, the columns and the footer.
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QRegularExpression>
#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

#include "ModelHarness.h"
#include "Palette.h"
#include "rankings/RankingPreviewViewModel.h"
#include "rankings/RankingsViewModel.h"

namespace {

using LauncherKit::RankingMetric;
using ModelTest::Harness;
using TestSupport::Reply;

// Routes serve two purposes: they script the loopback platform's replies and they count requests.
// powerIncome loads from the sellers route, and choosing cityProfit on the card reaches the
// load-players route.
constexpr const char* sellersRoute = "/wp-json/tarvo/v1/power/rankings/sellers";
constexpr const char* playersRoute = "/wp-json/tarvo/v1/power/rankings/load-players";
constexpr const char* balanceRoute = "/wp-json/tarvo/v1/ranking/balance";
constexpr const char* debtRoute = "/wp-json/tarvo/v1/ranking/debt";
constexpr const char* taxRoute = "/wp-json/tarvo/v1/ranking/tax";
constexpr const char* complaintsRoute = "/wp-json/tarvo/v1/complaints/leaderboard";
constexpr const char* knowledgeRoute = "/wp-json/tarvo/v1/quiz/leaderboard";

// A success envelope has code 0 around the data. A refusal has code 1 and a message, and that
// message becomes the page's error text, as the failed-load test shows.
std::string envelope(const std::string& data) { return R"({"code":0,"data":)" + data + "}"; }
std::string refusal(const std::string& message) { return R"({"code":1,"message":")" + message + R"("})"; }

// marked becomes isCurrentPlayer in the JSON, which lets a test tell the platform mark apart from
// a match by identifier.
struct Seller {
    int rank;
    std::string name;
    std::string userID;
    std::string income;
    bool marked = false;
};

// Builds a sellers reply with only income items, an empty energy list and myRank. Every item
// reports settledPeriods "3", which the podium caption shows as "已结算 3 期". Names and numbers are
// spliced in without escaping, so they must not contain quotes or backslashes.
std::string sellersBoard(const std::vector<Seller>& sellers, int myRank = 0)
{
    std::string items;
    for (const Seller& s : sellers) {
        if (!items.empty())
            items += ",";
        items += R"({"rank":)" + std::to_string(s.rank) + R"(,"displayName":")" + s.name + R"(","userId":")" + s.userID
            + R"(","settledIncome":")" + s.income + R"(","settledPeriods":"3","isCurrentPlayer":)"
            + (s.marked ? "true" : "false") + "}";
    }
    return envelope(R"({"incomeItems":[)" + items + R"(],"energyItems":[],"myRank":)" + std::to_string(myRank) + "}");
}

class RankingsTest : public ::testing::Test {
protected:
    // Each test starts with a fresh model owned by the harness; the fixture keeps only a pointer
    // to it.
    void SetUp() override { model = &harness.makeModel(); }

    // Releases every tracked page that is still alive, then waits until all the QPointers have
    // gone null. Pages are expected to delete themselves after release, so a page that survives
    // fails the test as a leak.
    void TearDown() override
    {
        for (const QPointer<PageViewModel>& page : pages)
            if (page)
                page->release();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (const QPointer<PageViewModel>& page : pages)
                if (page)
                    return false;
            return true;
        }, TestSupport::generousWait)) << "a released page stayed alive";
    }

    // Records the page in a QPointer so TearDown can release it and see whether it was destroyed.
    template <typename ViewModel>
    ViewModel* track(ViewModel* page)
    {
        pages.push_back(page);
        return page;
    }

    // The board is set on the model before the page exists, so the page's first appear loads that
    // board. setModel must come before appear.
    RankingsViewModel* openPage(RankingMetric metric)
    {
        model->setRankingMetric(metric);
        auto* page = track(new RankingsViewModel);
        page->setModel(model);
        page->appear();
        return page;
    }

    // Metric and alternatives are set before setModel and appear, so the card's first load is for
    // the requested board.
    RankingPreviewViewModel* openCard(const QString& metric, const QStringList& alternatives = {})
    {
        auto* card = track(new RankingPreviewViewModel);
        card->setMetric(metric);
        card->setAlternatives(alternatives);
        card->setModel(model);
        card->appear();
        return card;
    }

    // Until a load of the board has ended.
    bool settled(RankingMetric metric)
    {
        // A board counts as settled only once it is no longer loading and has either a load time
        // or an error. A board that was never loaded has neither, so it never counts as settled.
        return QTest::qWaitFor([&] {
            const auto board = model->rankingBoard(metric);
            return !board.loading && (board.updatedAt || board.error);
        }, TestSupport::generousWait);
    }

    std::size_t requests(const char* method, const char* route) { return harness.platform.requestCount(method, route); }

    // The harness owns the loopback platform and the model; model points into it and is replaced
    // by makeModel.
    Harness harness;
    Corvane::LauncherModel* model = nullptr;
    std::vector<QPointer<PageViewModel>> pages;
};

// Shows that the page always reloads with force: even a board the model still thinks fresh is
// fetched a second time when the page appears or switches to it.
TEST_F(RankingsTest, PageLoadsWithForceWhenShownAndWhenAnotherBoardIsChosen)
{
    // A fresh board: the model's freshness rule would serve it, the page fetches it again.
    ASSERT_TRUE(ModelTest::finish(model->loadRanking(RankingMetric::balance, false)));
    // The baseline: one balance request from the model's own non-forced load.
    ASSERT_EQ(requests("GET", balanceRoute), 1u);

    RankingsViewModel* page = openPage(RankingMetric::balance);
    // Two requests in total, then two on the balance route, which proves the page's fetch bypassed
    // the model's freshness check.
    ASSERT_TRUE(harness.platform.waitForRequests(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", balanceRoute) == 2; }));

    page->setSearch(QStringLiteral("abc"));
    // selectMetric takes a raw value. It switches the model's board and clears the search.
    page->selectMetric(QStringLiteral("debt"));
    EXPECT_EQ(model->rankingMetric(), RankingMetric::debt);
    EXPECT_EQ(page->search(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", debtRoute) == 1; }));
    ASSERT_TRUE(settled(RankingMetric::debt));

    // Setting the same board again is no new key: nothing is fetched.
    model->setRankingMetric(RankingMetric::debt);
    // Gives any fetch that should not happen time to appear before the count is checked.
    QTest::qWait(150);
    EXPECT_EQ(requests("GET", debtRoute), 1u);

    // Another view chooses a board: the search goes and the board loads.
    page->setSearch(QStringLiteral("北岸"));
    // A board change from outside the page also clears the page's search and triggers a forced
    // load, the third balance request.
    model->setRankingMetric(RankingMetric::balance);
    EXPECT_EQ(page->search(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", balanceRoute) == 3; }));

    // Unknown texts change nothing.
    page->selectMetric(QStringLiteral("Balance"));
    page->selectGroup(QStringLiteral("账户"));
    EXPECT_EQ(model->rankingMetric(), RankingMetric::balance);
}

TEST_F(RankingsTest, GroupTabReturnsToTheGroupsFirstBoardAndClearsTheSearch)
{
    RankingsViewModel* page = openPage(RankingMetric::powerEnergy);
    EXPECT_EQ(page->groupTitle(), QStringLiteral("供电公司"));
    page->setSearch(QStringLiteral("abc"));
    // Choosing the group already shown still jumps to that group's first board (powerIncome from
    // powerEnergy) and clears the search.
    page->selectGroup(QStringLiteral("供电公司"));
    EXPECT_EQ(model->rankingMetric(), RankingMetric::powerIncome);
    EXPECT_EQ(page->search(), QString());

    page->selectGroup(QStringLiteral("账户排行"));
    EXPECT_EQ(model->rankingMetric(), RankingMetric::balance);
    // The chips are the selected group's boards in group order, and the current board's chip is
    // selected.
    const QVariantList chips = page->chips();
    QStringList titles;
    for (const QVariant& chip : chips)
        titles.append(chip.toMap().value(QStringLiteral("title")).toString());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("收益电网券"), QStringLiteral("累计缴税"), QStringLiteral("银行负债"),
                                   QStringLiteral("累计营收"), QStringLiteral("游戏时长")}));
    EXPECT_TRUE(chips.front().toMap().value(QStringLiteral("selected")).toBool());
    // Exactly one group tab is marked selected.
    int selectedTabs = 0;
    for (const QVariant& tab : page->groups())
        selectedTabs += tab.toMap().value(QStringLiteral("selected")).toBool() ? 1 : 0;
    EXPECT_EQ(selectedTabs, 1);
}

TEST_F(RankingsTest, PageSwitchDuringALoadLeavesNoErrorOnTheBoard)
{
    // The reply is scripted first and then held, so the request reaches the platform but gets no
    // answer until the gate opens.
    harness.platform.on("GET", sellersRoute, Reply::json(sellersBoard({{1, "北岸电力", "11", "900"}})));
    auto gate = harness.platform.hold("GET", sellersRoute);
    RankingsViewModel* page = openPage(RankingMetric::powerIncome);
    // Waits until the request is actually in flight before releasing the page.
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_EQ(page->state(), QStringLiteral("loading"));

    // The page goes away (the frame switched pages) while the request waits.
    page->release();
    QTest::qWait(50);
    gate->release();
    ASSERT_TRUE(settled(RankingMetric::powerIncome));
    const auto board = model->rankingBoard(RankingMetric::powerIncome);
    EXPECT_FALSE(board.error.has_value());
    EXPECT_EQ(board.rows.size(), 1u);

    // Back on the page: the board, not an error.
    RankingsViewModel* again = openPage(RankingMetric::powerIncome);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->state() == QStringLiteral("rows"); }, TestSupport::generousWait));
    EXPECT_EQ(again->errorText(), QString());
}

// Columns depend on the board and the width. Knowledge gets its own columns. The value column is
// 300 wide at widths of 1000 and above (1000 and 1460) and 230 below that (999.5, 999 and 0).
TEST_F(RankingsTest, ColumnsFollowTheBoardAndTheContentWidth)
{
    struct Case {
        RankingMetric metric;
        qreal width;
        bool knowledge;
        const char* heading;
        qreal valueWidth;
    };
    const std::vector<Case> cases = {
        {RankingMetric::knowledge, 999, true, "知识挑战 / 知识分", 230},
        {RankingMetric::tax, 1000, false, "累计实缴税款", 300},
        {RankingMetric::debt, 1460, false, "未偿还本金 / 电网券", 300},
        {RankingMetric::powerIncome, 999.5, false, "售电收入 / 经营币", 230},
        {RankingMetric::complaints, 0, false, "95598 被投诉 / 单", 230},
    };
    auto* page = track(new RankingsViewModel);
    page->setModel(model); // not shown: nothing is loaded
    // Nothing is loaded in this loop, because the page never appears; the request count of zero at
    // the end proves it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.metric.rawValue()));
        model->setRankingMetric(c.metric);
        page->setContentWidth(c.width);
        EXPECT_EQ(page->knowledgeColumns(), c.knowledge);
        EXPECT_EQ(page->valueHeading(), QString::fromUtf8(c.heading));
        EXPECT_EQ(page->valueColumnWidth(), c.valueWidth);
    }
    EXPECT_EQ(harness.platform.requestCount(), 0u);
}

TEST_F(RankingsTest, ListRowsSearchPodiumAndFooter)
{
    // Loaded at 09:05:07 local time: the footer shows the time of day to the minute.
    const QDateTime loaded(QDate::currentDate(), QTime(9, 5, 7));
    // The harness clock is set to 09:05:07 today, so that time is the board's load time.
    harness.now = std::chrono::system_clock::time_point(std::chrono::milliseconds(loaded.toMSecsSinceEpoch()));
    // The signed-in id 5 matches the second row's userID even though the platform does not mark
    // it.
    ASSERT_TRUE(harness.signIn(5));
    harness.platform.on("GET", sellersRoute,
                        Reply::json(sellersBoard({{1, "Alpha Grid", "11", "123456789.123456"},
                                                  {2, "北岸电力", "5", "2345678"}, // the player's, unmarked
                                                  {3, "alphabet", "13", "999.5"},
                                                  {4, "Gamma", "14", "12.25"}},
                                                 2)));
    RankingsViewModel* page = openPage(RankingMetric::powerIncome);
    ASSERT_TRUE(settled(RankingMetric::powerIncome));
    ASSERT_EQ(page->state(), QStringLiteral("rows"));

    QVariantList rows = page->rows();
    ASSERT_EQ(rows.size(), 4);
    auto at = [&](int i) { return rows[i].toMap(); };
    EXPECT_TRUE(at(1).value("own").toBool());
    EXPECT_FALSE(at(0).value("own").toBool());
    // The large value is shortened: 123456789.123456 becomes "1.23亿". A small value such as 999.5
    // is shown as is.
    EXPECT_EQ(at(0).value("value").toString(), QStringLiteral("1.23亿"));
    // The help text keeps the model's exact decimal text.
    EXPECT_EQ(at(0).value("valueHelp").toString(), QStringLiteral("123,456,789.123456 经营币"));
    EXPECT_EQ(at(2).value("value").toString(), QStringLiteral("999.5"));
    // The rank-3 row takes the board's accent colour, and the rank-4 row takes the primary text
    // colour.
    EXPECT_EQ(at(2).value("valueColor").value<QColor>(), Palette::accent());
    EXPECT_EQ(at(3).value("valueColor").value<QColor>(), Palette::textPrimary());
    // Striping alternates by position in the shown list: index 1 is striped and index 2 is not.
    EXPECT_EQ(at(1).value("striped").toBool(), true);
    EXPECT_EQ(at(2).value("striped").toBool(), false);
    EXPECT_TRUE(at(3).value("last").toBool());
    EXPECT_EQ(page->myRankBadge(), QStringLiteral("我的排名 #2"));
    EXPECT_EQ(page->limitBadge(), QStringLiteral("TOP 20"));
    EXPECT_TRUE(page->searchShown());
    EXPECT_EQ(page->searchPlaceholder(), QStringLiteral("搜索前 20 名玩家"));
    EXPECT_TRUE(page->footerShown());
    EXPECT_EQ(page->footerCount(), QStringLiteral("4 名玩家"));
    // Hours and minutes only: neither the seconds nor a date.
    static const QRegularExpression shortTime(QStringLiteral(R"(^更新于 \D*0?9[:.]05\D*$)"));
    EXPECT_TRUE(shortTime.match(page->footerTime()).hasMatch()) << page->footerTime().toStdString();

    // The podium holds the first three of the four rows. Only first place has a crown, first
    // place's value is in warning colour and second's in accent.
    QVariantList podium = page->podium();
    ASSERT_EQ(podium.size(), 3);
    EXPECT_TRUE(podium[0].toMap().value("crown").toBool());
    EXPECT_FALSE(podium[1].toMap().value("crown").toBool());
    EXPECT_EQ(podium[0].toMap().value("valueColor").value<QColor>(), Palette::warning());
    EXPECT_EQ(podium[1].toMap().value("valueColor").value<QColor>(), Palette::accent());
    EXPECT_EQ(podium[2].toMap().value("caption").toString(), QStringLiteral("经营币 · 已结算 3 期"));

    // Blank search: every row, the footer's search form.
    page->setSearch(QStringLiteral("   "));
    EXPECT_EQ(page->rows().size(), 4);
    EXPECT_EQ(page->footerCount(), QStringLiteral("显示 4 / 4 名玩家"));

    // Striping follows the place in the shown list.
    page->setSearch(QStringLiteral(" ALPHA"));
    rows = page->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(at(1).value("rank").toLongLong(), 3);
    EXPECT_TRUE(at(1).value("striped").toBool());
    EXPECT_TRUE(at(1).value("last").toBool());
    EXPECT_EQ(page->footerCount(), QStringLiteral("显示 2 / 4 名玩家"));
    EXPECT_EQ(page->podium().size(), 3); // the search never touches the podium

    // No match keeps the state at rows and adds a no-match detail that names the search's limit of
    // 20.
    page->setSearch(QStringLiteral("zzz"));
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_EQ(page->state(), QStringLiteral("rows"));
    EXPECT_EQ(page->noMatchDetail(), QStringLiteral("搜索范围为当前榜单前 20 名。"));
    EXPECT_EQ(page->footerCount(), QStringLiteral("显示 0 / 4 名玩家"));
}

TEST_F(RankingsTest, KnowledgeAndDebtRows)
{
    ASSERT_TRUE(harness.signIn(3));
    // The knowledge board loads by POST, unlike the other boards.
    harness.platform.on(
        "POST", knowledgeRoute,
        Reply::json(envelope(
            R"({"items":[{"rank":1,"displayName":"甲","userId":"8","knowledgePoints":"2400","accuracy":"97.5","professionName":"电气工程","rewardTarget":"earned_grid_vouchers","earnedGridVouchers":"12600000"},)"
            R"({"rank":2,"displayName":"乙","userId":"9","knowledgePoints":"2300","accuracy":"—"}]})")));
    RankingsViewModel* page = openPage(RankingMetric::knowledge);
    ASSERT_TRUE(settled(RankingMetric::knowledge));
    QVariantList rows = page->rows();
    ASSERT_EQ(rows.size(), 2);
    // Accuracy "97.5" gets a percent sign, while "—" passes through unchanged. 12600000 vouchers
    // shortens to "1.26千万" with the grouped full number as help, and a row without vouchers shows
    // "—".
    EXPECT_EQ(rows[0].toMap().value("accuracy").toString(), QStringLiteral("97.5%"));
    EXPECT_EQ(rows[1].toMap().value("accuracy").toString(), QStringLiteral("—"));
    EXPECT_EQ(rows[0].toMap().value("vouchers").toString(), QStringLiteral("1.26千万"));
    EXPECT_EQ(rows[0].toMap().value("vouchersHelp").toString(), QStringLiteral("12,600,000"));
    EXPECT_EQ(rows[1].toMap().value("vouchers").toString(), QStringLiteral("—"));

    harness.platform.on(
        "GET", debtRoute,
        Reply::json(envelope(R"({"items":[{"rank":1,"displayName":"甲","userId":"8","debt":"3200000","rank_title_zh":"首席负债官"},)"
                             R"({"rank":2,"displayName":"乙","userId":"9","debt":"100"}]})")));
    page->selectMetric(QStringLiteral("debt"));
    ASSERT_TRUE(settled(RankingMetric::debt));
    rows = page->rows();
    ASSERT_EQ(rows.size(), 2);
    // The first debt row, which carries a rank_title_zh, has detailWarning; the second has
    // neither.
    EXPECT_TRUE(rows[0].toMap().value("detailWarning").toBool());
    EXPECT_FALSE(rows[1].toMap().value("detailWarning").toBool());
    EXPECT_FALSE(page->knowledgeColumns());
}

TEST_F(RankingsTest, LoginBoardSignedOutShowsTheSignInStateAndLoadsAfterSignIn)
{
    RankingsViewModel* page = openPage(RankingMetric::knowledge);
    // The wait gives any request a chance to happen; a signed-out login board sends none.
    QTest::qWait(100);
    EXPECT_EQ(page->state(), QStringLiteral("signIn"));
    EXPECT_EQ(page->signInTitle(), QStringLiteral("登录后查看知识挑战排行榜"));
    EXPECT_FALSE(page->refreshEnabled());
    EXPECT_TRUE(page->podium().isEmpty());
    EXPECT_FALSE(page->footerShown());
    EXPECT_EQ(requests("POST", knowledgeRoute), 0u);

    // The sign-in action only asks the model to show its login.
    page->signIn();
    EXPECT_TRUE(model->showLogin());

    harness.platform.on("POST", knowledgeRoute,
                        Reply::json(envelope(R"({"items":[{"rank":1,"displayName":"甲","userId":"8","knowledgePoints":"10"}]})")));
    // Signing in changes the account, and the page reloads its board without being shown again.
    ASSERT_TRUE(harness.signIn(2));
    // The account's key changed: the page loads its board again, with force.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == QStringLiteral("rows"); }, TestSupport::generousWait));
    EXPECT_TRUE(page->refreshEnabled());
    EXPECT_EQ(page->podium().size(), 1);
}

// After a refusal, the error state hides the footer, search, podium and rank badge. It keeps the
// limit badge and leaves refresh enabled.
TEST_F(RankingsTest, FailedLoadShowsTheErrorAndReloadRecovers)
{
    harness.platform.on("GET", balanceRoute, Reply::json(refusal("榜单维护中")));
    RankingsViewModel* page = openPage(RankingMetric::balance);
    ASSERT_TRUE(settled(RankingMetric::balance));
    EXPECT_EQ(page->state(), QStringLiteral("error"));
    EXPECT_EQ(page->errorText(), QStringLiteral("榜单维护中"));
    EXPECT_FALSE(page->footerShown());
    EXPECT_FALSE(page->searchShown());
    EXPECT_TRUE(page->podium().isEmpty());
    EXPECT_TRUE(page->myRankBadge().isEmpty());
    EXPECT_EQ(page->limitBadge(), QStringLiteral("TOP 20"));
    EXPECT_TRUE(page->refreshEnabled());

    harness.platform.on("GET", balanceRoute,
                        Reply::json(envelope(R"({"items":[{"rank":1,"displayName":"甲","userId":"8","balance":"5"}]})")));
    // The reply is held so the refresh stays in flight. During it the state reads loading and
    // refresh is disabled.
    auto gate = harness.platform.hold("GET", balanceRoute);
    page->refresh();
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->state() == QStringLiteral("loading"); }, TestSupport::generousWait)) << page->state().toStdString();
    EXPECT_FALSE(page->refreshEnabled());
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == QStringLiteral("rows"); }, TestSupport::generousWait));
    EXPECT_EQ(page->errorText(), QString());
}

// ---- Preview card ------------------------------------------------------------------------

TEST_F(RankingsTest, PreviewCardStateForEachBoardState)
{
    // script prepares the platform before the card appears; nullptr means no preparation. detail
    // is compared against caption, errorDetail or emptyDetail, depending on the expected state.
    struct Case {
        const char* name;
        const char* metric;
        bool signIn;
        std::function<void(Harness&)> script;
        const char* state;
        const char* detail; // the placeholder's detail, where it has one
    };
    // A refusal on the tax board shows the platform's own message as the detail, while other
    // boards show a generic hint. An empty list shows a different detail when the reply carries
    // status "schema_pending", and a tax reply shows its own empty text.
    const std::vector<Case> cases = {
        {"signed out, login board", "tax", false, nullptr, "signIn", "居民与电网角色累计实缴税款"},
        {"loading", "balance", false,
         [](Harness& h) { h.platform.hold("GET", balanceRoute); }, "loading", nullptr},
        {"failed", "balance", false,
         [](Harness& h) { h.platform.on("GET", balanceRoute, Reply::json(refusal("维护中"))); }, "error",
         "稍后刷新即可重新获取"},
        {"failed tax board", "tax", true,
         [](Harness& h) { h.platform.on("GET", taxRoute, Reply::json(refusal("缴税榜尚未开放"))); }, "error",
         "缴税榜尚未开放"},
        {"empty, platform preparing", "complaints", false,
         [](Harness& h) {
             h.platform.on("GET", complaintsRoute, Reply::json(envelope(R"({"items":[],"status":"schema_pending"})")));
         },
         "empty", "平台正在准备排行数据"},
        {"empty", "complaints", false,
         [](Harness& h) { h.platform.on("GET", complaintsRoute, Reply::json(envelope(R"({"items":[]})"))); }, "empty",
         "有符合条件的数据后将在此显示"},
        {"empty tax board", "tax", true,
         [](Harness& h) {
             h.platform.on("GET", taxRoute,
                           Reply::json(envelope(R"({"type":"tax","authority":"official_tax_receipts","items":[]})")));
         },
         "empty", "暂无缴税排名"},
        {"rows", "balance", false,
         [](Harness& h) {
             h.platform.on("GET", balanceRoute,
                           Reply::json(envelope(R"({"items":[{"rank":1,"displayName":"甲","userId":"8","balance":"5"}]})")));
         },
         "rows", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restores the default scripts and builds a new model, so no board cache or
        // session from an earlier case carries over.
        harness.scriptDefaults();
        model = &harness.makeModel();
        if (c.signIn) {
            ASSERT_TRUE(harness.signIn(1));
        }
        if (c.script)
            c.script(harness);
        RankingPreviewViewModel* card = openCard(QString::fromLatin1(c.metric));
        const QString expected = QString::fromLatin1(c.state);
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->state() == expected; }, TestSupport::generousWait)) << card->state().toStdString();
        if (expected == QStringLiteral("signIn")) {
            EXPECT_EQ(card->caption(), QString::fromUtf8(c.detail));
        } else if (expected == QStringLiteral("error")) {
            EXPECT_EQ(card->errorDetail(), QString::fromUtf8(c.detail));
        } else if (expected == QStringLiteral("empty")) {
            EXPECT_EQ(card->emptyDetail(), QString::fromUtf8(c.detail));
        }
        card->release();
        // Releases the hold the loading case put on the balance route, so it cannot stall the
        // cases that follow.
        harness.platform.unhold("GET", balanceRoute);
    }
}

// The card shows the first three of four rows and marks the player's row by identifier alone.
TEST_F(RankingsTest, PreviewCardShowsTheTopThreeAndMarksThePlayer)
{
    ASSERT_TRUE(harness.signIn(5));
    harness.platform.on("GET", debtRoute,
                        Reply::json(envelope(R"({"items":[)"
                                             R"({"rank":1,"displayName":"甲","userId":"8","debt":"98765432","rank_title_zh":"首席负债官"},)"
                                             R"({"rank":2,"displayName":"乙","userId":"5","debt":"7654321"},)"
                                             R"({"rank":3,"displayName":"丙","userId":"6","debt":"1"},)"
                                             R"({"rank":4,"displayName":"丁","userId":"7","debt":"3"}]})")));
    RankingPreviewViewModel* card = openCard(QStringLiteral("debt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->state() == QStringLiteral("rows"); }, TestSupport::generousWait));
    const QVariantList rows = card->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(card->title(), QStringLiteral("银行负债排行榜"));
    EXPECT_EQ(card->caption(), QStringLiteral("未偿还本金 · 电网券"));
    EXPECT_FALSE(rows[0].toMap().value("own").toBool());
    EXPECT_TRUE(rows[1].toMap().value("own").toBool()); // by identifier, unmarked
    // 98765432 shortens to "9.88千万" and the full grouped number goes into the help text; both
    // carry the board's unit.
    EXPECT_EQ(rows[0].toMap().value("value").toString(), QStringLiteral("9.88千万 电网券"));
    EXPECT_EQ(rows[0].toMap().value("valueHelp").toString(), QStringLiteral("98,765,432 电网券"));
    EXPECT_EQ(rows[0].toMap().value("valueColor").value<QColor>(), Palette::warning());
    // Rank 2 is also in warning colour, because the card uses debt's board colour and not the
    // podium colours.
    EXPECT_EQ(rows[1].toMap().value("valueColor").value<QColor>(), Palette::warning()); // debt's own colour
    EXPECT_EQ(rows[0].toMap().value("title").toString(), QStringLiteral("首席负债官"));
    EXPECT_EQ(rows[1].toMap().value("title").toString(), QString());
}

// The tax value is grouped as "356,000" and followed by a single space with no unit after it.
TEST_F(RankingsTest, PreviewCardTaxValueEndsWithOneSpace)
{
    ASSERT_TRUE(harness.signIn(1));
    harness.platform.on("GET", taxRoute,
                        Reply::json(envelope(R"({"type":"tax","authority":"official_tax_receipts","items":[{"rank":1,"displayName":"甲","tax_paid":"356000"}]})")));
    RankingPreviewViewModel* card = openCard(QStringLiteral("tax"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->state() == QStringLiteral("rows"); }, TestSupport::generousWait));
    EXPECT_EQ(card->rows()[0].toMap().value("value").toString(), QStringLiteral("356,000 "));
    EXPECT_EQ(card->title(), QStringLiteral("缴税排行榜"));
}

TEST_F(RankingsTest, PreviewCardLoadsThroughTheCacheAndAgainWhenTheAccountChanges)
{
    ASSERT_TRUE(ModelTest::finish(model->loadRanking(RankingMetric::balance, false)));
    ASSERT_EQ(requests("GET", balanceRoute), 1u);
    RankingPreviewViewModel* fresh = openCard(QStringLiteral("balance"));
    QTest::qWait(150);
    EXPECT_EQ(requests("GET", balanceRoute), 1u); // served from the cache
    EXPECT_EQ(fresh->state(), QStringLiteral("empty"));

    // Older than a minute: the next card fetches it.
    harness.now += std::chrono::seconds(61);
    openCard(QStringLiteral("balance"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", balanceRoute) == 2; }));

    // A signed-out login board on the card sends no request and waits for sign-in, after which it
    // loads and settles empty.
    RankingPreviewViewModel* knowledge = openCard(QStringLiteral("knowledge"));
    QTest::qWait(100);
    EXPECT_EQ(knowledge->state(), QStringLiteral("signIn"));
    EXPECT_EQ(requests("POST", knowledgeRoute), 0u);
    knowledge->signIn();
    EXPECT_TRUE(model->showLogin());
    ASSERT_TRUE(harness.signIn(4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("POST", knowledgeRoute) >= 1; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return knowledge->state() == QStringLiteral("empty"); }, TestSupport::generousWait));
}

TEST_F(RankingsTest, PreviewCardAlternativesSwitchTheBoardAndAllOpensIt)
{
    RankingPreviewViewModel* card =
        openCard(QStringLiteral("powerIncome"), {QStringLiteral("powerIncome"), QStringLiteral("cityProfit")});
    // The title comes from the group, so it stays the same when the card switches between
    // powerIncome and cityProfit.
    EXPECT_EQ(card->title(), QStringLiteral("经营排行榜"));
    QVariantList chips = card->chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap().value("title").toString(), QStringLiteral("供电公司收入"));
    EXPECT_EQ(chips[1].toMap().value("title").toString(), QStringLiteral("城市净收益"));
    EXPECT_TRUE(chips[0].toMap().value("selected").toBool());

    card->choose(QStringLiteral("cityProfit"));
    EXPECT_EQ(card->activeMetric(), QStringLiteral("cityProfit"));
    EXPECT_EQ(card->title(), QStringLiteral("经营排行榜"));
    EXPECT_EQ(card->icon(), QStringLiteral("building.2"));
    EXPECT_EQ(card->color(), Palette::info());
    EXPECT_TRUE(card->chips()[1].toMap().value("selected").toBool());
    // Choosing cityProfit loads it through the load-players route.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", playersRoute) == 1; }));

    // "全部": the board is written before the page, so the page opens on it.
    std::optional<RankingMetric> metricWhenPageChanged;
    // Records the board at the moment the page changes, which proves openAll writes the board
    // before it switches the page.
    QObject::connect(model, &Corvane::LauncherModel::pageChanged, model,
                     [&] { metricWhenPageChanged = model->rankingMetric(); });
    card->openAll();
    EXPECT_EQ(model->page(), Corvane::LauncherModel::LauncherPage::rankings);
    ASSERT_TRUE(metricWhenPageChanged.has_value());
    EXPECT_EQ(*metricWhenPageChanged, RankingMetric::cityProfit);

    // A card with no alternatives has no chips and uses the board's own title and caption.
    RankingPreviewViewModel* plain = openCard(QStringLiteral("complaints"));
    EXPECT_TRUE(plain->chips().isEmpty());
    EXPECT_EQ(plain->title(), QStringLiteral("95598 被投诉排行榜"));
    EXPECT_EQ(plain->caption(), QStringLiteral("近 30 天有效投诉单数"));
}

} // namespace
