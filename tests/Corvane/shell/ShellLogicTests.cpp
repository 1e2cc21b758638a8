/*
 * Exercises the launcher shell's decision logic with GoogleTest and Qt Test. It covers the quit
 * rules per game activity and how QuitController applies them to a live model, including waits on
 * a slow keychain. It also covers the frame's sidebar and content widths, the sidebar, header and
 * account state FrameViewModel derives from LauncherModel, the bundled symbol icons, the
 * status-area icon's menu, single-instance locking across stale sockets and killed processes, and
 * the desktop-entry and translation setup. Table tests pair a case struct with a PrintTo overload
 * and TestSupport::ByCaseName, so each instance is named after its case. Fixture tests drive a
 * SampleWorldModelTest model by setting activity, page and sign-in state directly.
 */
#include "CaseNames.h"
#include "Launcher.h"
#include "FrameMetrics.h"
#include "FrameViewModel.h"
#include "Shell.h"
#include "QuitController.h"
#include "MemoryKeychain.h"
#include "SampleWorldModelTest.h"
#include "SingleInstance.h"
#include "StatusAreaIcon.h"
#include "SymbolImageProvider.h"
#include "UrlOpener.h"
#include "model/DashboardMembers.h"
#include "model/LauncherModel.h"

#include <LauncherKit/JSONValue.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <csignal>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Activity = Corvane::LauncherModel::GameActivity;
using Page = Corvane::LauncherModel::LauncherPage;

using ModelFixture = DevHarness::SampleWorldModelTest;

// ---- Quit rules ----

struct QuitCase {
    // Case label, printed by PrintTo and turned into the instance name by ByCaseName.
    const char* name;
    // nullopt means no model is attached, which the table expects to be decided like idle.
    std::optional<Activity> activity;
    QuitController::Decision decision;
};

// Lets GoogleTest print a failing parameter by its label instead of dumping the struct's raw
// bytes.
void PrintTo(const QuitCase& c, std::ostream* out)
{
    *out << c.name;
}

class QuitRuleTable : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitRuleTable, DecidesByActivity)
{
    // decide is static: it maps the optional activity alone to a Decision, with no controller
    // state or model involved.
    EXPECT_EQ(QuitController::decide(GetParam().activity), GetParam().decision);
}

// The rows split activities three ways. Nothing running or paused ends at once. Authorizing and
// downloading pause first. Installing, verifying and launching refuse the quit.
INSTANTIATE_TEST_SUITE_P(Activities, QuitRuleTable, ::testing::Values(
    QuitCase{"NoModel", std::nullopt, QuitController::Decision::terminate},
    QuitCase{"Idle", Activity::idle, QuitController::Decision::terminate},
    QuitCase{"Authorizing", Activity::authorizing, QuitController::Decision::pauseThenTerminate},
    QuitCase{"Downloading", Activity::downloading, QuitController::Decision::pauseThenTerminate},
    QuitCase{"Paused", Activity::paused, QuitController::Decision::terminate},
    QuitCase{"Installing", Activity::installing, QuitController::Decision::refuse},
    QuitCase{"Verifying", Activity::verifying, QuitController::Decision::refuse},
    QuitCase{"Launching", Activity::launching, QuitController::Decision::refuse}),
    TestSupport::ByCaseName());

using QuitControllerTest = ModelFixture;

TEST_F(QuitControllerTest, RefusesWhileFilesAreProcessedAndShowsTheAlert)
{
    QuitController controller;
    int terminated = 0;
    // The terminator is what the controller calls to end the launcher; counting its calls shows
    // whether, and how often, a quit went through.
    controller.setTerminator([&] { ++terminated; });
    controller.setModel(model.get());
    // attentionRequested is expected once per refusal, alongside the busy alert.
    QSignalSpy attention(&controller, &QuitController::attentionRequested);

    model->setActivity(Activity::verifying);
    // A refusal returns false, does not call the terminator and leaves the model's activity as it
    // was.
    EXPECT_FALSE(controller.requestQuit());
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(controller.busyAlertVisible());
    EXPECT_EQ(attention.count(), 1);
    EXPECT_EQ(model->activity(), Activity::verifying); // the operation goes on

    controller.dismissBusyAlert();
    EXPECT_FALSE(controller.busyAlertVisible());

    // Once the work is done, the same request quits.
    model->setActivity(Activity::idle);
    // The controller keeps nothing from the earlier refusal: the next request is judged by the
    // current activity alone.
    EXPECT_TRUE(controller.requestQuit());
    EXPECT_EQ(terminated, 1);
}

TEST_F(QuitControllerTest, QuitsAtOnceDuringADownloadAndWhileTheGameRuns)
{
    QuitController controller;
    int terminated = 0;
    controller.setTerminator([&] { ++terminated; });
    controller.setModel(model.get());

    model->setActivity(Activity::downloading);
    // Downloading maps to pauseThenTerminate, yet requestQuit returns true and the terminator runs
    // synchronously, with no alert.
    EXPECT_TRUE(controller.requestQuit());
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(controller.busyAlertVisible());

    model->setActivity(Activity::idle);
    // Whether the game runs does not enter the decision, and the quit leaves the running flag
    // untouched.
    model->setGameRunning(true);
    EXPECT_TRUE(controller.requestQuit());
    EXPECT_EQ(terminated, 2);
    EXPECT_TRUE(model->gameRunning()); // nothing is done to the game
}

TEST_F(QuitControllerTest, QuitWhileAuthorisingPausesTheOperationWithoutWaitingForIt)
{
    QuitController controller;
    int terminated = 0;
    controller.setTerminator([&] { ++terminated; });
    controller.setModel(model.get());
    // The sign-in must succeed first, because the primary action only reaches authorizing for a
    // signed-in session.
    ASSERT_TRUE(signIn());

    // Holding the session-validation request keeps the model in authorizing until the gate is
    // released, so the quit lands mid-operation.
    auto gate = world.platform().hold("POST", "/wp-json/nexo/api/launcher_session_validate");
    model->performPrimaryAction();
    // Waits until the request has reached the held endpoint, which proves authorizing has actually
    // begun.
    ASSERT_TRUE(gate->waitForArrivals(1));
    ASSERT_EQ(model->activity(), Activity::authorizing);

    EXPECT_TRUE(controller.requestQuit());
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(controller.busyAlertVisible());
    // The quit did not wait, but the operation was asked to stop and ends paused.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->gameOperationRunning(); }, TestSupport::generousWait));
    EXPECT_EQ(model->activity(), Activity::paused);
    // Releases the held request and removes the hold, so nothing stays blocked after this test.
    gate->release();
    world.platform().unhold("POST", "/wp-json/nexo/api/launcher_session_validate");
}

// At log-out the session manager asks before it ends the launcher: the answer follows the quit
// rules, a refusal cancels the log-out, and the launcher never ends itself meanwhile.
TEST_F(QuitControllerTest, LogOutIsCancelledWhileGameFilesAreProcessed)
{
    QuitController controller;
    int terminated = 0;
    controller.setTerminator([&] { ++terminated; });
    controller.setModel(model.get());
    int cancelled = 0;
    const auto cancelLogout = [&] { ++cancelled; };

    // Each refusing activity must cancel the log-out exactly once and raise the alert. Dismissing
    // between rounds makes the next round's busyAlertVisible check see a fresh alert.
    for (const Activity busy : {Activity::installing, Activity::verifying, Activity::launching}) {
        SCOPED_TRACE(int(busy));
        // Reset per round, so each activity must cancel on its own.
        cancelled = 0;
        model->setActivity(busy);
        controller.answerLogout(cancelLogout);
        EXPECT_EQ(cancelled, 1);
        EXPECT_TRUE(controller.busyAlertVisible());
        EXPECT_EQ(model->activity(), busy);
        controller.dismissBusyAlert();
    }

    cancelled = 0;
    model->setActivity(Activity::idle);
    // When idle the callback is not called, so the log-out goes ahead, and terminated stays 0 even
    // though the quit rules would allow ending.
    controller.answerLogout(cancelLogout);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(controller.busyAlertVisible());
    EXPECT_EQ(terminated, 0);
}

TEST_F(QuitControllerTest, HoldsTheModelWeakly)
{
    QuitController controller;
    int terminated = 0;
    controller.setTerminator([&] { ++terminated; });
    EXPECT_TRUE(controller.requestQuit()); // the window never came on screen

    controller.setModel(model.get());
    model->setActivity(Activity::installing);
    EXPECT_FALSE(controller.requestQuit());
    // After the model is destroyed, model() reports null and the next request is decided as with
    // no model, which terminates.
    model.reset();
    EXPECT_EQ(controller.model(), nullptr);
    EXPECT_TRUE(controller.requestQuit());
    // Two terminations: the no-model quit and the one after reset; the refused request between
    // them added none.
    EXPECT_EQ(terminated, 2);
}

// A slow Secret Service: the keychain takes the session's write or removal and answers only
// when the test lets go. A quit meanwhile must not end the launcher before the keychain has
// answered, or the next start finds no remembered session (or a removed one still there).
struct KeychainQuitTest : ::testing::Test {
    DevHarness::SampleWorld world;
    // Shared with the MemoryKeychain that the model takes over, so the test can still read its
    // counters and toggle holds afterwards.
    std::shared_ptr<TestSupport::MemoryKeychain::State> keychain
        = std::make_shared<TestSupport::MemoryKeychain::State>();
    // Created only in makeModel, since each test picks its own bound before the model exists.
    std::unique_ptr<Corvane::LauncherModel> model;
    QuitController controller;
    int terminated = 0;

    // Builds the model from the sample world's environment, with the shared memory keychain
    // swapped in and the given keychainRestoreBound. It then wires the controller's terminator and
    // model. It must run before the helpers below, which dereference model. The tests show the
    // bound also limits how long a quit waits on the keychain.
    void makeModel(std::chrono::milliseconds bound)
    {
        Corvane::LauncherEnvironment environment = world.environment();
        environment.keychain = std::make_unique<TestSupport::MemoryKeychain>(keychain);
        environment.keychainRestoreBound = bound;
        model = std::make_unique<Corvane::LauncherModel>(std::move(environment), world.httpSession());
        controller.setTerminator([this] { ++terminated; });
        controller.setModel(model.get());
    }

    // Until the keychain has taken `calls` writes and removals (answered or held).
    bool keychainCalled(int calls)
    {
        // qWaitFor keeps processing events while it polls, so the model's asynchronous keychain
        // call can arrive; it returns false once generousWait passes.
        return QTest::qWaitFor([&] { return keychain->writes + keychain->removes >= calls; },
                               TestSupport::generousWait);
    }

    // Signs in with remember-me and leaves the keychain's write unanswered.
    bool signInWithTheWriteHeld()
    {
        // Set before the login, so the write that a remembered sign-in makes stays unanswered.
        keychain->holdWrites = true;
        // The third argument, true, asks to be remembered, which is what makes the sign-in write
        // to the keychain.
        model->requestSubmitLogin(QString::fromLatin1(DevHarness::SampleWorld::username),
                                  QString::fromLatin1(DevHarness::SampleWorld::password), true, false);
        // Exactly one write must have arrived: the one this sign-in made.
        return keychainCalled(1) && keychain->writes == 1;
    }

    // Signs in (the keychain answering), then signs out with the removal left unanswered.
    bool signOutWithTheRemovalHeld()
    {
        model->requestSubmitLogin(QString::fromLatin1(DevHarness::SampleWorld::username),
                                  QString::fromLatin1(DevHarness::SampleWorld::password), true, false);
        // holdWrites is still off here, so the sign-in's keychain write is answered and the login
        // settles.
        if (!QTest::qWaitFor([&] { return model->signedIn() && !model->loginBusy(); }, TestSupport::generousWait))
            return false;
        // Counting from the current total makes the wait below look for the one new call, the
        // removal, whatever sign-in already did.
        const int before = keychain->writes + keychain->removes;
        // The same flag also holds removals, which the SignOut case relies on when it expects the
        // item to stay until released.
        keychain->holdWrites = true;
        model->requestSignOut();
        // signedIn is already false while the removal is held, so sign-out does not wait for the
        // keychain.
        return keychainCalled(before + 1) && !model->signedIn();
    }

    void TearDown() override
    {
        // The keychain belongs to the model: let every held call answer before it goes.
        keychain->holdWrites = false;
        // answers equals all calls made only once none is pending. Waiting here keeps a held call
        // from outliving the model when the fixture's members are destroyed after TearDown.
        EXPECT_TRUE(QTest::qWaitFor([&] { return keychain->answers == keychain->writes + keychain->removes + keychain->reads; },
                                    TestSupport::generousWait));
    }
};

struct KeychainQuitCase {
    const char* name;
    // Fixture helper that sets up the held keychain call; the test body calls it on itself through
    // this member pointer.
    bool (KeychainQuitTest::*heldWork)();
    // The item once the keychain has answered.
    bool itemStored;
};

void PrintTo(const KeychainQuitCase& c, std::ostream* out)
{
    *out << c.name;
}

// Derives from the fixture rather than TestWithParam, so each case gets KeychainQuitTest's members
// and TearDown.
class KeychainQuitTable : public KeychainQuitTest, public ::testing::WithParamInterface<KeychainQuitCase> {};

TEST_P(KeychainQuitTable, QuitEndsOnceTheKeychainHasAnswered)
{
    // A bound no loaded machine reaches before the test lets the keychain answer.
    makeModel(std::chrono::milliseconds(10 * TestSupport::generousWait));
    // The helper must leave exactly one call held; if it fails, the test stops, since every check
    // below depends on that pending call.
    ASSERT_TRUE((this->*GetParam().heldWork)());
    // Snapshot showing that the quit requests themselves make the keychain answer nothing.
    const int answered = keychain->answers;

    // Accepted (true), yet the terminator has not run: the quit waits for the held keychain call.
    EXPECT_TRUE(controller.requestQuit());
    EXPECT_EQ(terminated, 0);
    // A second request during the wait is also accepted and must not start a termination of its
    // own.
    EXPECT_TRUE(controller.requestQuit()); // asked again while waiting
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(keychain->answers, answered);

    // Releasing the hold lets the keychain answer, and that answer lets the pending quit
    // terminate.
    keychain->holdWrites = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminated > 0; }, TestSupport::generousWait));
    EXPECT_EQ(terminated, 1);
    // A remembered sign-in leaves the item stored, and a sign-out leaves none, so the quit ended
    // only after the call in flight had finished.
    EXPECT_EQ(keychain->item.has_value(), GetParam().itemStored);
    // Both requests joined the one quit.
    QCoreApplication::processEvents();
    EXPECT_EQ(terminated, 1);
}

// RememberedSignIn holds a write and expects the item present afterwards; SignOut holds a removal
// and expects it gone.
INSTANTIATE_TEST_SUITE_P(HeldKeychain, KeychainQuitTable, ::testing::Values(
    KeychainQuitCase{"RememberedSignIn", &KeychainQuitTest::signInWithTheWriteHeld, true},
    KeychainQuitCase{"SignOut", &KeychainQuitTest::signOutWithTheRemovalHeld, false}),
    TestSupport::ByCaseName());

TEST_F(KeychainQuitTest, AKeychainThatNeverAnswersEndsTheQuitAtTheBound)
{
    // A short bound, so the held write is still pending when the bound passes.
    makeModel(std::chrono::milliseconds(300));
    ASSERT_TRUE(signInWithTheWriteHeld());

    EXPECT_TRUE(controller.requestQuit());
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminated > 0; }, TestSupport::generousWait));
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(keychain->answers, 0); // still unanswered: the bound ended the quit

    // Its late answer does not end the launcher a second time.
    keychain->holdWrites = false;
    // Waits for the late write to be answered and the login to settle; processEvents then gives
    // any queued reaction a chance to call the terminator again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keychain->answers == 1 && !model->loginBusy(); }, TestSupport::generousWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(terminated, 1);
}

TEST_F(KeychainQuitTest, ARefusedQuitDoesNotWaitForTheKeychain)
{
    makeModel(std::chrono::milliseconds(300));
    ASSERT_TRUE(signInWithTheWriteHeld());
    // Installing is a refusing activity, so this quit is refused before any keychain wait could
    // begin.
    model->setActivity(Activity::installing);

    EXPECT_FALSE(controller.requestQuit());
    EXPECT_TRUE(controller.busyAlertVisible());
    keychain->holdWrites = false;
    // Answering the write afterwards must not turn the refused quit into a late termination.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keychain->answers == 1 && !model->loginBusy(); }, TestSupport::generousWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(terminated, 0);
}

// ---- Frame widths ----

struct WidthCase {
    const char* name;
    // window is the input width; sidebar, compact and content are what FrameMetrics must derive
    // from it.
    double window;
    double sidebar;
    bool compact;
    double content;
};

void PrintTo(const WidthCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameWidthTable : public ::testing::TestWithParam<WidthCase> {};

TEST_P(FrameWidthTable, SidebarAndContentWidth)
{
    const WidthCase& c = GetParam();
    EXPECT_EQ(FrameMetrics::sidebarWidth(c.window), c.sidebar) << c.window;
    EXPECT_EQ(FrameMetrics::compact(c.window), c.compact) << c.window;
    EXPECT_EQ(FrameMetrics::contentWidth(c.window), c.content) << c.window;
}

// The rows fix the rule. Below 1180 the frame is compact with a 76-wide sidebar; from 1180 on the
// sidebar is 202. Content is window minus sidebar minus 49, capped at 1460. For example, 1340 −
// 202 − 49 = 1089, while 2560 would give 2309 and is capped. 1179.5 stays compact (1179.5 − 76 −
// 49 = 1054.5), so the switch is at 1180 itself, not at a rounded width.
INSTANTIATE_TEST_SUITE_P(Widths, FrameWidthTable, ::testing::Values(
    WidthCase{"Window1040", 1040, 76, true, 915},
    WidthCase{"Window1179", 1179, 76, true, 1054},
    WidthCase{"Window1179_5", 1179.5, 76, true, 1054.5},
    WidthCase{"Window1180", 1180, 202, false, 929},
    WidthCase{"Window1340", 1340, 202, false, 1089},
    WidthCase{"Window1711", 1711, 202, false, 1460},
    WidthCase{"Window2560", 2560, 202, false, 1460}),
    TestSupport::ByCaseName());

TEST(FrameWidth, PageBlockAndDefault)
{
    // Pins the page block maximum and the content-width key's default, so a change to either fails
    // here.
    EXPECT_EQ(FrameMetrics::maximumPageBlock(), 1508);
    EXPECT_EQ(LauncherContentWidthKey::defaultValue, 1000);
}

// ---- Sidebar ----

TEST(Sidebar, EntriesInOrderWithTitlesAndSymbols)
{
    struct Expected {
        Page page;
        const char* title;
        const char* symbol;
    };
    // Listed in display order; the check compares by index, so order matters as much as content.
    const Expected navigation[] = {
        {Page::game, "首页", "square.grid.2x2"},
        {Page::rankings, "玩家排行榜", "chart.bar.xaxis"},
        {Page::quiz, "知识挑战", "lightbulb"},
        {Page::career, "人员与证书", "person.text.rectangle"},
        {Page::versions, "版本记录", "clock.arrow.circlepath"},
    };
    const Expected account[] = {
        {Page::profile, "玩家中心", "person.crop.circle"},
        {Page::settings, "设置", "gearshape"},
    };
    // A generic lambda, so both arrays, of different lengths, share one check. A failed ASSERT
    // returns from the lambda only, and the second check still runs.
    auto check = [](const QVariantList& entries, const auto& expected) {
        ASSERT_EQ(entries.size(), qsizetype(std::size(expected)));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const QVariantMap entry = entries[i].toMap();
            // Entries carry the page as an int in a QVariantMap, so the enum is compared as int.
            EXPECT_EQ(entry.value("page").toInt(), int(expected[i].page));
            EXPECT_EQ(entry.value("title").toString(), QString::fromUtf8(expected[i].title));
            EXPECT_EQ(entry.value("symbol").toString(), QString::fromUtf8(expected[i].symbol));
        }
    };
    check(FrameViewModel::navigationEntries(), navigation);
    check(FrameViewModel::accountEntries(), account);
}

using FrameViewModelTest = ModelFixture;

TEST_F(FrameViewModelTest, SelectionAndTitleFollowThePageWhoeverSetsIt)
{
    FrameViewModel frame;
    frame.setModel(model.get());
    QSignalSpy pageSpy(&frame, &FrameViewModel::pageChanged);

    // selectPage writes through to the model; the frame's page and title then follow from the
    // model.
    frame.selectPage(int(Page::rankings));
    EXPECT_EQ(model->page(), Page::rankings);
    EXPECT_EQ(frame.page(), int(Page::rankings));
    EXPECT_EQ(frame.pageTitle(), QStringLiteral("玩家排行榜"));

    // The menu's "游戏中心" only writes the model's page.
    model->setPage(Page::game);
    // The frame follows a page set directly on the model, not only its own selectPage.
    EXPECT_EQ(frame.page(), int(Page::game));
    EXPECT_EQ(frame.pageTitle(), QStringLiteral("首页"));
    // At least two changes, one per page switch; extra emissions are allowed.
    EXPECT_GE(pageSpy.count(), 2);

    // openPlayerCenter lands on the profile page, as the last check confirms.
    frame.openPlayerCenter();
    EXPECT_EQ(frame.pageTitle(), QStringLiteral("玩家中心"));

    frame.selectPage(99); // not a page: nothing changes
    // The page stays at profile, so out-of-range values are ignored rather than clamped.
    EXPECT_EQ(model->page(), Page::profile);
}

TEST_F(FrameViewModelTest, FeedbackOpensTheWebsitePageOnly)
{
    std::vector<QUrl> opened;
    // Collects opened URLs instead of opening them. The opener is cleared afterwards, so later
    // tests do not call a lambda capturing this test's local vector.
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    model->setPage(Page::versions);
    Launcher::openFeedback();
    Launcher::openWebsite();
    UrlOpener::setOpener({});
    ASSERT_EQ(opened.size(), 2u);
    // Only the path endings are checked, so the site's base address can change without breaking
    // this.
    EXPECT_TRUE(opened[0].toString().endsWith(QStringLiteral("/tarvoline-feedback/")));
    EXPECT_TRUE(opened[1].toString().endsWith(QStringLiteral("/tarvoline/")));
    // Opening feedback does not move the launcher to another page.
    EXPECT_EQ(model->page(), Page::versions);
}

// ---- Header ----

struct UnreadCase {
    const char* name;
    // JSON text of a dashboard object, decoded in the test.
    const char* dashboard;
    // Signed 64-bit, so negative counts and counts beyond 32 bits can be written down.
    std::int64_t count;
    const char* text;
    const char* symbol;
};

void PrintTo(const UnreadCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnreadTable : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(UnreadTable, MessagesLabel)
{
    // decodeObject yields an optional, so a malformed case string fails at the ASSERT instead of
    // being read as empty.
    const auto dashboard = LauncherKit::decodeObject(GetParam().dashboard);
    ASSERT_TRUE(dashboard.has_value());
    const std::int64_t n = FrameViewModel::unreadCount(*dashboard);
    EXPECT_EQ(n, GetParam().count);
    EXPECT_EQ(n, Corvane::Dashboard::unreadCount(*dashboard)); // the messages sheet reads the same
    EXPECT_EQ(FrameViewModel::messagesText(n), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(FrameViewModel::messagesSymbol(n), QString::fromUtf8(GetParam().symbol));
}

// The rows show the reading rules. A missing, non-object or array messageSummary reads as 0, and
// so does a non-integral or non-numeric unreadCount. An integer written as text is accepted. A
// negative count passes through but, like 0, gives the plain label and "bell". Any positive count
// is appended to the label with "bell.badge.fill", e.g. 12345 or 9000000000.
INSTANTIATE_TEST_SUITE_P(Dashboards, UnreadTable, ::testing::Values(
    UnreadCase{"NoSummary", R"({})", 0, "消息", "bell"},
    UnreadCase{"SummaryNotAnObject", R"({"messageSummary":"none"})", 0, "消息", "bell"},
    UnreadCase{"SummaryAnArray", R"({"messageSummary":[{"unreadCount":2}]})", 0, "消息", "bell"},
    UnreadCase{"EmptySummary", R"({"messageSummary":{}})", 0, "消息", "bell"},
    UnreadCase{"NoneUnread", R"({"messageSummary":{"unreadCount":0}})", 0, "消息", "bell"},
    UnreadCase{"NegativeCount", R"({"messageSummary":{"unreadCount":-4}})", -4, "消息", "bell"},
    UnreadCase{"CountNotANumber", R"({"messageSummary":{"unreadCount":"x"}})", 0, "消息", "bell"},
    UnreadCase{"CountNotWhole", R"({"messageSummary":{"unreadCount":2.5}})", 0, "消息", "bell"},
    UnreadCase{"CountNotWholeAsText", R"({"messageSummary":{"unreadCount":"2.5"}})", 0, "消息", "bell"},
    UnreadCase{"OneUnread", R"({"messageSummary":{"unreadCount":1}})", 1, "消息 1", "bell.badge.fill"},
    UnreadCase{"CountAsText", R"({"messageSummary":{"unreadCount":"12345"}})", 12345, "消息 12345", "bell.badge.fill"},
    UnreadCase{"CountBeyond32Bits", R"({"messageSummary":{"unreadCount":9000000000}})", 9000000000, "消息 9000000000", "bell.badge.fill"}),
    TestSupport::ByCaseName());

struct ActivityCase {
    const char* name;
    Activity activity;
    bool gameRunning;
    bool signOutEnabled;
    // Expected activityBusy result, which drives the footer's dot.
    bool dotAccent;
};

void PrintTo(const ActivityCase& c, std::ostream* out)
{
    *out << c.name;
}

class ActivityTable : public ::testing::TestWithParam<ActivityCase> {};

TEST_P(ActivityTable, SignOutItemAndFooterDot)
{
    const ActivityCase& c = GetParam();
    // signOutEnabled takes the running flag and the activity, while activityBusy takes only the
    // activity, so a running game never lights the dot.
    EXPECT_EQ(FrameViewModel::signOutEnabled(c.gameRunning, c.activity), c.signOutEnabled);
    EXPECT_EQ(FrameViewModel::activityBusy(c.activity), c.dotAccent);
}

// Sign-out is enabled only when idle or paused with no game running; the dot is lit for the five
// in-progress activities.
INSTANTIATE_TEST_SUITE_P(Activities, ActivityTable, ::testing::Values(
    ActivityCase{"Idle", Activity::idle, false, true, false},
    ActivityCase{"Paused", Activity::paused, false, true, false},
    ActivityCase{"Authorizing", Activity::authorizing, false, false, true},
    ActivityCase{"Downloading", Activity::downloading, false, false, true},
    ActivityCase{"Installing", Activity::installing, false, false, true},
    ActivityCase{"Verifying", Activity::verifying, false, false, true},
    ActivityCase{"Launching", Activity::launching, false, false, true},
    ActivityCase{"IdleWhileTheGameRuns", Activity::idle, true, false, false},
    ActivityCase{"PausedWhileTheGameRuns", Activity::paused, true, false, false}),
    TestSupport::ByCaseName());

TEST_F(FrameViewModelTest, AccountAreaFollowsTheSession)
{
    FrameViewModel frame;
    frame.setModel(model.get());
    EXPECT_FALSE(frame.signedIn());

    // showSignIn only raises the login sheet on the model.
    frame.showSignIn();
    EXPECT_TRUE(model->showLogin());
    EXPECT_EQ(model->page(), Page::game); // and nothing else
    model->setShowLogin(false);

    ASSERT_TRUE(signIn());
    EXPECT_TRUE(frame.signedIn());
    EXPECT_EQ(frame.playerName(), QString::fromUtf8(DevHarness::SampleWorld::displayName));
    // The unread count comes with the dashboard after sign-in, asynchronously, hence the poll; the
    // sample world's dashboard reports 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.unreadCount() == 3; }, TestSupport::generousWait));
    EXPECT_EQ(frame.messagesText(), QStringLiteral("消息 3"));
    EXPECT_TRUE(frame.messagesHighlighted());

    // The menu item is greyed out while a download runs, and again while the game runs.
    EXPECT_TRUE(frame.signOutEnabled());
    model->setActivity(Activity::downloading);
    EXPECT_FALSE(frame.signOutEnabled());
    model->setActivity(Activity::paused);
    EXPECT_TRUE(frame.signOutEnabled());
    model->setGameRunning(true);
    EXPECT_FALSE(frame.signOutEnabled());
    model->setGameRunning(false);
    // Back to idle with no game, so the sign-out below is enabled.
    model->setActivity(Activity::idle);

    // Signing out closes the messages sheet and brings the sign-in button back.
    frame.openMessages();
    EXPECT_TRUE(frame.messagesOpen());
    // Sign-out completes asynchronously: signedIn clears only once the model has finished, hence
    // the wait.
    frame.signOut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.signedIn(); }, TestSupport::generousWait));
    EXPECT_FALSE(frame.messagesOpen());
    // The player name is emptied along with the session.
    EXPECT_EQ(frame.playerName(), QString());
}

TEST_F(FrameViewModelTest, NoticeIsClearedByTheAlert)
{
    FrameViewModel frame;
    frame.setModel(model.get());
    // An empty string is still a notice; clearNotice must remove the value entirely, not leave an
    // empty one.
    model->setNotice(QString());
    frame.clearNotice();
    EXPECT_FALSE(model->notice().has_value());
}

// ---- Icons ----

TEST(SymbolIcons, EverySymbolTheShellNamesIsBundled)
{
    QStringList names;
    // Gathers every symbol from both entry lists, then adds those the shell names elsewhere, and
    // checks the image provider bundles each one.
    for (const QVariant& entry : FrameViewModel::navigationEntries() + FrameViewModel::accountEntries())
        names << entry.toMap().value("symbol").toString();
    // Symbols used outside the sidebar lists, including both bell states the messages label
    // switches between.
    names << QStringLiteral("bubble.left.and.bubble.right") << QStringLiteral("desktopcomputer")
          << QStringLiteral("chevron.right") << QStringLiteral("chevron.down") << QStringLiteral("globe.asia.australia")
          << QStringLiteral("bell") << QStringLiteral("bell.badge.fill") << QStringLiteral("exclamationmark.triangle")
          << QStringLiteral("person.crop.circle.badge.checkmark");
    for (const QString& name : names)
        EXPECT_TRUE(SymbolImageProvider::hasSymbol(name)) << name.toStdString();
}

} // namespace

// ---- The status-area icon ----

namespace {

QAction* menuAction(StatusAreaIcon& icon, const char* name)
{
    // Matches by objectName. Returns null when absent, so callers can ASSERT before triggering.
    for (QAction* action : icon.menu().actions())
        if (action->objectName() == QLatin1String(name))
            return action;
    return nullptr;
}

TEST(StatusAreaIcon, ShowsTheWindowAndQuitsThroughTheRules)
{
    QuitController controller;
    int terminated = 0;
    controller.setTerminator([&] { ++terminated; });
    // The icon's quit command goes through this controller, so it follows the same quit rules.
    StatusAreaIcon icon(&controller);
    QSignalSpy shows(&icon, &StatusAreaIcon::showRequested);

    // Emitting the tray icon's own activated signal drives the click handling without a real
    // system tray.
    emit icon.icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(shows.count(), 1);
    emit icon.icon().activated(QSystemTrayIcon::Context); // opens the menu, not the window
    EXPECT_EQ(shows.count(), 1);
    ASSERT_NE(menuAction(icon, "showWindowAction"), nullptr);
    menuAction(icon, "showWindowAction")->trigger();
    EXPECT_EQ(shows.count(), 2);

    // The quit command is the quit controller's: refused while files are installed.
    DevHarness::SampleWorld world;
    // Declared after the controller, so it is destroyed first at the end of scope, which the
    // controller's weak hold on the model allows.
    Corvane::LauncherModel model(world.environment(), world.httpSession());
    controller.setModel(&model);
    model.setActivity(Activity::installing);
    ASSERT_NE(menuAction(icon, "quitAction"), nullptr);
    menuAction(icon, "quitAction")->trigger();
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(controller.busyAlertVisible());
    controller.dismissBusyAlert();
    model.setActivity(Activity::idle);
    menuAction(icon, "quitAction")->trigger();
    EXPECT_EQ(terminated, 1);
}

} // namespace

// ---- One launcher per user ----

namespace {

TEST(SingleInstance, ASecondStartShowsTheRunningWindowAndEnds)
{
    TestSupport::TemporaryFolder folder;
    // The process id keeps concurrent test runs from meeting on the same server name.
    const QString server = QStringLiteral("corvane-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(folder.path() / "data", server);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    // The first acquire takes the lock in the data folder and creates corvane.lock there.
    ASSERT_EQ(first.acquire(), SingleInstance::Role::primary);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "data" / "corvane.lock"));

    SingleInstance second(folder.path() / "data", server);
    // The second finds the lock taken and reaches the primary, which the spy sees as an activation
    // request arriving asynchronously.
    EXPECT_EQ(second.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, TestSupport::generousWait));

    // Another data folder (another user) is not affected.
    SingleInstance other(folder.path() / "other", server + QStringLiteral("-other"));
    EXPECT_EQ(other.acquire(), SingleInstance::Role::primary);
}

// A launcher that was killed leaves its socket file behind (nothing removes it): the next
// launcher replaces it, listens, and a later start reaches it.
TEST(SingleInstance, TheSocketOfAKilledLauncherIsReplaced)
{
    TestSupport::TemporaryFolder folder;
    const QString server = QStringLiteral("corvane-test-left-%1").arg(QCoreApplication::applicationPid());
    // The socket for a server name is expected at tempPath/name, which is where the leftover file
    // is created.
    const QByteArray socketPath = QFile::encodeName(QDir::tempPath() + u'/' + server);
    // Removes the socket file however the test ends, including an early return from a failed
    // ASSERT.
    struct Cleanup {
        QByteArray path;
        ~Cleanup() { ::unlink(path.constData()); }
    } cleanup{socketPath};
    {
        // What the killed launcher left: a bound socket file that no process listens on.
        const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(left, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less than the field size, so the zero-initialised address keeps a terminating
        // NUL after the copy.
        ASSERT_LT(std::size_t(socketPath.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
        ASSERT_EQ(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
        // listen followed by close leaves the file on disk with no process accepting, the state a
        // killed launcher leaves.
        ASSERT_EQ(::listen(left, 1), 0);
        ::close(left);
    }
    ASSERT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(socketPath)));

    SingleInstance first(folder.path() / "data", server);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    // The lock is free, so this start is primary even though the socket file exists.
    ASSERT_EQ(first.acquire(), SingleInstance::Role::primary);
    EXPECT_TRUE(first.listening());
    // It must have replaced the leftover and be listening, with no problem reported.
    EXPECT_TRUE(first.problem().isEmpty()) << first.problem().toStdString();

    SingleInstance second(folder.path() / "data", server);
    EXPECT_EQ(second.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, TestSupport::generousWait));
}

// A launcher that was killed leaves its lock file (and its socket) behind: the next start takes
// the lock over and is the launcher, rather than waiting for one that is gone.
TEST(SingleInstance, TheLockOfAKilledLauncherIsTakenOver)
{
    TestSupport::TemporaryFolder folder;
    const QString server = QStringLiteral("corvane-test-stale-%1").arg(QCoreApplication::applicationPid());
    const std::filesystem::path data = folder.path() / "data";
    // The pipe lets the child report its role before it is killed, so the parent knows a live
    // process really held the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        // The launcher to be killed: it says which role it got, then holds on until the end.
        ::close(ready[0]);
        SingleInstance running(data, server);
        // 'p' for primary, '-' for anything else; one byte is all the parent reads.
        const char role = running.acquire() == SingleInstance::Role::primary ? 'p' : '-';
        (void)!::write(ready[1], &role, 1);
        // Blocks until the parent kills it, so the child never returns into the test runner.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char role = 0;
    ssize_t got = 0;
    // Retries reads interrupted by a signal; any other failure leaves role at 0, which fails the
    // check below.
    do
        got = ::read(ready[0], &role, 1);
    while (got < 0 && errno == EINTR);
    ::close(ready[0]);
    ::kill(killed, SIGKILL);
    int status = 0;
    // Reaping the child makes sure it is gone before the next acquire.
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_EQ(role, 'p') << "the first launcher did not get the lock";
    // SIGKILL gave the child no chance to clean up, so its lock file is still on disk.
    ASSERT_TRUE(std::filesystem::exists(data / "corvane.lock"));

    SingleInstance next(data, server);
    QSignalSpy activations(&next, &SingleInstance::activationRequested);
    // The lock file is there but its owner is dead, so this start must become primary.
    EXPECT_EQ(next.acquire(), SingleInstance::Role::primary);
    EXPECT_TRUE(next.problem().isEmpty()) << next.problem().toStdString();

    // It is the launcher a later start reaches.
    SingleInstance later(data, server);
    EXPECT_EQ(later.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, TestSupport::generousWait));
}

TEST(SingleInstance, ALauncherThatCannotListenStillRunsAndALaterStartSaysWhyAtOnce)
{
    TestSupport::TemporaryFolder folder;
    const QString server = QStringLiteral("corvane-test-blocked-%1").arg(QCoreApplication::applicationPid());
    // A directory where the socket belongs: neither removable as a leftover nor bindable.
    const QString socketPath = QDir::tempPath() + u'/' + server;
    ASSERT_TRUE(QDir().mkpath(socketPath));
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{socketPath};

    SingleInstance first(folder.path() / "data", server);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::primary);
    // acquire still returns primary: failing to listen does not stop this launcher, and problem
    // names the server it could not use.
    EXPECT_FALSE(first.listening());
    EXPECT_TRUE(first.problem().contains(server)) << first.problem().toStdString();

    SingleInstance second(folder.path() / "data", server);
    QElapsedTimer waited;
    waited.start();
    // The second cannot reach the primary and reports unreachable, and the timing check requires
    // it to give up within 1600 ms.
    EXPECT_EQ(second.acquire(), SingleInstance::Role::unreachable);
    EXPECT_LT(waited.elapsed(), 1600);
    // Its problem names the primary's pid; both instances live in this process, so that is the
    // test's own pid.
    EXPECT_TRUE(second.problem().contains(QString::number(QCoreApplication::applicationPid())))
        << second.problem().toStdString();
}

} // namespace

// The installed desktop entry and the running window name each other: the entry's file name is
// the application's desktop file name, its StartupWMClass the window's X11 class (the
// application name); and Qt's own dialog texts are in Chinese, as the window is.
TEST(ApplicationSetup, DesktopEntryMatchesTheWindowAndQtTextsAreChinese)
{
    // Runs first, because the checks below read the application name, desktop file name and
    // translations as configured on the application.
    Shell::configureApplication(*qApp);

    QFile entry(QStringLiteral(CORVANE_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList classes;
    // Collects every StartupWMClass line. Joining them makes a duplicated or missing key fail the
    // comparison.
    for (const QByteArray& line : entry.readAll().split('\n'))
        if (line.startsWith("StartupWMClass="))
            classes.append(QString::fromUtf8(line.mid(15)));
    EXPECT_EQ(classes.join(u',').toStdString(), QGuiApplication::applicationName().toStdString());
    // The macro names the entry's .desktop.in file, so its file name must be the desktop file name
    // plus that suffix.
    EXPECT_EQ((QGuiApplication::desktopFileName() + QStringLiteral(".desktop.in")).toStdString(),
        QFileInfo(entry.fileName()).fileName().toStdString());

    // QPlatformTheme is the context of Qt's standard dialog button texts; they come back in
    // Chinese only if a matching translation is installed.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "取消");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Open").toStdString(), "打开");
}
