// The rankings page and the preview cards rendered on the offscreen platform against the
// sample world: states, search, keyboard, the lazily built list, and screenshots. Every test
// fails on any QML warning.
#include "Palette.h"
#include "QmlWindow.h"
#include "SampleWorld.h"
#include "model/LauncherModel.h"
#include "rankings/RankingPreviewViewModel.h"
#include "rankings/RankingsViewModel.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using Page = Corvane::LauncherModel::LauncherPage;
using LauncherKit::RankingMetric;
using TestSupport::findItem;
using TestSupport::Reply;
using TestSupport::generousWait;
using TestSupport::shown;

using TestSupport::collect;

// The fixture behind every rankings test. It owns the sample world and one launcher model, and it
// brings up QML in one of two ways: the full main window through openWindow, or a bare engine with
// the model attached through makeModel, for QML the test supplies itself. The helpers find the
// rankings view model through the rankingsView item and poll it with generousWait.
class RankingsWindowTest : public TestSupport::QmlWindowTest {
protected:
    // The screenshot directory comes from a build-time macro and is handed to the base fixture as
    // a string.
    RankingsWindowTest()
        : QmlWindowTest(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR))
    {
    }

    // Resetting the unique pointer leaves model null, so page(), signIn() and every other
    // model-dependent helper must not run after this.
    void releaseModel() override { model.reset(); }

    // Each call builds a fresh model from the sample world's environment and HTTP session. Canned
    // replies registered with world.platform().on before this call are answered for the model's
    // first loads; a hold can still be placed afterwards.
    void newModel()
    {
        Shell::configureApplication(*qApp);
        // Assigning a new unique pointer destroys any model made before.
        model = std::make_unique<Corvane::LauncherModel>(world.environment(), world.httpSession());
    }

    // The model with an engine of its own, for QML of the test's own.
    void makeModel()
    {
        // The model is attached to the application before the engine is made. The preview-card
        // tests use this path because their cards come from openData rather than from the main
        // window.
        newModel();
        Shell::attachModel(*qApp, model.get());
        makeEngine();
    }

    // The launcher's main window.
    void openWindow(int width = 1340, int height = 900)
    {
        newModel();
        // openMain receives the model without owning it; the fixture keeps ownership in model.
        ASSERT_NO_FATAL_FAILURE(openMain(model.get(), width, height));
    }

    bool signIn()
    {
        // Returns false when the sign-in fails, so callers wrap it in ASSERT_TRUE.
        return TestSupport::signIn(*model, DevHarness::SampleWorld::username, DevHarness::SampleWorld::password);
    }

    RankingsViewModel* page()
    {
        // Returns null while the rankings view does not exist, for example when another page is
        // showing. pageState's poll treats that as not yet reached.
        QQuickItem* view = item("rankingsView");
        return view ? view->property("viewModel").value<RankingsViewModel*>() : nullptr;
    }

    bool pageState(const char* state)
    {
        // Polls until the view model exists and its state string equals `state`, giving up after
        // generousWait. A timeout returns false without saying which state was actually reached.
        return QTest::qWaitFor([&] { return page() && page()->state() == QString::fromLatin1(state); }, generousWait);
    }

    // Every button and input under `under` is reachable with Tab and has an accessible name.
    static void expectKeyboardAndNames(QQuickItem* under)
    {
        // Only buttons and text fields must be Tab-reachable and named. Other items, such as plain
        // labels, are outside the check.
        TestSupport::expectReachableAndNamed(under, [](QQuickItem* at) {
            return at->inherits("QQuickAbstractButton") || at->inherits("QQuickTextField");
        });
    }

    // world is declared before model. Members are destroyed in reverse order, so the model goes
    // away before the world it was built from.
    DevHarness::SampleWorld world;
    std::unique_ptr<Corvane::LauncherModel> model;
};

// Signed in, on the default power-income board: podium, crown, plain-text names, value-column
// widths at two window widths, keyboard search and its clearing, and chip and group-tab presses.
TEST_F(RankingsWindowTest, PageWithPodiumListSearchAndKeyboard)
{
    openWindow(1340, 1900);
    ASSERT_TRUE(signIn());
    model->setPage(Page::rankings);
    ASSERT_TRUE(pageState("rows"));
    settle();
    // The rankings content spans exactly the loader's width.
    EXPECT_EQ(page()->contentWidth(), item("pageLoader")->width());

    QList<QQuickItem*> cards;
    // The podium holds three cards. Only the first carries a visible crown.
    collect(item("rankingPodium"), [](QQuickItem* at) { return at->objectName() == "rankingPodiumCard"; }, cards);
    ASSERT_EQ(cards.size(), 3);
    EXPECT_TRUE(shown(findItem(cards[0], QStringLiteral("rankingCrown"))));
    EXPECT_FALSE(shown(findItem(cards[1], QStringLiteral("rankingCrown"))));
    // A name with markup stays as typed.
    QQuickItem* third = findItem(cards[2], QStringLiteral("rankingPodiumName"));
    ASSERT_NE(third, nullptr);
    // The name arrives with HTML tags. With textFormat set to PlainText, the tags are shown
    // literally instead of making the text bold.
    EXPECT_EQ(third->property("text").toString(), QStringLiteral("<b>星河</b>售电"));
    EXPECT_EQ(third->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(shown(item("rankingMyRankBadge")));
    EXPECT_TRUE(shown(item("rankingFooter")));
    expectKeyboardAndNames(item("rankingsView"));
    save("rankings-page.png");

    // The value column follows the width the frame gives the page.
    EXPECT_GE(page()->contentWidth(), 1000);
    // At 1340 wide, the content is at least 1000 wide and the value column is 300. After resizing
    // to 1100, the content drops below 1000 and the column becomes 230. The wait is needed because
    // the relayout after resize is not immediate.
    EXPECT_EQ(item("rankingValueHeading")->width(), 300);
    EXPECT_EQ(item("rankingRowValue")->width(), 300);
    window->resize(1100, 1900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("rankingValueHeading")->width() == 230; }, generousWait));
    EXPECT_LT(page()->contentWidth(), 1000);
    EXPECT_EQ(item("rankingValueHeading")->width(), 230);
    EXPECT_EQ(item("rankingRowValue")->width(), 230);
    save("rankings-page-narrow.png");

    // Search from the keyboard: the table follows the typed text.
    QQuickItem* search = item("rankingSearchField");
    ASSERT_TRUE(shown(search));
    search->forceActiveFocus(Qt::TabFocusReason);
    // The Shift modifier makes each letter uppercase, so the field receives "NORTH".
    for (const char* c = "NORTH"; *c; ++c)
        QTest::keyClick(window, *c, Qt::ShiftModifier);
    EXPECT_EQ(page()->search(), QStringLiteral("NORTH"));
    EXPECT_EQ(page()->rows().size(), 1);
    // The footer shows the filtered count, 1, against the board's total of 14 players.
    EXPECT_EQ(item("rankingFooterCount")->property("text").toString(), QStringLiteral("显示 1 / 14 名玩家"));
    EXPECT_EQ(cards.size(), 3);
    save("rankings-search.png");
    // Return has no submit action, so the search text survives it.
    QTest::keyClick(window, Qt::Key_Return); // no submit action
    EXPECT_EQ(page()->search(), QStringLiteral("NORTH"));

    // Tab to the clear button, Space clears.
    QTest::keyClick(window, Qt::Key_Tab);
    // The clear button is the next Tab stop after the search field.
    ASSERT_TRUE(item("rankingSearchClear")->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(page()->search(), QString());
    EXPECT_EQ(search->property("text").toString(), QString());

    // Another board chosen elsewhere empties the field as well.
    search->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, 'n');
    EXPECT_EQ(page()->search(), QStringLiteral("n"));
    // Choosing another metric through the model clears the page's search. The clearing arrives
    // later, hence the wait. Switching back to power income then waits for rows before the chip
    // checks.
    model->setRankingMetric(RankingMetric::cityProfit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page()->search().isEmpty(); }, generousWait));
    EXPECT_EQ(search->property("text").toString(), QString());
    model->setRankingMetric(RankingMetric::powerIncome);
    ASSERT_TRUE(pageState("rows"));

    // A chip and a group tab, pressed from the keyboard.
    item("rankingChip-powerEnergy")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(model->rankingMetric(), RankingMetric::powerEnergy);
    item("rankingGroupTab-知识挑战")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(model->rankingMetric(), RankingMetric::knowledge);
    ASSERT_TRUE(pageState("rows"));
    // The value heading joins the group label and the metric label with " / ".
    EXPECT_EQ(item("rankingValueHeading")->property("text").toString(), QStringLiteral("知识挑战 / 知识分"));
    save("rankings-knowledge.png");
}

// Signed out: the tax board asks for sign-in, and the debt board's code-1 reply, whose message
// contains markup, ends in the error state.
TEST_F(RankingsWindowTest, SignedOutLoginBoardAndAFailedBoard)
{
    world.platform().on("GET", "/wp-json/tarvo/v1/ranking/debt",
                        Reply::json(R"({"code":1,"message":"<i>银行结算中</i>，请稍后。"})"));
    openWindow(1340, 1000);
    model->setRankingMetric(RankingMetric::tax);
    model->setPage(Page::rankings);
    ASSERT_TRUE(pageState("signIn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("rankingSignInButton")); }, generousWait));
    settle();
    // While signing in is required, refresh is disabled and the podium is hidden.
    EXPECT_FALSE(item("rankingsRefreshButton")->isEnabled());
    EXPECT_FALSE(shown(item("rankingPodium")));
    EXPECT_TRUE(shown(item("rankingSignInButton")));
    save("rankings-signed-out-tax.png");
    item("rankingSignInButton")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(model->showLogin());
    // The login flag is reset so the rest of the test runs with the login request cleared.
    model->setShowLogin(false);
    settle();

    // Unlike tax, debt is fetched while signed out, so its failing reply reaches "error" rather
    // than "signIn". The footer, search and podium are then hidden.
    page()->selectMetric(QStringLiteral("debt"));
    ASSERT_TRUE(pageState("error"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("rankingReloadButton")); }, generousWait));
    settle();
    EXPECT_FALSE(shown(item("rankingFooter")));
    EXPECT_FALSE(shown(item("rankingSearch")));
    EXPECT_FALSE(shown(item("rankingPodium")));
    EXPECT_TRUE(shown(item("rankingReloadButton")));
    save("rankings-error.png");
}

// A board that loads without rows shows the page's own empty state, not the table.
TEST_F(RankingsWindowTest, EmptyBoardShowsItsEmptyState)
{
    // An empty items array with code 0 gives the "empty" state. The footer stays visible, while
    // the table, search, podium, error and loading views are hidden.
    world.platform().on("GET", "/wp-json/tarvo/v1/ranking/balance", Reply::json(R"({"code":0,"data":{"items":[]}})"));
    openWindow(1340, 1000);
    ASSERT_TRUE(signIn());
    model->setRankingMetric(RankingMetric::balance);
    model->setPage(Page::rankings);
    ASSERT_TRUE(pageState("empty"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("rankingEmptyState")); }, generousWait));
    settle();
    QQuickItem* empty = item("rankingEmptyState");
    EXPECT_EQ(empty->property("title").toString(), QStringLiteral("暂无符合条件的玩家数据"));
    EXPECT_FALSE(shown(item("rankingTable")));
    EXPECT_FALSE(shown(item("rankingErrorState")));
    EXPECT_FALSE(shown(item("rankingLoadingState")));
    EXPECT_FALSE(shown(item("rankingSearch")));
    EXPECT_FALSE(shown(item("rankingPodium")));
    EXPECT_TRUE(shown(item("rankingFooter")));
    save("rankings-empty.png");
}

// Leaving the page while its board is still loading must not leave an error behind for the next
// visit.
TEST_F(RankingsWindowTest, PageSwitchDuringALoadShowsNoErrorWhenBack)
{
    openWindow();
    // The hold comes after the model exists but before the page opens, so the first power-income
    // fetch is held.
    auto gate = world.platform().hold("GET", "/wp-json/tarvo/v1/power/rankings/sellers");
    model->setPage(Page::rankings);
    ASSERT_TRUE(pageState("loading"));
    // Waiting for the request to arrive ensures the load is really in flight before the page
    // switch.
    ASSERT_TRUE(gate->waitForArrivals(1));
    model->setPage(Page::game);
    settle();
    gate->release();
    // After release, the board finishes loading with no error even though its page is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->rankingBoard(RankingMetric::powerIncome).loading; }, generousWait));
    EXPECT_FALSE(model->rankingBoard(RankingMetric::powerIncome).error.has_value());

    model->setPage(Page::rankings);
    ASSERT_TRUE(pageState("rows"));
    settle();
    EXPECT_FALSE(shown(item("rankingErrorState")));
    EXPECT_EQ(page()->errorText(), QString());
}

TEST_F(RankingsWindowTest, LongBoardBuildsOnlyTheRowsInView)
{
    openWindow(1340, 900);
    ASSERT_TRUE(signIn());
    model->setRankingMetric(RankingMetric::testers);
    model->setPage(Page::rankings);
    ASSERT_TRUE(pageState("rows"));
    settle();
    // The testers board has 40 rows in the sample world.
    ASSERT_EQ(page()->rows().size(), 40);

    // Reads the rank from each visible row's modelData map. Only rows that currently exist as
    // items are counted.
    auto builtRanks = [&] {
        QList<QQuickItem*> rows;
        collect(item("rankingRows"), [](QQuickItem* at) { return at->objectName() == "rankingRow" && at->isVisible(); },
                rows);
        QList<qint64> ranks;
        for (QQuickItem* row : rows)
            ranks.append(row->property("modelData").toMap().value(QStringLiteral("rank")).toLongLong());
        return ranks;
    };
    // The list settles once the page area has its height (late on a loaded machine); a list that
    // builds every row never gets there.
    auto settledBelow20 = [&] {
        const QList<qint64> ranks = builtRanks();
        return !ranks.isEmpty() && ranks.size() < 20;
    };
    // The wait's result is ignored; the expectations that follow report what went wrong.
    static_cast<void>(QTest::qWaitFor(settledBelow20, generousWait)); // the checks below say what is wrong
    const QList<qint64> first = builtRanks();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 20);
    EXPECT_TRUE(first.contains(1));

    // Scrolled to the end, the last rows exist and the first are gone.
    QQuickItem* scroller = item("pageArea");
    ASSERT_NE(scroller, nullptr);
    // contentHeight minus the scroller's height is the largest contentY, which scrolls to the
    // bottom of the page area.
    const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
    scroller->setProperty("contentY", end);
    static_cast<void>(QTest::qWaitFor([&] { return settledBelow20() && builtRanks().contains(40); }, generousWait));
    const QList<qint64> last = builtRanks();
    EXPECT_TRUE(last.contains(40));
    EXPECT_FALSE(last.contains(1));
    EXPECT_LT(last.size(), 20);
    EXPECT_TRUE(shown(item("rankingFooter")));
    save("rankings-testers-end.png");
}

// A ten-digit rank among short ones: every row's avatar and name start where the "玩家" heading
// does, since the rank cells of one list share one width (the widest rank's).
TEST_F(RankingsWindowTest, ShortAndTenDigitRanksShareOnePlayerColumn)
{
    // Six rows, one of them past 32 bits. userId is 7000 + rank % 1000, so 3000000000 gives 7000,
    // 12 gives 7012 and 1 gives 7001, keeping every id distinct.
    std::string items;
    for (const long long rank : {1LL, 2LL, 3LL, 12LL, 3000000000LL, 13LL})
        items += std::string(items.empty() ? "" : ",") + R"({"rank":)" + std::to_string(rank) + R"(,"userId":")"
            + std::to_string(7000 + rank % 1000) + R"(","displayName":"北岸电力","balance":"1288","level":3})";
    world.platform().on("GET", "/wp-json/tarvo/v1/ranking/balance",
                        Reply::json(R"({"code":0,"data":{"items":[)" + items + "]}}"));
    openWindow(1340, 1400);
    ASSERT_TRUE(signIn());
    model->setRankingMetric(RankingMetric::balance);
    model->setPage(Page::rankings);
    ASSERT_TRUE(pageState("rows"));

    const auto sceneLeft = [](QQuickItem* at) { return at->mapToScene(QPointF(0, 0)).x(); };
    const auto shownRows = [&] {
        QList<QQuickItem*> rows;
        collect(item("rankingRows"), [](QQuickItem* at) { return at->objectName() == "rankingRow" && shown(at); }, rows);
        return rows;
    };
    // Waits for six shown rows and no pending polish. With a zero timeout, qWaitForPolish only
    // reports whether polishing is already done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownRows().size() == 6 && QQuickTest::qWaitForPolish(window, 0); }, generousWait));
    settle();
    QList<QQuickItem*> headings;
    // Exactly one shown item in the table has the text "玩家"; its left edge is the column every row
    // must start at.
    collect(item("rankingTable"), [](QQuickItem* at) { return shown(at) && at->property("text").toString() == u"玩家"; },
            headings);
    ASSERT_EQ(headings.size(), 1);
    QQuickItem* heading = headings.first();
    const qreal column = sceneLeft(heading);
    std::optional<qreal> names;
    for (QQuickItem* row : shownRows()) {
        const QString rank = findItem(row, QStringLiteral("rankNumberText"))->property("text").toString();
        SCOPED_TRACE(rank.toStdString());
        QList<QQuickItem*> avatars;
        // Instances of a QML-defined type report class names that begin with the type name, so the
        // prefix match finds the avatar.
        collect(row, [](QQuickItem* at) { return QString::fromLatin1(at->metaObject()->className()).startsWith(u"PlayerAvatar"); },
                avatars);
        ASSERT_EQ(avatars.size(), 1);
        EXPECT_NEAR(sceneLeft(avatars.first()), column, 0.5) << "the avatar starts where the heading does";
        QQuickItem* name = findItem(row, QStringLiteral("rankingRowName"));
        ASSERT_NE(name, nullptr);
        if (!names)
            names = sceneLeft(name);
        // The first row fixes where names start, and the rest must match it within half a pixel.
        EXPECT_NEAR(sceneLeft(name), *names, 0.5) << "the names start at one place";
        // The badge, however long, stays left of the avatar.
        QQuickItem* badge = findItem(row, QStringLiteral("rankingRowRank"));
        // The badge's right edge may touch the avatar's left edge but must not pass it.
        EXPECT_LE(sceneLeft(badge) + badge->width(), sceneLeft(avatars.first()));
    }
    save("rankings-long-rank-column.png");
}

// A rank past the 32-bit range, as a view model hands it over (a 64-bit row id), shows whole
// in the muted colour of ranks above 3.
TEST_F(RankingsWindowTest, RankPastTheIntRangeShowsWhole)
{
    // A bare window with one RankNumber whose rank is bound to the window's row map. Setting the
    // row property therefore re-renders the badge.
    ASSERT_NO_FATAL_FAILURE(openData(QByteArray(R"(
import QtQuick
import Corvane.Components
import Corvane.Pages
Window {
    id: probe
    width: 200; height: 80; visible: true; color: Theme.background
    property var row: ({ rank: 0 })
    RankNumber { objectName: "badge"; x: 20; y: 20; rank: probe.row.rank }
})")));
    // 2147483648 is one past the largest 32-bit int. Each value must print as its full decimal
    // form in the muted colour.
    for (const qlonglong rank : {2147483648LL, 3000000000LL, 90071992547409LL}) {
        SCOPED_TRACE(rank);
        // Assigning a new map re-evaluates the binding on probe.row.rank.
        window->setProperty("row", QVariantMap{{QStringLiteral("rank"), rank}});
        QQuickItem* text = findItem(item("badge"), QStringLiteral("rankNumberText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("text").toString().toStdString(), std::to_string(rank));
        EXPECT_EQ(text->property("color").value<QColor>(), Palette::textMuted());
    }
}

// ---- Preview cards -------------------------------------------------------------------------

const char* cardsQml = R"(
import QtQuick
import QtQuick.Layouts
import Corvane.Components
import Corvane.Pages

Window {
    width: 1300
    height: 640
    visible: true
    color: Theme.background
    GridLayout {
        objectName: "cards"
        x: 20; y: 20
        width: parent.width - 40
        columns: 4
        columnSpacing: 14
        rowSpacing: 14
        RankingPreviewCard { objectName: "card-powerIncome"; Layout.fillWidth: true; metric: "powerIncome"; alternatives: ["powerIncome", "cityProfit"] }
        RankingPreviewCard { objectName: "card-balance"; Layout.fillWidth: true; metric: "balance" }
        RankingPreviewCard { objectName: "card-knowledge"; Layout.fillWidth: true; metric: "knowledge" }
        RankingPreviewCard { objectName: "card-tax"; Layout.fillWidth: true; metric: "tax" }
        RankingPreviewCard { objectName: "card-debt"; Layout.fillWidth: true; metric: "debt" }
        RankingPreviewCard { objectName: "card-popularity"; Layout.fillWidth: true; metric: "popularity" }
        RankingPreviewCard { objectName: "card-complaints"; Layout.fillWidth: true; metric: "complaints" }
        RankingPreviewCard { objectName: "card-testers"; Layout.fillWidth: true; metric: "testers" }
    }
}
)";

// Loads eight preview cards into a four-column grid through makeModel's engine. No main window is
// opened here.
class RankingsPreviewWindowTest : public RankingsWindowTest {
protected:
    void openCards()
    {
        ASSERT_NO_FATAL_FAILURE(openData(QByteArray(cardsQml), QUrl(QStringLiteral("qrc:/tests/RankingPreviewCards.qml"))));
    }

    // Cards are found by the objectName "card-" plus the metric. Their view model is read from the
    // viewModel property and is null until the card exists.
    RankingPreviewViewModel* card(const char* metric)
    {
        QQuickItem* view = item(QStringLiteral("card-") + QString::fromLatin1(metric));
        return view ? view->property("viewModel").value<RankingPreviewViewModel*>() : nullptr;
    }

    // Same polling as pageState, applied to one card.
    bool cardState(const char* metric, const char* state)
    {
        return QTest::qWaitFor([&] { return card(metric) && card(metric)->state() == QString::fromLatin1(state); },
                               generousWait);
    }
};

// Signed out: knowledge, tax, testers and popularity ask for sign-in, balance has rows, debt fails
// with code 1, and complaints' empty items with status "schema_pending" show as empty. Each card
// is 226 + 2 × 16 = 258 high.
TEST_F(RankingsPreviewWindowTest, CardsSignedOutThenSignedIn)
{
    world.platform().on("GET", "/wp-json/tarvo/v1/ranking/debt", Reply::json(R"({"code":1,"message":"银行结算中"})"));
    world.platform().on("GET", "/wp-json/tarvo/v1/complaints/leaderboard",
                        Reply::json(R"({"code":0,"data":{"items":[],"status":"schema_pending"}})"));
    makeModel();
    openCards();
    for (const char* metric : {"knowledge", "tax", "testers", "popularity"})
        EXPECT_TRUE(cardState(metric, "signIn")) << metric;
    EXPECT_TRUE(cardState("balance", "rows"));
    EXPECT_TRUE(cardState("debt", "error"));
    EXPECT_TRUE(cardState("complaints", "empty"));
    expectKeyboardAndNames(item("cards"));
    EXPECT_EQ(item("card-balance")->height(), 226 + 2 * 16);
    save("ranking-preview-cards-signed-out.png");

    // "登录账号" from the keyboard.
    QQuickItem* action = findItem(item("card-tax"), QStringLiteral("rankingPreviewAction"));
    ASSERT_TRUE(shown(action));
    action->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(model->showLogin());

    // Signing in restarts the cards' loads.
    ASSERT_TRUE(signIn());
    for (const char* metric : {"knowledge", "tax", "testers", "popularity"})
        EXPECT_TRUE(cardState(metric, "rows")) << metric;
    // The same list gathers from two cards in turn. Balance adds none, so a size of one afterwards
    // means the knowledge card alone shows the player's own row.
    QList<QQuickItem*> you;
    collect(item("card-balance"), [](QQuickItem* at) { return at->objectName() == "rankingPreviewYou" && at->isVisible(); },
            you);
    EXPECT_TRUE(you.isEmpty()); // the sample player is sixth on the balance board
    collect(item("card-knowledge"),
            [](QQuickItem* at) { return at->objectName() == "rankingPreviewYou" && at->isVisible(); }, you);
    EXPECT_EQ(you.size(), 1);
    save("ranking-preview-cards.png");

    // The alternative chip, then "全部", both from the keyboard.
    findItem(item("card-powerIncome"), QStringLiteral("rankingPreviewChip-cityProfit"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(card("powerIncome")->activeMetric(), QStringLiteral("cityProfit"));
    EXPECT_TRUE(cardState("powerIncome", "rows"));
    // "全部" then carries the card's active metric, not its declared powerIncome, into the model and
    // opens the rankings page.
    findItem(item("card-powerIncome"), QStringLiteral("rankingPreviewAll"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(model->rankingMetric(), RankingMetric::cityProfit);
    EXPECT_EQ(model->page(), Page::rankings);
    save("ranking-preview-cards-city.png");
}

} // namespace
