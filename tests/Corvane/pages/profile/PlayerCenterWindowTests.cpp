// The player center and the version history in the real window on the offscreen platform,
// against the loopback platform: the width switch, the sheets, keyboard use and accessible
// names. Each test saves PNGs for a look and fails on any QML warning.
#include "PageWindowTest.h"
#include "profile/PlayerCenterViewModel.h"
#include "profile/WalletLedgerViewModel.h"
#include "versions/VersionsViewModel.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;
using Corvane::LauncherModel;
using ModelTest::Routes;
using TestSupport::Reply;

// A summary with every figure the page shows: the loan is known and in the accepted currency, and
// the layout is saved while player data is known to be absent.
const char* summaryData = R"({"goldBalance":"1288000.5","earnedVoucherBalance":"4200.125","nexoVoucherBalance":"35",
    "loanOutstanding":"12000000","loanOutstandingKnown":true,"loanCurrency":"grid_local_vouchers",
    "hasLayoutSave":true,"hasLayoutSaveKnown":true,"hasPlayerData":false,"hasPlayerDataKnown":true,
    "earnedVoucherPending":"12.5","taxPaid":"356000","residentTaxPaid":"120000","gridTaxPaid":"236000",
    "completedMissions":12,"profile":{"nuclearLevel":7,"gameYear":3,"gameMonth":11,"gameDay":2,
    "totalElapsedGameHours":"86.5","totalLifetimeRevenue":"98765432.1"}})";

// hasMore is true with a cursor, so the ledger sheet offers "加载更多". The second item has an empty
// description and a source.
const char* ledgerPage = R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,"walletRevision":3,
    "windowEndUnixSeconds":1765872000,"hasMore":true,"nextCursor":"c2","earnedVoucherBalance":"4200.125",
    "summary":{"income":"320.5","expense":"40"},
    "items":[{"description":"售电收入","occurredAtUtc":"2026-12-16T08:00:00Z","amount":"320.5","direction":"income","balanceAfter":"4200.125"},
             {"description":"","source":"电网维护费","occurredAtUtc":"2026-12-15T20:00:00Z","amount":"40","direction":"expense","balanceAfter":"3879.625"}]})";

// The third achievement is hidden and locked, so its name and description must never be drawn. The
// fourth is hidden but unlocked and is shown.
const char* achievementsData = R"({"achievementSystem":{"summary":{"unlocked":2,"total":4,"achievementPoints":140},"achievements":[
    {"unlocked":true,"displayName":"首度并网","description":"第一次把电站接入电网"},
    {"unlocked":false,"displayName":"满载运行","lockedDescription":"让电网满负荷运行一小时","progressPercent":40},
    {"hidden":true,"unlocked":false,"displayName":"不该出现的名字","description":"不该出现的说明"},
    {"hidden":true,"unlocked":true,"displayName":"暗线","description":"找到隐藏线路"}]}})";

// Every route the pages use is stubbed before the launcher opens, so any page it builds gets
// answers.
class PlayerCenterWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        PageWindowTest::SetUp();
        harness.platform.on("POST", Routes::summary, Reply::envelope(summaryData));
        harness.platform.on("POST", WalletLedgerViewModel::route, Reply::envelope(ledgerPage));
        harness.platform.on("POST", "/wp-json/tarvo/v1/launcher/achievements", Reply::envelope(achievementsData));
        // The newest version carries Markdown notes, and the older one has an empty title and
        // empty notes.
        harness.platform.on("GET", Routes::versions,
                            Reply::json(R"({"code":0,"data":{"updateDocuments":[)"
                                        R"({"version":"1.2.0","updateTitle":"电网调度更新","updateTime":"2026-12-01","updateDescription":"## 新内容\n- **跨城输电**：新增高压线路\n- 修复若干问题"},)"
                                        R"({"version":"1.1.0","updateTitle":"","updateTime":"2026-11-01","updateDescription":""}]}})"));

        ASSERT_NO_FATAL_FAILURE(openLauncher());
        settle();
    }

    // Waits for the view, then for both the account refresh and the page's own flow to end, so
    // later checks see settled data.
    void showPlayerCenter()
    {
        model->setPage(LauncherModel::LauncherPage::profile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("playerCenterView"))); }, generousWait));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->accountBusy() && viewModel() && !viewModel()->busy(); }, generousWait));
        settle();
    }

    // The frame's narrowest window still gives pages 915 points: narrower pages are set directly.
    void resizePage(double width)
    {
        item(QStringLiteral("pageLoader"))->setWidth(width);
        item(QStringLiteral("playerCenterView"))->setProperty("contentWidth", width);
        settle();
    }

    // The page's view model, or null when the page is not built.
    PlayerCenterViewModel* viewModel()
    {
        QQuickItem* page = item(QStringLiteral("playerCenterView"));
        return page ? page->property("viewModel").value<PlayerCenterViewModel*>() : nullptr;
    }
};

TEST_F(PlayerCenterWindowTest, SignedOutShowsThePromptAndSendsNothing)
{
    showPlayerCenter();
    EXPECT_TRUE(shown(item(QStringLiteral("playerLoginRequired"))));
    EXPECT_FALSE(shown(item(QStringLiteral("playerBody"))));
    EXPECT_FALSE(item(QStringLiteral("refreshProfileButton"))->isEnabled());
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::summary), 0u);
    save("player-center-signed-out.png");
}

// The same column and panel objects must survive each switch, so the layout moves them rather than
// rebuilding.
TEST_F(PlayerCenterWindowTest, WidthSwitchKeepsTheFiguresColumn)
{
    ASSERT_TRUE(harness.signIn(1));
    showPlayerCenter();
    save("player-center-wide.png");

    QQuickItem* column = item(QStringLiteral("figuresColumn"));
    QQuickItem* panel = item(QStringLiteral("profilePanel"));
    ASSERT_NE(column, nullptr);

    // At 850 the figures column is 524 wide beside a 310 panel. 524 is below 700, giving two asset
    // columns, and at least 520, giving two card columns.
    resizePage(850);
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->width() == 524; }, generousWait));
    EXPECT_EQ(item(QStringLiteral("figuresColumn")), column);
    EXPECT_DOUBLE_EQ(panel->width(), 310);
    EXPECT_DOUBLE_EQ(column->width(), 524);
    EXPECT_EQ(item(QStringLiteral("assetGrid"))->property("columns").toInt(), 2);
    EXPECT_EQ(item(QStringLiteral("cardRow"))->property("columns").toInt(), 2);

    // At 849 both parts take the full width and the column sits below the panel, with a one-point
    // tolerance. 849 gives four asset columns.
    resizePage(849);
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->width() == 849; }, generousWait));
    EXPECT_EQ(item(QStringLiteral("figuresColumn")), column);
    EXPECT_EQ(item(QStringLiteral("profilePanel")), panel);
    EXPECT_DOUBLE_EQ(column->width(), 849);
    EXPECT_DOUBLE_EQ(panel->width(), 849);
    EXPECT_GT(column->y(), panel->y() + panel->height() - 1);
    EXPECT_EQ(item(QStringLiteral("assetGrid"))->property("columns").toInt(), 4);
    EXPECT_EQ(item(QStringLiteral("taxGrid"))->property("columns").toInt(), 3);

    // 500 is below 520, so the cards stack into one column.
    resizePage(500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("cardRow"))->property("columns").toInt() == 1; },
                                generousWait));
    EXPECT_EQ(item(QStringLiteral("figuresColumn")), column);
    save("player-center-narrow.png");
}

// Information rows shorten plain numbers only and keep the full value for the tooltip.
TEST_F(PlayerCenterWindowTest, InformationRowsShortenOnlyNumbers)
{
    // The ID 12345678 is drawn shortened as "1.23千万", while the accessible name and the row's
    // value keep all the digits. The e-mail is drawn in full despite its digits.
    ASSERT_TRUE(harness.signIn(12345678));
    showPlayerCenter();
    QQuickItem* id = findItem(item(QStringLiteral("playerIDRow")), QStringLiteral("infoValue"));
    QQuickItem* devices = findItem(item(QStringLiteral("devicesRow")), QStringLiteral("infoValue"));
    QQuickItem* email = findItem(item(QStringLiteral("emailRow")), QStringLiteral("infoValue"));
    ASSERT_TRUE(id && devices && email);
    EXPECT_EQ(id->property("text").toString(), QStringLiteral("1.23千万"));
    EXPECT_EQ(accessibleName(id), QStringLiteral("玩家 ID 12345678"));
    EXPECT_EQ(item(QStringLiteral("playerIDRow"))->property("value").toString(), QStringLiteral("12345678"));
    EXPECT_EQ(devices->property("text").toString(), QStringLiteral("0 / 0"));
    EXPECT_EQ(email->property("text").toString(), QStringLiteral("p12345678@example.com"));
}

// The profile card of an account without an e-mail address and with devices bound.
TEST_F(PlayerCenterWindowTest, ProfileCardShowsBoundOfLimitAndNoEmptyEmail)
{
    // This login reply has an empty e-mail, so the e-mail row is hidden, and the devices row shows
    // bound over limit, "2 / 5".
    harness.platform.on("POST", Routes::login,
                        Reply::json(R"({"success":true,"user_id":7,"launcher_session_token":"token-7","user_login":"user-7",)"
                                    R"("display_name":"Player 7","user_email":"","user_LimitingDevice":5,)"
                                    R"("user_BoundDeviceCount":2,"launcher_session_expires":"2099-01-01"})"));
    ASSERT_TRUE(harness.signIn(7));
    showPlayerCenter();
    EXPECT_FALSE(shown(item(QStringLiteral("emailRow"))));
    EXPECT_TRUE(shown(item(QStringLiteral("playerIDRow"))));
    QQuickItem* devices = item(QStringLiteral("devicesRow"));
    ASSERT_TRUE(shown(devices));
    EXPECT_EQ(findItem(devices, QStringLiteral("infoValue"))->property("text").toString(), QStringLiteral("2 / 5"));
    save("player-center-no-email.png");
}

// "重新同步" waits while a refresh runs.
TEST_F(PlayerCenterWindowTest, ResyncIsDisabledWhileTheAccountRefreshes)
{
    // A refused summary leaves the page unavailable with the resync button shown and enabled.
    harness.platform.on("POST", Routes::summary, Reply::json(R"({"code":"busy","message":"资料服务维护中"})"));
    ASSERT_TRUE(harness.signIn(1));
    showPlayerCenter();
    QQuickItem* resync = item(QStringLiteral("resyncButton"));
    ASSERT_TRUE(shown(resync));
    EXPECT_TRUE(resync->isEnabled());
    save("player-center-unavailable.png");

    // arrived() makes sure the request is in flight before checking that the button is disabled.
    auto gate = harness.platform.hold("POST", Routes::summary);
    click(resync);
    ASSERT_TRUE(ModelTest::arrived(gate));
    ASSERT_TRUE(model->accountBusy());
    EXPECT_TRUE(shown(resync));
    EXPECT_FALSE(resync->isEnabled());
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->accountBusy(); }, generousWait));
    EXPECT_TRUE(resync->isEnabled());
}

// Each tax tile opens the tax board wherever it is pressed (figure, caption, title, padding),
// as "查看缴税排行榜  ›" does; "查看银行负债榜" opens the debt board. A tile shows one tooltip.
TEST_F(PlayerCenterWindowTest, FigureLinksAndTaxTilesOpenTheirBoards)
{
    // Fourteen presses: the two links, then each of three tax tiles at four points.
    window->resize(1340, 1300);
    ASSERT_TRUE(harness.signIn(1));
    using LauncherKit::RankingMetric;
    struct Press {
        QString target;
        QString part; // empty: the target's centre; "padding": just inside its top-left corner
        RankingMetric board;
    };
    std::vector<Press> presses = {
        {QStringLiteral("taxRankingLink"), {}, RankingMetric::tax},
        {QStringLiteral("debtRankingLink"), {}, RankingMetric::debt},
    };
    // The padding press misses every child, so it checks that the tile itself takes the press.
    for (const char* tile : {"taxTile0", "taxTile1", "taxTile2"})
        for (const char* part : {"metricFigure", "metricCaption", "metricTitle", "padding"})
            presses.push_back({QString::fromLatin1(tile), QString::fromLatin1(part), RankingMetric::tax});

    for (const Press& press : presses) {
        SCOPED_TRACE((press.target + u' ' + press.part).toStdString());
        // Resetting the metric to powerIncome first lets each press prove it set the board itself.
        model->setRankingMetric(RankingMetric::powerIncome);
        showPlayerCenter();
        QQuickItem* target = item(press.target);
        ASSERT_TRUE(shown(target));
        if (press.part == QStringLiteral("padding")) {
            // Waits for polish so the mapped corner point reflects the final layout.
            ASSERT_TRUE(QQuickTest::qWaitForPolish(window, generousWait));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, target->mapToScene(QPointF(6, 6)).toPoint());
        } else if (!press.part.isEmpty()) {
            click(findItem(target, press.part));
        } else {
            click(target);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->page() == LauncherModel::LauncherPage::rankings; }, generousWait));
        EXPECT_EQ(model->rankingMetric(), press.board);
    }

    // Hovering a tile's figure shows the tile's one tooltip: title, two spaces, value.
    model->setPage(LauncherModel::LauncherPage::profile);
    showPlayerCenter();
    QQuickItem* figure = findItem(item(QStringLiteral("taxTile0")), QStringLiteral("metricFigure"));
    ASSERT_TRUE(shown(figure));
    QTest::mouseMove(window, figure->mapToScene(QPointF(figure->width() / 2, figure->height() / 2)).toPoint());
    QList<QQuickItem*> tips;
    // Collects every shown item named plainToolTipText in the window, so a second tooltip from the
    // figure or the tile would be counted.
    const auto shownTips = [&] {
        tips.clear();
        TestSupport::collect(TestSupport::windowRoot(window), [](QQuickItem* at) {
            return at->objectName() == QStringLiteral("plainToolTipText") && shown(at);
        }, tips);
        return tips.size();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTips() > 0; }, generousWait));
    settle();
    EXPECT_EQ(shownTips(), 1); // and only one
    ASSERT_FALSE(tips.isEmpty());
    EXPECT_EQ(tips[0]->property("text").toString(), QStringLiteral("累计缴税  356,000"));
    save("player-center-tax-tooltip.png");
}

TEST_F(PlayerCenterWindowTest, SheetsOpenFromTheKeyboardAndCloseOnAnAccountChange)
{
    ASSERT_TRUE(harness.signIn(1));
    showPlayerCenter();

    struct Sheet {
        const char* button;
        const char* view;
        const char* picture;
    };
    const Sheet sheets[] = {
        {"ledgerButton", "walletLedgerView", "player-center-ledger.png"},
        {"achievementsButton", "playerAchievementsView", "player-center-achievements.png"},
        {"mapsButton", "terrainMapsView", "player-center-maps.png"},
    };
    // Each sheet opens from Return on its focused button and closes on Escape.
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.button);
        QQuickItem* button = item(QString::fromLatin1(sheet.button));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(accessibleName(button).isEmpty());
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QString::fromLatin1(sheet.view))); }, generousWait));
        settle();
        save(sheet.picture);
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QString::fromLatin1(sheet.view))); }, generousWait));
    }
    // After Escape, the view model's flags are cleared too, not only the views.
    EXPECT_FALSE(viewModel()->showLedger());
    EXPECT_FALSE(viewModel()->showAchievements());
    EXPECT_FALSE(viewModel()->showMaps());

    // The concealed achievement's name is nowhere in the sheet.
    viewModel()->setShowAchievements(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("playerAchievementsView"))); }, generousWait));
    settle();
    // Walks every descendant's text, so the concealed name fails wherever it is drawn.
    std::function<bool(QQuickItem*)> mentions = [&](QQuickItem* at) {
        if (at->property("text").toString().contains(QStringLiteral("不该出现")))
            return true;
        for (QQuickItem* child : at->childItems())
            if (mentions(child))
                return true;
        return false;
    };
    EXPECT_FALSE(mentions(item(QStringLiteral("playerAchievementsView"))));

    // A sign-out closes the open sheet and shows the prompt.
    viewModel()->setShowLedger(true);
    model->signOutLocally();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("playerAchievementsView"))); }, generousWait));
    EXPECT_FALSE(viewModel()->showLedger());
    EXPECT_TRUE(shown(item(QStringLiteral("playerLoginRequired"))));
}

// The ledger sheet's failure line, its "重试" and its empty state, as the window shows them.
TEST_F(PlayerCenterWindowTest, LedgerErrorRetryAndEmptyShowInTheSheet)
{
    harness.platform.on("POST", WalletLedgerViewModel::route, Reply::json(R"({"code":"busy","message":"账本维护中"})"));
    ASSERT_TRUE(harness.signIn(1));
    showPlayerCenter();
    viewModel()->setShowLedger(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("ledgerError"))); }, generousWait));
    EXPECT_EQ(item(QStringLiteral("ledgerError"))->property("text").toString(), QStringLiteral("账本维护中"));
    EXPECT_TRUE(shown(item(QStringLiteral("ledgerRetryButton"))));
    EXPECT_FALSE(shown(item(QStringLiteral("ledgerEmpty"))));
    save("player-center-ledger-error.png");

    // The retry gets an empty page with hasMore false: the empty state shows and the retry and
    // error go away.
    harness.platform.on("POST", WalletLedgerViewModel::route,
                        Reply::envelope(R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,)"
                                        R"("walletRevision":3,"windowEndUnixSeconds":1765872000,"hasMore":false,"items":[]})"));
    click(item(QStringLiteral("ledgerRetryButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("ledgerEmpty"))); }, generousWait));
    EXPECT_FALSE(shown(item(QStringLiteral("ledgerError"))));
    EXPECT_FALSE(shown(item(QStringLiteral("ledgerRetryButton"))));
    save("player-center-ledger-empty.png");
}

// The achievements sheet's failure line, and "刷新" that brings the list.
TEST_F(PlayerCenterWindowTest, AchievementsErrorAndRefreshShowInTheSheet)
{
    const char* route = "/wp-json/tarvo/v1/launcher/achievements";
    harness.platform.on("POST", route, Reply::json(R"({"code":"busy","message":"成就服务维护中"})"));
    ASSERT_TRUE(harness.signIn(1));
    showPlayerCenter();
    viewModel()->setShowAchievements(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("achievementsError"))); }, generousWait));
    EXPECT_EQ(item(QStringLiteral("achievementsError"))->property("text").toString(), QStringLiteral("成就服务维护中"));
    EXPECT_FALSE(shown(item(QStringLiteral("achievementsList"))));
    save("player-center-achievements-error.png");

    harness.platform.on("POST", route, Reply::envelope(achievementsData));
    click(item(QStringLiteral("achievementsRefreshButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("achievementsList"))); }, generousWait));
    EXPECT_FALSE(shown(item(QStringLiteral("achievementsError"))));
    EXPECT_TRUE(shown(item(QStringLiteral("achievementsTally"))));
}

TEST_F(PlayerCenterWindowTest, LedgerLoadsMoreFromTheKeyboard)
{
    ASSERT_TRUE(harness.signIn(1));
    showPlayerCenter();
    viewModel()->setShowLedger(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("walletLedgerView"))); }, generousWait));
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("ledgerMoreButton"))); }, generousWait));
    QQuickItem* more = item(QStringLiteral("ledgerMoreButton"));
    EXPECT_EQ(accessibleName(more), QStringLiteral("加载更多"));
    // The second page has one item and hasMore false, so the entry count becomes 2 + 1 = 3 and the
    // button hides.
    harness.platform.on("POST", WalletLedgerViewModel::route,
                        Reply::envelope(R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,"walletRevision":3,
                            "windowEndUnixSeconds":1765872000,"hasMore":false,"items":[{"description":"第三笔","amount":"5","direction":"income"}]})"));
    more->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    QQuickItem* view = item(QStringLiteral("walletLedgerView"));
    auto* ledger = view->property("viewModel").value<WalletLedgerViewModel*>();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ledger->entryCount() == 3 && !ledger->busy() && !shown(item(QStringLiteral("ledgerMoreButton"))); },
        generousWait));
    save("player-center-ledger-all.png");
}

// How many items named `name` exist under `root` (built delegates, shown or cached).
int countNamed(QQuickItem* root, const QString& name)
{
    if (!root)
        return 0;
    int count = root->objectName() == name ? 1 : 0;
    for (QQuickItem* child : root->childItems())
        count += countNamed(child, name);
    return count;
}

// A long ledger (the server may send more rows than asked for): only the rows in view are built,
// at the top and at the end alike.
TEST_F(PlayerCenterWindowTest, ALongLedgerBuildsOnlyTheRowsInView)
{
    std::string items;
    // 300 rows arrive in one page. A list that builds only what is in view keeps fewer than 30
    // delegates at either end.
    for (int row = 0; row < 300; ++row)
        items += std::string(row ? "," : "") + R"({"description":"第 )" + std::to_string(row + 1)
            + R"( 笔售电收入","occurredAtUtc":"2026-12-16T08:00:00Z","amount":"12.5","direction":"income","balanceAfter":"4200"})";
    harness.platform.on("POST", WalletLedgerViewModel::route,
                        Reply::envelope(R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,"walletRevision":3,
                            "windowEndUnixSeconds":1765872000,"hasMore":true,"nextCursor":"c2","earnedVoucherBalance":"4200",
                            "summary":{"income":"3750","expense":"0"},"items":[)" + items + "]}"));
    ASSERT_TRUE(harness.signIn(1));
    showPlayerCenter();
    viewModel()->setShowLedger(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("walletLedgerView"))); }, generousWait));
    auto* ledger = item(QStringLiteral("walletLedgerView"))->property("viewModel").value<WalletLedgerViewModel*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ledger->entryCount() == 300 && !ledger->busy(); }, generousWait));
    QQuickItem* list = item(QStringLiteral("ledgerList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countNamed(list, QStringLiteral("ledgerRow")) > 2; }, generousWait));
    settle();
    const int atTop = countNamed(list, QStringLiteral("ledgerRow"));
    EXPECT_GT(atTop, 2);
    EXPECT_LT(atTop, 30) << "rows far out of view were built";
    save("player-center-ledger-long.png");

    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    // The button shows at the end because this page still has hasMore true.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("ledgerMoreButton"))); }, generousWait));
    settle();
    const int atEnd = countNamed(list, QStringLiteral("ledgerRow"));
    EXPECT_GT(atEnd, 2);
    EXPECT_LT(atEnd, 30);
    save("player-center-ledger-long-end.png");
}

// The version history's failure panel, then "刷新记录" onto an empty list and its empty panel.
TEST_F(PlayerCenterWindowTest, VersionsErrorAndEmptyShowOnThePage)
{
    // The failed refresh leaves the error panel and no cards at all.
    harness.platform.on("GET", Routes::versions, Reply::json(R"({"code":1,"message":"版本服务维护中"})"));
    ASSERT_TRUE(ModelTest::finish(model->refreshVersions()));
    model->setPage(LauncherModel::LauncherPage::versions);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("versionsError"))); }, generousWait));
    settle();
    EXPECT_FALSE(shown(item(QStringLiteral("versionsEmpty"))));
    EXPECT_EQ(item(QStringLiteral("versionCard0")), nullptr);
    save("versions-error.png");

    harness.platform.on("GET", Routes::versions, Reply::json(R"({"code":0,"data":{"updateDocuments":[]}})"));
    click(item(QStringLiteral("refreshVersionsButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("versionsEmpty"))); }, generousWait));
    EXPECT_FALSE(shown(item(QStringLiteral("versionsError"))));
    save("versions-empty.png");
}

// The first card is the newest, with the badge and its notes open. The second card's title is
// empty in the stub and is not shown.
TEST_F(PlayerCenterWindowTest, VersionCardsOpenAndCloseFromTheKeyboard)
{
    ASSERT_TRUE(ModelTest::finish(model->refreshVersions()));
    model->setPage(LauncherModel::LauncherPage::versions);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("versionCard1")) != nullptr; }, generousWait));
    settle();
    QQuickItem* first = item(QStringLiteral("versionCard0"));
    QQuickItem* second = item(QStringLiteral("versionCard1"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(shown(findItem(first, QStringLiteral("latestBadge"))));
    EXPECT_FALSE(shown(findItem(second, QStringLiteral("latestBadge"))));
    EXPECT_TRUE(shown(findItem(first, QStringLiteral("versionNotes"))));
    EXPECT_FALSE(shown(findItem(second, QStringLiteral("versionTitle"))));
    save("versions.png");

    QQuickItem* toggle = findItem(second, QStringLiteral("versionToggle"));
    // The accessible name gives the version and what the toggle will do, and it flips once the
    // card is open.
    EXPECT_EQ(accessibleName(toggle), QStringLiteral("v1.1.0，展开更新说明"));
    toggle->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    // The second version has no notes, so opening it shows the no-notes line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(findItem(second, QStringLiteral("versionNoNotes"))); }, generousWait));
    EXPECT_EQ(accessibleName(toggle), QStringLiteral("v1.1.0，收起更新说明"));

    // A refresh keeps both open.
    ASSERT_TRUE(ModelTest::finish(model->refreshVersions()));
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("versionCard1")) != nullptr; }, generousWait));
    EXPECT_TRUE(shown(findItem(item(QStringLiteral("versionCard0")), QStringLiteral("versionNotes"))));
    EXPECT_TRUE(shown(findItem(item(QStringLiteral("versionCard1")), QStringLiteral("versionNoNotes"))));
    save("versions-opened.png");
}

} // namespace
