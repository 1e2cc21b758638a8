// The player center's texts and rules, through the real model on the loopback platform: the
// level and date texts, what each account summary shows, the content choice, the layout rules,
// the leaderboard shortcuts, the sheets on an account change and the page's keyed refresh.
#include "ViewModelTest.h"
#include "profile/PlayerCenterViewModel.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Corvane::LauncherModel;
using LauncherKit::JSONObject;
using ModelTest::Harness;
using ModelTest::jsonObject;
using ModelTest::Routes;
using TestSupport::Reply;

// A missing, empty or non-object profile gives "—". Otherwise the value is prefixed with "Lv.". An
// empty nuclearLevel falls back to the nuclear_level key, and a boolean is shown as its text.
TEST(PlayerCenterTexts, LevelText)
{
    struct Case {
        const char* summary;
        const char* expected;
    };
    const Case cases[] = {
        {R"({})", "—"},
        {R"({"profile":{}})", "—"},
        {R"({"profile":{"nuclearLevel":""}})", "—"},
        {R"({"profile":{"nuclearLevel":12}})", "Lv.12"},
        {R"({"profile":{"nuclearLevel":"","nuclear_level":"7"}})", "Lv.7"},
        {R"({"profile":{"nuclearLevel":true}})", "Lv.true"},
        {R"({"profile":"not an object"})", "—"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerCenterViewModel::nuclearLevelText(jsonObject(c.summary)), QString::fromUtf8(c.expected)) << c.summary;
}

// All three parts are needed, and each may use the camelCase or the snake_case key, as a number or
// as text. Any missing or empty part gives "—", but zeros are shown, so 0 counts as a value.
TEST(PlayerCenterTexts, GameDateText)
{
    struct Case {
        const char* summary;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"profile":{"gameYear":3,"gameMonth":11,"gameDay":2}})", "3 / 11 / 2"},
        {R"({"profile":{"game_year":"12","gameMonth":3,"game_day":18}})", "12 / 3 / 18"},
        {R"({"profile":{"gameYear":3,"gameMonth":11}})", "—"},
        {R"({"profile":{"gameYear":3,"gameMonth":11,"gameDay":""}})", "—"},
        {R"({"profile":{"gameYear":0,"gameMonth":0,"gameDay":0}})", "0 / 0 / 0"},
        {R"({})", "—"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerCenterViewModel::gameDateText(jsonObject(c.summary)), QString::fromUtf8(c.expected)) << c.summary;
}

// The switch to side by side is at 850. Side by side, the figures get the width minus 326: 850
// gives 524. By the same offset, 1026 gives 700, which is the first width with four asset columns,
// while 1025 gives 699 and two columns. Cards sit side by side from 520, so the side-by-side
// figures width of 524 already has them paired.
TEST(PlayerCenterTexts, LayoutRules)
{
    EXPECT_FALSE(PlayerCenterViewModel::sideBySide(849));
    EXPECT_TRUE(PlayerCenterViewModel::sideBySide(850));
    EXPECT_EQ(PlayerCenterViewModel::figuresWidth(849), 849);
    EXPECT_EQ(PlayerCenterViewModel::figuresWidth(850), 524);
    EXPECT_EQ(PlayerCenterViewModel::assetColumns(699), 2);
    EXPECT_EQ(PlayerCenterViewModel::assetColumns(700), 4);
    EXPECT_EQ(PlayerCenterViewModel::assetColumns(PlayerCenterViewModel::figuresWidth(1025)), 2);
    EXPECT_EQ(PlayerCenterViewModel::assetColumns(PlayerCenterViewModel::figuresWidth(1026)), 4);
    EXPECT_FALSE(PlayerCenterViewModel::cardsSideBySide(519));
    EXPECT_TRUE(PlayerCenterViewModel::cardsSideBySide(520));
    EXPECT_TRUE(PlayerCenterViewModel::cardsSideBySide(PlayerCenterViewModel::figuresWidth(850)));
}

class PlayerCenterTest : public PageTesting::ViewModelTest<PlayerCenterViewModel> {
protected:
    // Signs in with the given summary "data" and waits for the refresh.
    bool signInWith(const std::string& summary)
    {
        // Each call replaces the summary stub, so the next refresh returns the given data.
        harness.platform.on("POST", Routes::summary, Reply::envelope(summary));
        // Signs in only once. Later calls keep account 1 and only change what the refresh returns.
        if (!harness.model->signedIn() && !harness.signIn(1))
            return false;
        // A refresh that is still running (the page's own) would make this one return at once.
        if (!QTest::qWaitFor([&] { return !harness.model->accountBusy(); }, TestSupport::generousWait))
            return false;
        // finish() runs the refresh to its end and gives its success.
        return ModelTest::finish(harness.model->refreshAccount());
    }

    LauncherModel& model() { return *harness.model; }
};

// The figure is shown only when loanOutstandingKnown is missing or the boolean true and
// loanCurrency is missing or "grid_local_vouchers". The text "true", false, another currency, an
// empty or null currency, and a non-numeric amount all give "—". Shown amounts get thousands
// separators and keep their decimals.
TEST_F(PlayerCenterTest, LoanFigure)
{
    struct Case {
        const char* summary;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"loanOutstanding":"1200.5"})", "1,200.5"},
        {R"({"loanOutstanding":"1200.5","loanOutstandingKnown":true,"loanCurrency":"grid_local_vouchers"})", "1,200.5"},
        {R"({"loanOutstanding":1200.5,"loanOutstandingKnown":false})", "—"},
        {R"({"loanOutstanding":"1200.5","loanOutstandingKnown":"true"})", "—"},
        {R"({"loanOutstanding":"1200.5","loanCurrency":"gold"})", "—"},
        {R"({"loanOutstanding":"1200.5","loanCurrency":""})", "—"},
        {R"({"loanOutstanding":"1200.5","loanCurrency":null})", "—"},
        {R"({"loanOutstanding":"abc"})", "—"},
    };
    // One page serves every case; each signInWith refreshes the model the page reads from.
    auto* page = open();
    for (const Case& c : cases) {
        ASSERT_TRUE(signInWith(c.summary));
        EXPECT_EQ(page->loanOutstanding(), QString::fromUtf8(c.expected)) << c.summary;
    }
}

// A state is known only when both the value and its Known flag are booleans and the flag is true;
// otherwise the text says "待确认". The text "true" for hasLayoutSave is not accepted. layoutSaved is
// true only for a known, saved layout.
TEST_F(PlayerCenterTest, StorageTexts)
{
    struct Case {
        const char* summary;
        const char* layout;
        bool saved;
        const char* player;
    };
    const Case cases[] = {
        {R"({"goldBalance":"1"})", "布局状态待确认", false, "独立玩家数据状态待确认"},
        {R"({"hasLayoutSave":true})", "布局状态待确认", false, "独立玩家数据状态待确认"},
        {R"({"hasLayoutSave":true,"hasLayoutSaveKnown":true,"hasPlayerData":true,"hasPlayerDataKnown":true})",
         "布局已保存", true, "独立玩家数据已保存"},
        {R"({"hasLayoutSave":false,"hasLayoutSaveKnown":true,"hasPlayerData":false,"hasPlayerDataKnown":true})",
         "暂无云布局", false, "暂无独立玩家数据"},
        {R"({"hasLayoutSave":"true","hasLayoutSaveKnown":true,"hasPlayerData":true,"hasPlayerDataKnown":false})",
         "布局状态待确认", false, "独立玩家数据状态待确认"},
    };
    auto* page = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        ASSERT_TRUE(signInWith(c.summary));
        EXPECT_EQ(page->cloudStatus(), QString::fromUtf8(c.layout));
        EXPECT_EQ(page->layoutSaved(), c.saved);
        EXPECT_EQ(page->playerDataText(), QString::fromUtf8(c.player));
    }
}

// Missions may be a number or text, and null leaves " 关" with no dash. Hours read either key; a
// non-numeric value gives "— 小时". Revenue is rounded to two decimals, so 1234567.891 becomes
// "1,234,567.89". The pending reward keeps "0.125" at three decimals, and "x" gives "— 电网券".
TEST_F(PlayerCenterTest, ProgressAndRewardTexts)
{
    struct Case {
        const char* summary;
        const char* missions;
        const char* hours;
        const char* revenue;
        const char* pending;
    };
    const Case cases[] = {
        {R"({"goldBalance":"1"})", "—", "— 小时", "—", "— 电网券"},
        {R"({"completedMissions":12,"profile":{"totalElapsedGameHours":"12.5","totalLifetimeRevenue":"1234567.891"}})",
         "12 关", "12.5 小时", "1,234,567.89", "— 电网券"},
        {R"({"completedMissions":"3","profile":{"total_elapsed_game_hours":12.5},"earnedVoucherPending":"0.125"})",
         "3 关", "12.5 小时", "—", "0.125 电网券"},
        {R"({"completedMissions":null,"profile":{"totalElapsedGameHours":"N/A"},"earnedVoucherPending":"x"})",
         " 关", "— 小时", "—", "— 电网券"},
    };
    auto* page = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        ASSERT_TRUE(signInWith(c.summary));
        EXPECT_EQ(page->missionsText(), QString::fromUtf8(c.missions));
        EXPECT_EQ(page->playHoursText(), QString::fromUtf8(c.hours));
        EXPECT_EQ(page->lifetimeRevenueText(), QString::fromUtf8(c.revenue));
        EXPECT_EQ(page->pendingRewardText(), QString::fromUtf8(c.pending));
    }
}

// A summary without a profile still shows the figures, with the dashes and the no-archive closing
// note.
TEST_F(PlayerCenterTest, ProfileAbsentAndPresent)
{
    auto* page = open();
    ASSERT_TRUE(signInWith(R"({"goldBalance":"1288.5"})"));
    EXPECT_EQ(page->content(), PlayerCenterViewModel::Figures);
    EXPECT_EQ(page->nuclearLevelText(), QStringLiteral("—"));
    EXPECT_EQ(page->gameDateText(), QStringLiteral("—"));
    EXPECT_EQ(page->closingNote(), QStringLiteral("尚无游戏档案，开始游戏后将在这里显示进度。"));
    EXPECT_EQ(page->goldBalance(), QStringLiteral("1,288.5"));

    // The tax tiles are always three. A missing residentTaxPaid and a gridTaxPaid of "-1" both
    // show "—". The help text is the title, two spaces, then the value.
    ASSERT_TRUE(signInWith(R"({"profile":{"nuclearLevel":5,"gameYear":3,"gameMonth":11,"gameDay":2},
                              "taxPaid":"356000","gridTaxPaid":"-1"})"));
    EXPECT_EQ(page->nuclearLevelText(), QStringLiteral("Lv.5"));
    EXPECT_EQ(page->gameDateText(), QStringLiteral("3 / 11 / 2"));
    EXPECT_EQ(page->closingNote(), QStringLiteral("云端进度与同一账号关联，进入游戏后继续经营。"));
    const QVariantList taxes = page->taxTiles();
    ASSERT_EQ(taxes.size(), 3);
    EXPECT_EQ(taxes[0].toMap().value("title").toString(), QStringLiteral("累计缴税"));
    EXPECT_EQ(taxes[0].toMap().value("value").toString(), QStringLiteral("356,000"));
    EXPECT_EQ(taxes[0].toMap().value("caption").toString(), QStringLiteral("缴税排行榜"));
    EXPECT_EQ(taxes[0].toMap().value("help").toString(), QStringLiteral("累计缴税  356,000"));
    EXPECT_EQ(taxes[1].toMap().value("value").toString(), QStringLiteral("—"));
    EXPECT_EQ(taxes[2].toMap().value("title").toString(), QStringLiteral("电网缴税"));
    EXPECT_EQ(taxes[2].toMap().value("value").toString(), QStringLiteral("—"));
}

// While signed out no summary is requested. After sign-in, the profile card's name, username,
// e-mail and ID come from the account, even when the summary is empty.
TEST_F(PlayerCenterTest, ContentChoiceAndProfileCard)
{
    auto* page = open();
    EXPECT_FALSE(page->signedIn());
    EXPECT_FALSE(page->refreshEnabled());
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::summary), 0u);

    // A successful but empty summary keeps the syncing card.
    ASSERT_TRUE(signInWith("{}"));
    EXPECT_EQ(page->content(), PlayerCenterViewModel::Syncing);
    EXPECT_EQ(page->name(), QStringLiteral("Player 1"));
    EXPECT_EQ(page->username(), QStringLiteral("user-1"));
    EXPECT_EQ(page->email(), QStringLiteral("p1@example.com"));
    EXPECT_EQ(page->userIDText(), QStringLiteral("1"));
    EXPECT_TRUE(page->refreshEnabled());

    // A failed load wins over everything, even a summary held before it.
    ASSERT_TRUE(signInWith(R"({"goldBalance":"1"})"));
    // A refusal turns the content to Unavailable with the platform's message and blanks the
    // figures held from the earlier summary.
    harness.platform.on("POST", Routes::summary, Reply::json(R"({"code":500,"message":"资料服务维护中"})"));
    ASSERT_TRUE(ModelTest::finish(model().refreshAccount()));
    EXPECT_EQ(page->content(), PlayerCenterViewModel::Unavailable);
    EXPECT_EQ(page->summaryErrorText(), QStringLiteral("资料服务维护中"));
    EXPECT_EQ(page->goldBalance(), QStringLiteral("—"));
    EXPECT_EQ(page->pendingRewardText(), QStringLiteral("— 电网券"));

    // While a refresh runs the header button is disabled; afterwards enabled again.
    auto gate = harness.platform.hold("POST", Routes::summary);
    harness.platform.on("POST", Routes::summary, Reply::envelope(R"({"goldBalance":"2"})"));
    // The page's refresh drives the model's account refresh, and refreshEnabled follows
    // accountBusy.
    page->refreshProfile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().accountBusy(); }, TestSupport::generousWait));
    EXPECT_FALSE(page->refreshEnabled());
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().accountBusy(); }, TestSupport::generousWait));
    EXPECT_TRUE(page->refreshEnabled());
    EXPECT_EQ(page->content(), PlayerCenterViewModel::Figures);
}

// The recorded order proves the metric is set before the page changes. The second call still
// reports a page change although the page is already rankings.
TEST_F(PlayerCenterTest, RankingShortcutsSetTheBoardBeforeThePage)
{
    auto* page = open();
    std::vector<std::string> order;
    QObject::connect(&model(), &LauncherModel::rankingMetricChanged, [&] {
        order.push_back("metric:" + std::string(model().rankingMetric().rawValue()));
    });
    QObject::connect(&model(), &LauncherModel::pageChanged, [&] { order.push_back("page"); });
    page->showRanking(QStringLiteral("tax"));
    page->showRanking(QStringLiteral("debt"));
    EXPECT_EQ(order, (std::vector<std::string>{"metric:tax", "page", "metric:debt", "page"}));
    EXPECT_EQ(model().page(), LauncherModel::LauncherPage::rankings);
}

TEST_F(PlayerCenterTest, AccountChangeClosesTheSheetsAndRefreshesAgain)
{
    // Signing in before the page opens means the page's own refresh runs when it opens, so the
    // test waits for it to end before setting the flags.
    ASSERT_TRUE(signInWith(R"({"goldBalance":"1"})"));
    auto* page = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }, TestSupport::generousWait));
    page->setShowLedger(true);
    page->setShowMaps(true);
    page->setShowAchievements(true);
    const std::size_t before = harness.platform.requestCount("POST", Routes::summary);

    // A local sign-out closes all three sheets at once.
    model().signOutLocally();
    EXPECT_FALSE(page->showLedger());
    EXPECT_FALSE(page->showMaps());
    EXPECT_FALSE(page->showAchievements());
    EXPECT_FALSE(page->signedIn());

    // A sheet reopened while signed out is closed again by the next sign-in. That sign-in also
    // starts a new summary request, so the count grows.
    page->setShowLedger(true);
    ASSERT_TRUE(harness.signIn(2));
    EXPECT_FALSE(page->showLedger());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy() && !model().accountBusy(); }, TestSupport::generousWait));
    EXPECT_GT(harness.platform.requestCount("POST", Routes::summary), before);
}

// A sign-in while the previous account's refresh still runs: the page's flow for the first
// account ends, the new account's data arrive, and the page's busy flag is not left held.
TEST_F(PlayerCenterTest, SignInWhileTheFirstRefreshRunsEndsWithTheNewAccountsData)
{
    ASSERT_TRUE(signInWith(R"({"goldBalance":"1"})"));
    auto gate = harness.platform.hold("POST", Routes::summary);
    // The held handler answers with the requesting user as "owner", so the final summary shows
    // which account's reply was applied.
    harness.platform.on("POST", Routes::summary, [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(ModelTest::dataReply(R"({"owner":")" + ModelTest::requestUser(request) + R"("})"),
                             "application/json");
    });
    auto* page = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrivals() >= 1; }, TestSupport::generousWait));
    ASSERT_TRUE(page->busy());

    // accountTaskID changes with the new sign-in. launch() starts the login without waiting and
    // gives a flag set once it ends.
    const QString firstKey = model().accountTaskID();
    auto signedIn = ModelTest::launch(model().submitLogin(QStringLiteral("user-2"), QStringLiteral("secret-1"), false, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().accountTaskID() != firstKey && model().signedIn(); }, TestSupport::generousWait));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *signedIn; }, TestSupport::generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy() && !model().accountBusy(); }, TestSupport::generousWait));
    // Owner "2" means account 1's held reply, released after the switch, did not overwrite the new
    // account's data.
    EXPECT_EQ(LauncherKit::Dictionary::text(model().summary(), "owner"), "2");
    EXPECT_EQ(page->content(), PlayerCenterViewModel::Figures);
}

} // namespace
