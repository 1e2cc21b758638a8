// The home page in the real window on the offscreen platform: its layout at two widths, the
// keyboard, the menus and the reinstall confirmation, and a whole install through the main
// button against the test platform with the progress panel watched at every stage. Each test
// saves PNGs for a look and fails on any QML warning.
#include "GameOperationFixture.h"
#include "PageWindowTest.h"
#include "Palette.h"
#include "game/GameCenterViewModel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace PageTesting;
using Activity = Corvane::LauncherModel::GameActivity;
using GameOperationTesting::waitFor;

// The main window around one model, sized so the page gets a chosen content width.
class HomeWindow : public TestSupport::QmlWindow {
public:
    HomeWindow()
        : QmlWindow(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR))
    {
    }

    // The window width is the content width plus 202 for the sidebar and 49 for its line and the
    // two paddings. For example, 1000 gives 1251, which SignedInAtWidth1000 checks, and 960 gives
    // 1211. int() truncates a fractional width before the sum.
    void open(Corvane::LauncherModel* model, double contentWidth, int height = 1900)
    {
        // begin() runs before the window opens. close() later ends the same run with
        // QmlWarnings::finish(), so the warnings collected belong to this window's whole life.
        begin();
        // Sidebar (202 at these widths), its line and the two page paddings.
        ASSERT_NO_FATAL_FAILURE(openMain(model, int(contentWidth) + 202 + 49, height));
        // The window settles once more after it opens, before any test reads sizes, texts or
        // visibility.
        settle();
    }

    // The window closes before the warnings are collected, so anything reported while it closes is
    // counted too.
    QStringList close()
    {
        closeWindow();
        return TestSupport::QmlWarnings::finish();
    }

    // Looks up the page by object name and reads its "viewModel" property. The result is nullptr
    // when the page item is missing, or when the property holds no GameCenterViewModel pointer, so
    // callers that need it assert on it first.
    GameCenterViewModel* viewModel() const
    {
        QQuickItem* page = item(QStringLiteral("gameCenterView"));
        return page ? page->property("viewModel").value<GameCenterViewModel*>() : nullptr;
    }

    // A missing item gives an empty string rather than a crash. An equality check against a
    // non-empty text then fails, while an isEmpty() check would pass.
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
};

// Each test gets a fresh harness and a fresh window. The window is declared after the harness, so
// by member order it is destroyed first.
class GameCenterWindowTest : public ::testing::Test {
protected:
    // The window closes before the model is reset, so the page is gone before the model it was
    // opened on. The warnings are only checked after both steps, so a failure here still leaves
    // the model cleaned up.
    void TearDown() override
    {
        const QStringList warnings = home.close();
        harness.model.reset();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }

    ModelTest::Harness harness;
    HomeWindow home;
};

// At content width 1000 the player card is 290 wide, the hero card 694, and the community entries
// are not compact. The 960 test further down expects 280, 664 and compact, so the breakpoint falls
// between these two widths.
TEST_F(GameCenterWindowTest, SignedInAtWidth1000)
{
    Corvane::LauncherModel* model = &harness.makeModel();
    // The user id passed here is the one shown later as the "ID 12" subtitle.
    ASSERT_TRUE(harness.signIn(12));
    home.open(model, 1000);
    ASSERT_TRUE(shown(home.item(QStringLiteral("gameCenterView"))));
    EXPECT_EQ(home.window->width(), 1251);
    EXPECT_DOUBLE_EQ(home.item(QStringLiteral("gameCenterView"))->property("contentWidth").toDouble(), 1000);
    EXPECT_DOUBLE_EQ(home.viewModel()->contentWidth(), 1000);
    EXPECT_DOUBLE_EQ(home.viewModel()->playerCardWidth(), 290);
    EXPECT_DOUBLE_EQ(home.item(QStringLiteral("playerCard"))->width(), 290);
    EXPECT_DOUBLE_EQ(home.item(QStringLiteral("heroCard"))->width(), 694);
    EXPECT_FALSE(home.item(QStringLiteral("communityEntries"))->property("compact").toBool());
    // The dashboard names no role: the summary draws nothing and leaves no gap.
    EXPECT_FALSE(shown(home.item(QStringLiteral("roleSummary"))));
    EXPECT_TRUE(shown(home.item(QStringLiteral("releaseRows"))));
    EXPECT_EQ(home.text(QStringLiteral("releaseVersion")), QStringLiteral("v1.2.0"));
    EXPECT_EQ(home.text(QStringLiteral("releaseText")), QStringLiteral("macOS 稳定版 v1.2.0"));
    EXPECT_EQ(home.text(QStringLiteral("playerSubtitle")), QStringLiteral("ID 12"));
    EXPECT_FALSE(shown(home.item(QStringLiteral("progressPanel"))));
    EXPECT_FALSE(shown(home.item(QStringLiteral("verifyButton"))));
    home.save("home-1000.png");

    // Once the dashboard names a role, the summary takes its place under the options bar.
    harness.platform.on("POST", ModelTest::Routes::dashboard,
                        TestSupport::Reply::json(ModelTest::dataReply(
                            R"({"powerSummary":{"currentRole":{"roleType":"resident"}}})")));
    // refreshDashboard() is awaited first, but the summary is then polled for, because the page
    // may show it only after the model's change has reached the QML.
    ASSERT_TRUE(ModelTest::finish(model->refreshDashboard()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(home.item(QStringLiteral("roleSummary"))); }, generousWait));
    EXPECT_TRUE(shown(home.item(QStringLiteral("roleSummaryView"))));
}

// Signed in while the release is still on its way: the card's spinner is drawn where one can
// see it.
TEST_F(GameCenterWindowTest, ReleaseCardSpinnerShowsWhileTheReleaseLoads)
{
    Corvane::LauncherModel* model = &harness.makeModel();
    // Holds the release request at the platform, so the sign-in cannot complete while the page is
    // open.
    auto gate = harness.platform.hold("POST", ModelTest::Routes::release);
    // The sign-in ends once the release has come, so it is not waited for here.
    auto login = ModelTest::launch(model->submitLogin(QStringLiteral("user-12"), QStringLiteral("secret-1"), false, false));
    // The release request has reached the platform and is held there. The next line checks that
    // the session already exists, so the page opens signed in with the release still on its way.
    ASSERT_TRUE(ModelTest::arrived(gate));
    ASSERT_TRUE(model->signedIn());
    home.open(model, 1000);
    // The spinner is fetched once and reused. Both the fade-in wait and the final wait watch this
    // same item.
    QQuickItem* spinner = home.item(QStringLiteral("releaseLoadingIndicator"));
    // The spinner fades in: wait until it is drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(spinner) && drawsColour(home.window, spinner, Palette::accent()); },
                                generousWait));
    home.save("home-release-loading.png");
    // Letting the release through both ends the held sign-in and should hide the spinner. The wait
    // below checks both.
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *login && !shown(spinner); }, generousWait));
}

// Signed out, the page asks for sign-in where the release would be, and reports that nothing is
// installed locally.
TEST_F(GameCenterWindowTest, SignedOutAtWidth960)
{
    Corvane::LauncherModel* model = &harness.makeModel();
    home.open(model, 960);
    EXPECT_DOUBLE_EQ(home.item(QStringLiteral("playerCard"))->width(), 280);
    EXPECT_DOUBLE_EQ(home.item(QStringLiteral("heroCard"))->width(), 664);
    EXPECT_TRUE(home.item(QStringLiteral("communityEntries"))->property("compact").toBool());
    EXPECT_FALSE(shown(home.item(QStringLiteral("roleSummary"))));
    EXPECT_TRUE(shown(home.item(QStringLiteral("releaseSignInMessage"))));
    EXPECT_TRUE(shown(home.item(QStringLiteral("signInButton"))));
    EXPECT_EQ(home.text(QStringLiteral("installedText")), QStringLiteral("本地尚未安装"));
    EXPECT_EQ(home.text(QStringLiteral("releaseText")), QStringLiteral("登录后检查 Mac 版本"));
    home.save("home-960.png");
}

TEST_F(GameCenterWindowTest, KeyboardReachesAndPressesTheControls)
{
    Corvane::LauncherModel* model = &harness.makeModel();
    home.open(model, 1000);

    // Return presses the main button; signed out, it asks for the sign-in sheet.
    QQuickItem* primary = home.item(QStringLiteral("primaryButton"));
    ASSERT_NE(primary, nullptr);
    // Focus is forced with a Tab reason so the button behaves as if it had been reached by
    // keyboard before Return is pressed.
    primary->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(primary->hasActiveFocus());
    QTest::keyClick(home.window, Qt::Key_Return);
    EXPECT_TRUE(model->showLogin());
    // Clears the sign-in request and settles, so the Tab walk below starts from the page alone.
    model->setShowLogin(false);
    home.settle();

    // Tab walks on through the page's controls, each with an accessible name.
    QStringList names;
    // The walk starts at the folder button, so the first Tab is expected to land on the player
    // services button and the second on the more options button.
    home.item(QStringLiteral("gameFolderButton"))->forceActiveFocus(Qt::TabFocusReason);
    // Each of the six steps needs a focused item with an accessibility interface and a non-empty
    // name. Each entry is stored as "name|objectName", so the checks below can match the object
    // name with endsWith. Only the first two positions are checked by name; the other four only
    // need a name.
    for (int step = 0; step < 6; ++step) {
        QTest::keyClick(home.window, Qt::Key_Tab);
        QQuickItem* focused = home.window->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
        ASSERT_NE(accessible, nullptr);
        const QString name = accessible->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << focused->objectName().toStdString();
        names << name + u'|' + focused->objectName();
    }
    EXPECT_TRUE(names[0].endsWith(u"|playerServicesButton")) << names.join(u',').toStdString();
    EXPECT_TRUE(names[1].endsWith(u"|moreOptionsButton")) << names.join(u',').toStdString();

    // Space opens the "玩家服务" menu with the focus on its first item; Return chooses it.
    home.item(QStringLiteral("playerServicesButton"))->forceActiveFocus(Qt::TabFocusReason);
    // Space opens the menu. The wait is needed because the menu item only becomes visible after
    // the key has been handled.
    QTest::keyClick(home.window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(home.item(QStringLiteral("testersItem"))); }, generousWait));
    home.settle();
    home.save("home-services-menu.png");
    // The menu hands focus to its first item, testersItem, so Return acts on it without any Tab.
    EXPECT_EQ(home.window->activeFocusItem(), home.item(QStringLiteral("testersItem")));
    QTest::keyClick(home.window, Qt::Key_Return);
    // Choosing the testers entry switches to the rankings page with the testers metric, which the
    // next line checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->page() == Corvane::LauncherModel::LauncherPage::rankings; }, generousWait));
    EXPECT_EQ(model->rankingMetric(), LauncherKit::RankingMetric::testers);
}

// The game is marked installed before the page opens, so the overflow menu offers an enabled
// reinstall entry.
TEST_F(GameCenterWindowTest, ReinstallConfirmationFromTheOverflowMenu)
{
    Corvane::LauncherModel* model = &harness.makeModel();
    LauncherKit::InstalledGame installed;
    installed.version = "1.2.0";
    installed.packageHash = ModelTest::hashA;
    installed.installedAt = std::chrono::system_clock::now();
    model->setInstalled(installed);
    home.open(model, 1000);

    home.click(home.item(QStringLiteral("moreOptionsButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(home.item(QStringLiteral("reinstallItem"))); }, generousWait));
    home.settle();
    QQuickItem* reinstall = home.item(QStringLiteral("reinstallItem"));
    EXPECT_TRUE(reinstall->isEnabled());
    home.click(reinstall);
    // The click only sets the view model's confirmReinstall flag. The confirmation buttons are
    // waited for separately because they appear after the page reacts to the flag.
    ASSERT_TRUE(home.viewModel()->confirmReinstall());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(home.item(QStringLiteral("cancelReinstallButton"))); }, generousWait));
    home.settle();
    // In scene coordinates, the confirm button sits to the left of the cancel button.
    EXPECT_LT(home.item(QStringLiteral("confirmReinstallButton"))->mapToScene({}).x(),
              home.item(QStringLiteral("cancelReinstallButton"))->mapToScene({}).x());
    home.save("home-reinstall-confirmation.png");

    // Escape dismisses it like "取消": nothing starts.
    QTest::keyClick(home.window, Qt::Key_Escape);
    // Escape clears the flag, and activity staying idle shows that no reinstall was started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home.viewModel()->confirmReinstall(); }, generousWait));
    home.settle();
    EXPECT_EQ(model->activity(), Activity::idle);

    // "安装位置设置" opens the settings page.
    home.click(home.item(QStringLiteral("moreOptionsButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(home.item(QStringLiteral("installLocationItem"))); }, generousWait));
    // The overflow menu is opened again for the second entry, because choosing reinstall earlier
    // closed it.
    home.click(home.item(QStringLiteral("installLocationItem")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->page() == Corvane::LauncherModel::LauncherPage::settings; }, generousWait));
}

// ---- A whole install through the page --------------------------------------------------------

struct Stage {
    // The model's activity at the moment the activityChanged signal fired.
    Activity activity;
    // Whether the progress panel was visible when the activity changed.
    bool panelShown;
    // Whether the pause button was visible at that moment.
    bool pauseShown;
    // The progress status text at that moment; empty if the item was missing.
    QString status;
};

// Builds on the game operation fixture, which supplies the model, the package host and the publish
// and offer helpers used below.
class GameCenterInstallTest : public GameOperationTesting::GameOperationTest {
protected:
    // The window closes before the base fixture tears down the model and host. The warnings are
    // checked last, so the base teardown runs even when they fail.
    void TearDown() override
    {
        const QStringList warnings = home.close();
        GameOperationTest::TearDown();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }

    // What the page showed each time the activity changed.
    void watchStages()
    {
        // Each activity change appends a snapshot taken at the moment of the signal. The engine is
        // the connection's context object, so the connection is dropped when the engine is
        // destroyed. It must be called after open(), since it reads items from the window.
        QObject::connect(model.get(), &Corvane::LauncherModel::activityChanged, home.engine.get(), [this] {
            stages.push_back({model->activity(), shown(home.item(QStringLiteral("progressPanel"))),
                              shown(home.item(QStringLiteral("pauseButton"))),
                              home.text(QStringLiteral("progressStatus"))});
        });
    }

    // Returns the first snapshot recorded for the activity, or nullptr if that activity never
    // occurred. Later repeats of the same activity are ignored. The pointer points into stages, so
    // it is read only after the operation has finished.
    const Stage* stage(Activity activity) const
    {
        for (const Stage& s : stages)
            if (s.activity == activity)
                return &s;
        return nullptr;
    }

    HomeWindow home;
    // Snapshots in the order the signals fired. The last entry is therefore the final state of the
    // operation.
    std::vector<Stage> stages;
};

TEST_F(GameCenterInstallTest, MainButtonDownloadsInstallsAndVerifiesTheGame)
{
    makeModel();
    signIn();
    const auto release = publish("1.2.0");
    // Slow enough for the page to be seen downloading.
    TestSupport::ServeOptions slow;
    // Pieces of 32 KiB with a 120 ms pause before each. For example, a 1 MiB package is 32 pieces,
    // which takes about 3.8 seconds to serve.
    slow.pieceSize = 32 * 1024;
    slow.pieceDelay = std::chrono::milliseconds(120);
    // The slow options are set on the package path before the release is offered, so the download
    // the button starts already uses them.
    host.setOptions(release.packagePath, slow);
    offer(release);
    // The page opens only after the account work started by offer() has finished, so the button
    // shows its download label.
    ASSERT_TRUE(waitFor([&] { return !model->accountBusy(); }));
    home.open(model.get(), 1000);
    GameCenterViewModel* page = home.viewModel();
    ASSERT_NE(page, nullptr);
    watchStages();
    EXPECT_EQ(home.text(QStringLiteral("primaryButton")), QStringLiteral("下载并安装"));

    home.click(home.item(QStringLiteral("primaryButton")));
    // The wait requires real progress and a detail text, so the panel checks below have something
    // to show.
    ASSERT_TRUE(waitFor([&] {
        return model->activity() == Activity::downloading && model->progress() > 0 && !model->downloadDetail().isEmpty();
    }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(home.item(QStringLiteral("progressPanel"))) && shown(home.item(QStringLiteral("pauseButton"))); },
        generousWait));
    // While downloading, the main button is disabled and shows the download label. The panel's
    // percentage matches the view model's percentText().
    EXPECT_FALSE(home.item(QStringLiteral("primaryButton"))->isEnabled());
    EXPECT_EQ(home.text(QStringLiteral("primaryButton")), QStringLiteral("正在下载…"));
    EXPECT_EQ(home.text(QStringLiteral("progressPercent")), page->percentText());
    EXPECT_FALSE(home.text(QStringLiteral("downloadDetail")).isEmpty());
    home.save("home-downloading.png");

    // Waits for the whole operation, then requires an installed game. The status message is
    // printed if there is none.
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    ASSERT_TRUE(model->installed().has_value()) << model->status().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(home.item(QStringLiteral("progressPanel"))); }, generousWait));
    home.settle();

    const Stage* authorizing = stage(Activity::authorizing);
    const Stage* downloading = stage(Activity::downloading);
    const Stage* installing = stage(Activity::installing);
    // Authorizing, downloading and installing each showed the panel, but only downloading showed
    // the pause button.
    ASSERT_TRUE(authorizing && downloading && installing);
    EXPECT_TRUE(authorizing->panelShown);
    EXPECT_FALSE(authorizing->pauseShown);
    EXPECT_TRUE(downloading->panelShown);
    EXPECT_TRUE(downloading->pauseShown);
    EXPECT_TRUE(installing->panelShown);
    EXPECT_FALSE(installing->pauseShown);
    ASSERT_FALSE(stages.empty());
    // The last change returned to idle, and at that moment the panel was already hidden.
    EXPECT_EQ(stages.back().activity, Activity::idle);
    EXPECT_FALSE(stages.back().panelShown);

    EXPECT_FALSE(shown(home.item(QStringLiteral("progressPanel"))));
    EXPECT_EQ(model->status(), QStringLiteral("macOS 游戏 1.2.0 已安装并通过校验"));
    EXPECT_EQ(home.text(QStringLiteral("installedText")), QStringLiteral("本地版本 v1.2.0"));
    // Once installed, the main button turns into the launch button with the play symbol.
    EXPECT_EQ(home.text(QStringLiteral("primaryButton")), QStringLiteral("启动游戏"));
    EXPECT_EQ(page->primarySymbol(), QStringLiteral("play.fill"));
    home.save("home-installed.png");

    // "校验文件" checks the installed files; the panel shows the verification.
    stages.clear();
    QQuickItem* verify = home.item(QStringLiteral("verifyButton"));
    ASSERT_TRUE(shown(verify));
    home.click(verify);
    // stages was cleared just before the click, so only the verification's own activity changes
    // are searched here.
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning() && model->activity() == Activity::idle; }));
    const Stage* verifying = stage(Activity::verifying);
    ASSERT_NE(verifying, nullptr);
    EXPECT_TRUE(verifying->panelShown);
    EXPECT_FALSE(verifying->pauseShown);
    const QString verified = model->status();
    // Only the start and end of the status are fixed. The file count between them is not checked.
    EXPECT_TRUE(verified.startsWith(QStringLiteral("校验通过，共 "))) << verified.toStdString();
    EXPECT_TRUE(verified.endsWith(QStringLiteral(" 个游戏文件。"))) << verified.toStdString();
}

TEST_F(GameCenterInstallTest, PauseKeepsThePanelWithoutThePauseButton)
{
    makeModel();
    signIn();
    const auto release = publish("1.2.0");
    // The returned gate is kept open until the end of the test and released on its last line.
    auto gate = offerHeldHalfway(release);
    home.open(model.get(), 1000);

    home.click(home.item(QStringLiteral("primaryButton")));
    // The pause is clicked only after at least half of the package bytes have been sent, so it
    // interrupts a download already under way.
    ASSERT_TRUE(waitFor([&] {
        return model->activity() == Activity::downloading
            && host.bytesSent(release.packagePath) >= release.package.bytes.size() / 2;
    }));
    home.click(home.item(QStringLiteral("pauseButton")));
    // Pausing ends the running operation and leaves the activity at paused.
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning() && model->activity() == Activity::paused; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(home.item(QStringLiteral("pauseButton"))); }, generousWait));
    home.settle();
    // When paused, the panel stays visible without the pause button, and the main button is
    // enabled again with the resume label.
    EXPECT_TRUE(shown(home.item(QStringLiteral("progressPanel"))));
    EXPECT_TRUE(home.item(QStringLiteral("primaryButton"))->isEnabled());
    EXPECT_EQ(home.text(QStringLiteral("primaryButton")), QStringLiteral("继续下载"));
    home.save("home-paused.png");
    // Releases the held serving before the test ends and teardown runs.
    gate->release();
}

} // namespace
