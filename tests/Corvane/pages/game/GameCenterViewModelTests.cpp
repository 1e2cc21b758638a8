// The home page's rules without rendering: the main button, the version line, the width rules,
// the options bar, the progress panel, the release card, the player card, the page task's
// leaderboard refresh and the button tasks that outlive the page.
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <LauncherKit/GameCatalog.h>
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/InstalledGame.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/RankingMetric.h>

#include "ViewModelTest.h"
#include "UrlOpener.h"
#include "game/GameCenterViewModel.h"

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using ModelTest::Harness;
using PageTesting::released;
using TestSupport::Reply;
using Activity = Corvane::LauncherModel::GameActivity;
using Page = Corvane::LauncherModel::LauncherPage;

constexpr const char* balanceBoard = "/wp-json/tarvo/v1/ranking/balance";

// Builds a release with a fixed id, package URL and hash ModelTest::hashA; only version, channel,
// notes and size vary, and the size is in bytes, so the default is 1'500'000'000.
LauncherKit::GameRelease makeRelease(const std::string& version, const std::string& channel = "stable",
                                     const std::string& notes = "notes", std::int64_t size = 1'500'000'000)
{
    LauncherKit::GameRelease release;
    release.releaseID = 7;
    release.channel = channel;
    release.version = version;
    release.packageURL = *LauncherKit::URL::parse("https://downloads.example.com/game.zip");
    release.sha256 = ModelTest::hashA;
    release.size = size;
    release.notes = notes;
    return release;
}

// The default hash equals makeRelease's, so an install with the release's version counts as
// current; passing ModelTest::hashB makes the same version an update.
LauncherKit::InstalledGame makeInstalled(const std::string& version, const std::string& hash = ModelTest::hashA)
{
    LauncherKit::InstalledGame installed;
    installed.version = version;
    installed.packageHash = hash;
    installed.installedAt = std::chrono::system_clock::now();
    installed.files = {{"Ampervale/Ampervale.app/Contents/Info.plist", std::string(64, '0')}};
    return installed;
}

// The catalog's enabled flag drives maintenance: the button test expects maintenance() exactly
// when a catalog is present with enabled false.
LauncherKit::GameCatalog makeCatalog(bool enabled)
{
    LauncherKit::GameCatalog catalog;
    catalog.appID = "app-1";
    catalog.version = "1.2.0";
    catalog.enabled = enabled;
    return catalog;
}

// Each test gets a fresh harness, a model made by it and a view model bound to that model, so no
// state carries over between tests.
class GameCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = &harness.makeModel();
        // Made with new and handed to released in TearDown instead of being deleted here, because
        // a released page can stay alive while its button tasks run.
        vm = new GameCenterViewModel;
        vm->setModel(model);
    }

    void TearDown() override
    {
        // Clears any opener a test installed; the website test's opener captures a local vector by
        // reference, so it must not outlive that test.
        UrlOpener::setOpener({});
        released(vm);
    }

    Harness harness;
    Corvane::LauncherModel* model = nullptr;
    GameCenterViewModel* vm = nullptr;
};

// ---- Main button ---------------------------------------------------------------------------

struct ButtonCase {
    const char* name;
    Activity activity;
    bool running;
    // nullopt means no catalog at all; false means a disabled catalog, which is maintenance.
    std::optional<bool> catalogEnabled;
    // nullopt means nothing is installed; otherwise this is the installed version, compared with
    // the 1.2.0 release.
    std::optional<std::string> installed;
    bool enabled;
    const char* symbol;
    const char* title;
};

TEST_F(GameCenterTest, MainButtonFollowsActivityRunningGameCatalogAndInstallState)
{
    // Signed in so the button follows the install state; signed out it always asks to sign in, as
    // the next test shows. The 1.2.0 release makes 1.2.0 current and 1.1.0 an update to 1.2.0.
    ASSERT_TRUE(harness.signIn(3));
    model->setRelease(makeRelease("1.2.0"));
    const ButtonCase cases[] = {
        {"nothing installed", Activity::idle, false, std::nullopt, std::nullopt, true, "arrow.down.to.line", "下载并安装"},
        {"current game", Activity::idle, false, true, "1.2.0", true, "play.fill", "启动游戏"},
        {"update", Activity::idle, false, true, "1.1.0", true, "arrow.down.to.line", "更新至 1.2.0"},
        {"paused", Activity::paused, false, std::nullopt, std::nullopt, true, "arrow.down.to.line", "继续下载"},
        {"authorizing", Activity::authorizing, false, std::nullopt, "1.2.0", false, "play.fill", "正在验证授权…"},
        {"downloading", Activity::downloading, false, std::nullopt, std::nullopt, false, "arrow.down.to.line", "正在下载…"},
        {"installing", Activity::installing, false, std::nullopt, "1.1.0", false, "arrow.down.to.line", "正在安装…"},
        {"verifying", Activity::verifying, false, std::nullopt, "1.2.0", false, "play.fill", "正在校验…"},
        {"launching", Activity::launching, false, std::nullopt, "1.2.0", false, "play.fill", "正在启动…"},
        {"game running", Activity::idle, true, true, "1.2.0", false, "play.fill", "游戏运行中"},
        {"maintenance, current", Activity::idle, false, false, "1.2.0", false, "play.fill", "启动游戏"},
        {"maintenance, paused", Activity::paused, false, false, std::nullopt, false, "arrow.down.to.line", "继续下载"},
    };
    // Every case sets all four inputs, so nothing from the case before leaks into the expected
    // button.
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        model->setActivity(c.activity);
        model->setGameRunning(c.running);
        model->setCatalog(c.catalogEnabled ? std::optional(makeCatalog(*c.catalogEnabled)) : std::nullopt);
        model->setInstalled(c.installed ? std::optional(makeInstalled(*c.installed)) : std::nullopt);
        EXPECT_EQ(vm->primaryEnabled(), c.enabled);
        EXPECT_EQ(vm->primarySymbol(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(vm->primaryTitle(), QString::fromUtf8(c.title));
        // An empty std::optional<bool> never equals false, so a missing catalog is not
        // maintenance; only an explicit false is.
        EXPECT_EQ(vm->maintenance(), c.catalogEnabled == false);
    }
    // A current game whose package hash differs from the release's is an update too.
    model->setActivity(Activity::idle);
    model->setGameRunning(false);
    // Same version 1.2.0 but hashB against the release's hashA, so the button still offers the
    // download symbol.
    model->setInstalled(makeInstalled("1.2.0", ModelTest::hashB));
    EXPECT_EQ(vm->primarySymbol(), QStringLiteral("arrow.down.to.line"));
}

TEST_F(GameCenterTest, SignedOutMainButtonOpensTheSignInSheet)
{
    // Signed out, the button stays enabled and takes the sign-in route whatever the install state.
    EXPECT_TRUE(vm->primaryEnabled());
    EXPECT_EQ(vm->primaryTitle(), QStringLiteral("登录并下载"));
    EXPECT_EQ(vm->primarySymbol(), QStringLiteral("arrow.down.to.line"));
    vm->performPrimaryAction();
    EXPECT_TRUE(model->showLogin());
    // The action only opens the login sheet; no game operation starts, so the activity stays idle.
    EXPECT_EQ(model->activity(), Activity::idle);
}

// ---- Version line, error line ----------------------------------------------------------------

TEST_F(GameCenterTest, VersionLineTexts)
{
    // Both texts are checked before any sign-in, when no release can be known.
    EXPECT_EQ(vm->installedText(), QStringLiteral("本地尚未安装"));
    EXPECT_EQ(vm->releaseText(), QStringLiteral("登录后检查 Mac 版本"));
    ASSERT_TRUE(harness.signIn(4));
    // Signed in with no release yet gives the waiting text instead of the sign-in hint.
    model->setRelease(std::nullopt);
    EXPECT_EQ(vm->releaseText(), QStringLiteral("等待 Mac 发布信息"));

    struct Channel {
        const char* channel;
        const char* text;
    };
    // Only the exact lowercase "early" counts as the early channel; "Early", "early " with a
    // trailing space and the empty string all show as stable.
    for (const Channel& c : {Channel{"early", "macOS 提前版 v1.3.0"}, Channel{"Early", "macOS 稳定版 v1.3.0"},
                             Channel{"early ", "macOS 稳定版 v1.3.0"}, Channel{"stable", "macOS 稳定版 v1.3.0"},
                             Channel{"", "macOS 稳定版 v1.3.0"}}) {
        SCOPED_TRACE(c.channel);
        model->setRelease(makeRelease("1.3.0", c.channel));
        EXPECT_EQ(vm->releaseText(), QString::fromUtf8(c.text));
        // The channel label uses the same exact comparison as the version line.
        EXPECT_EQ(vm->releaseChannelText(),
                  std::string(c.channel) == "early" ? QStringLiteral("macOS 提前版") : QStringLiteral("macOS 稳定版"));
    }

    model->setInstalled(makeInstalled("1.1.0"));
    EXPECT_EQ(vm->installedText(), QStringLiteral("本地版本 v1.1.0"));
    // A running game replaces the local version text, even though 1.1.0 is still installed.
    model->setGameRunning(true);
    EXPECT_EQ(vm->installedText(), QStringLiteral("游戏运行中"));
    EXPECT_TRUE(vm->gameRunning());
}

TEST_F(GameCenterTest, ErrorLinePrefersTheReleaseError)
{
    EXPECT_FALSE(vm->errorVisible());
    // The catalog endpoint answers with success false, so the refresh stores a catalog error for
    // the line to show.
    harness.platform.on("POST", ModelTest::Routes::catalog, Reply::json(R"({"success":false,"message":"目录维护"})"));
    ASSERT_TRUE(ModelTest::finish(model->refreshCatalog()));
    ASSERT_TRUE(model->catalogError().has_value());
    EXPECT_TRUE(vm->errorVisible());
    EXPECT_EQ(vm->errorText(), *model->catalogError());

    // Once a release error exists, it is shown instead of the catalog error.
    model->setReleaseError(QStringLiteral("发布信息暂不可用"));
    EXPECT_EQ(vm->errorText(), QStringLiteral("发布信息暂不可用"));
}

// ---- Widths ----------------------------------------------------------------------------------

TEST(GameCenterLayout, PlayerCardWidthAndCompactCommunityEntries)
{
    // The expected widths fit 29% of the content width clamped to 280..320: 980 × 0.29 = 284.2,
    // 981 gives 284.49, 960 gives 278.4 raised to 280, and 1460 gives 423.4 capped at 320.
    struct Width {
        double contentWidth;
        double playerCard;
        bool compact;
    };
    for (const Width& w : {Width{960, 280, true}, Width{980, 284.2, true}, Width{981, 284.49, false},
                           Width{1000, 290, false}, Width{1460, 320, false}}) {
        SCOPED_TRACE(w.contentWidth);
        EXPECT_NEAR(GameCenterViewModel::playerCardWidthFor(w.contentWidth), w.playerCard, 1e-9);
        // The hero takes what the player card leaves, minus a 16 point gap, for example 1000 − 290
        // − 16 = 694.
        EXPECT_NEAR(GameCenterViewModel::heroWidthFor(w.contentWidth), w.contentWidth - w.playerCard - 16, 1e-9);
        // Community entries are compact up to 980 wide and full from 981 on.
        EXPECT_EQ(GameCenterViewModel::compactCommunityFor(w.contentWidth), w.compact);
    }
}

// ---- Page task -------------------------------------------------------------------------------

TEST_F(GameCenterTest, OneLeaderboardRefreshPerKeyChangeAndNoneOnARedraw)
{
    // The first appearance starts the page task, which loads the leaderboard once.
    vm->appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->runningTasks() == 0; }, TestSupport::generousWait));
    // The balance board's GET count stands for the number of leaderboard reloads.
    EXPECT_EQ(harness.platform.requestCount("GET", balanceBoard), 1u);

    // Redraws: model fields the page shows change, the width changes, the page appears again.
    model->setStatus(QStringLiteral("别的状态"));
    // Status, progress, width and a second appear only redraw; the task key stays the same, so no
    // task starts and no request is sent.
    model->setProgress(0.5);
    vm->setContentWidth(1300);
    vm->appear();
    QTest::qWait(100);
    EXPECT_EQ(vm->runningTasks(), 0);
    EXPECT_EQ(harness.platform.requestCount("GET", balanceBoard), 1u);

    // Sign-in and sign-out each change the key once; the boards were cleared, so each change
    // reloads them once.
    ASSERT_TRUE(harness.signIn(5));
    // The wait also needs taskKey to match the account's task id, so the count is read only after
    // the key change has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->runningTasks() == 0 && vm->taskKey() == model->accountTaskID(); }, TestSupport::generousWait));
    EXPECT_EQ(harness.platform.requestCount("GET", balanceBoard), 2u);

    // Boards the model loaded less than a minute ago are kept; a minute later they are stale.
    harness.now += std::chrono::seconds(61);
    model->signOutLocally();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->runningTasks() == 0 && vm->taskKey() == "signed-out"; }, TestSupport::generousWait));
    // An extra wait lets any second request arrive, so the exact count of 3 shows there was only
    // one reload.
    QTest::qWait(100);
    EXPECT_EQ(harness.platform.requestCount("GET", balanceBoard), 3u);
}

TEST_F(GameCenterTest, LeftPageKeepsItsButtonTaskAndTheNewPageStartsEmpty)
{
    ASSERT_TRUE(harness.signIn(6));
    vm->appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->runningTasks() == 0; }, TestSupport::generousWait));
    // Baseline after sign-in and the first page task; the end of the test only needs the count to
    // grow past it.
    const std::size_t boardLoads = harness.platform.requestCount("GET", balanceBoard);

    // Holding the catalog request keeps the model's refresh busy until the gate opens.
    auto gate = harness.platform.hold("POST", ModelTest::Routes::catalog);
    // Set on the old page so the new page can be shown to start with the confirmation closed.
    vm->setConfirmReinstall(true);
    vm->checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->refreshBusy(); }, TestSupport::generousWait));
    // While the refresh is busy, the update check button is off.
    EXPECT_FALSE(vm->checkUpdatesEnabled());

    // QPointer becomes null when the object is destroyed, so the test can see the released page
    // die once its task ends.
    QPointer<GameCenterViewModel> left(vm);
    vm->release();
    QTest::qWait(50);
    ASSERT_FALSE(left.isNull());
    // After release, the old page is still alive and still owns the one button task.
    EXPECT_EQ(left->runningTasks(), 1);

    vm = new GameCenterViewModel;
    vm->setModel(model);
    vm->appear();
    EXPECT_FALSE(vm->confirmReinstall());
    // The new page has no task of its own, yet the button stays off because the state lives in the
    // shared model.
    EXPECT_FALSE(vm->checkUpdatesEnabled()); // the model's refresh still runs

    gate->release();
    // The refresh ends, then the forced leaderboard reload runs for the page that is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.isNull(); }, TestSupport::generousWait));
    EXPECT_FALSE(model->refreshBusy());
    EXPECT_GT(harness.platform.requestCount("GET", balanceBoard), boardLoads);
    EXPECT_TRUE(vm->checkUpdatesEnabled());
}

// ---- Options bar -----------------------------------------------------------------------------

TEST_F(GameCenterTest, OptionsEnablement)
{
    // In this table, verify is visible exactly when something is installed; reinstall and verify
    // are enabled only when installed, the game is not running and the activity is idle or paused.
    struct OptionsCase {
        const char* name;
        Activity activity;
        bool running;
        bool installed;
        bool checkUpdates;
        bool verifyVisible;
        bool verifyEnabled;
        bool reinstall;
    };
    // Checking for updates is off only while authorizing, downloading or verifying, not while
    // paused or while the game runs.
    const OptionsCase cases[] = {
        {"nothing installed", Activity::idle, false, false, true, false, false, false},
        {"installed, idle", Activity::idle, false, true, true, true, true, true},
        {"paused update", Activity::paused, false, true, true, true, true, true},
        {"paused first download", Activity::paused, false, false, true, false, false, false},
        {"game running", Activity::idle, true, true, true, true, false, false},
        {"downloading", Activity::downloading, false, true, false, true, false, false},
        {"verifying", Activity::verifying, false, true, false, true, false, false},
        {"authorizing", Activity::authorizing, false, false, false, false, false, false},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        model->setActivity(c.activity);
        model->setGameRunning(c.running);
        model->setInstalled(c.installed ? std::optional(makeInstalled("1.2.0")) : std::nullopt);
        EXPECT_EQ(vm->checkUpdatesEnabled(), c.checkUpdates);
        EXPECT_EQ(vm->verifyVisible(), c.verifyVisible);
        EXPECT_EQ(vm->verifyEnabled(), c.verifyEnabled);
        EXPECT_EQ(vm->reinstallEnabled(), c.reinstall);
    }
    EXPECT_EQ(vm->platformText(), QStringLiteral("macOS 游戏客户端"));
    // With no release, the size text is empty rather than 0.
    EXPECT_EQ(vm->releaseSizeText(), QString());
    model->setRelease(makeRelease("1.2.0", "stable", "n", 1'234'567'890));
    // 1,234,567,890 bytes shows as 1.23 GB, so the size is in decimal gigabytes with two decimals.
    EXPECT_EQ(vm->releaseSizeText(), QStringLiteral("·  1.23 GB"));
}

TEST_F(GameCenterTest, LeaderboardShortcutWritesTheMetricBeforeThePage)
{
    std::optional<LauncherKit::RankingMetric> metricAtSwitch;
    // The handler reads the metric when the page changes, so it sees whether the metric was
    // written before the switch.
    QObject::connect(model, &Corvane::LauncherModel::pageChanged, vm,
                     [&] { metricAtSwitch = model->rankingMetric(); });
    vm->showRanking(QStringLiteral("testers"));
    EXPECT_EQ(model->page(), Page::rankings);
    ASSERT_TRUE(metricAtSwitch.has_value());
    EXPECT_EQ(*metricAtSwitch, LauncherKit::RankingMetric::testers);

    // Opening another page leaves the chosen ranking metric as it was.
    vm->openPage(Page::settings);
    EXPECT_EQ(model->page(), Page::settings);
    EXPECT_EQ(model->rankingMetric(), LauncherKit::RankingMetric::testers);
}

TEST_F(GameCenterTest, WebsiteLinksOpenTheirPages)
{
    std::vector<QUrl> opened;
    // A recording opener replaces the real one, so no browser opens; TearDown removes it.
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const QString website = QString::fromStdString(LauncherKit::LauncherConfiguration::website().text());
    // The root is the website address up to its "/tarvoline/" segment, where the service pages
    // hang.
    const QString root = website.left(website.indexOf(QStringLiteral("/tarvoline/")));
    for (const char* link : {"community", "dlc", "mods", "market", "feedback", "unknown"})
        vm->openServiceLink(QString::fromLatin1(link));
    vm->openWebsite();
    // Six links are tried, but "unknown" opens nothing, so the five known links plus the website
    // make six.
    ASSERT_EQ(opened.size(), 6u);
    EXPECT_EQ(opened[0].toString(), root + QStringLiteral("/tarvoline-community/"));
    EXPECT_EQ(opened[1].toString(), root + QStringLiteral("/ampervale-dlc/"));
    EXPECT_EQ(opened[2].toString(), root + QStringLiteral("/watt-erly-mod-dlc/"));
    EXPECT_EQ(opened[3].toString(), root + QStringLiteral("/grid-market/"));
    EXPECT_EQ(opened[4].toString(), QString::fromStdString(LauncherKit::LauncherConfiguration::feedback().text()));
    EXPECT_EQ(opened[5].toString(), website);
}

TEST_F(GameCenterTest, ReinstallConfirmationClosesOnEitherAnswer)
{
    vm->setConfirmReinstall(true);
    // Closing without accepting starts nothing, so the activity stays idle.
    vm->setConfirmReinstall(false); // "取消" or a dismissal
    EXPECT_FALSE(vm->confirmReinstall());
    EXPECT_EQ(model->activity(), Activity::idle);

    ASSERT_TRUE(harness.signIn(8));
    model->setInstalled(makeInstalled("1.2.0"));
    vm->setConfirmReinstall(true);
    // Accepting closes the dialog and starts a reinstall, which begins by authorizing.
    vm->confirmReinstallAccepted();
    EXPECT_FALSE(vm->confirmReinstall());
    EXPECT_EQ(model->activity(), Activity::authorizing);
    // The operation is cancelled and awaited so it does not outlive the test.
    model->cancelGameOperation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->gameOperationRunning(); }, TestSupport::generousWait));
}

// ---- Progress panel --------------------------------------------------------------------------

TEST(GameCenterProgress, PercentageIsTruncated)
{
    struct Percent {
        double progress;
        const char* text;
    };
    // The percentage is truncated, not rounded: 0.999 gives 99% and 0.0099 gives 0%; NaN also
    // gives 0%.
    for (const Percent& p : {Percent{0, "0%"}, Percent{0.427, "42%"}, Percent{0.999, "99%"}, Percent{0.0099, "0%"},
                             Percent{1, "100%"}, Percent{std::numeric_limits<double>::quiet_NaN(), "0%"}}) {
        SCOPED_TRACE(p.progress);
        EXPECT_EQ(GameCenterViewModel::percentTextFor(p.progress), QString::fromUtf8(p.text));
    }
}

TEST_F(GameCenterTest, ProgressPanelShowsWhileNotIdleAndPausesOnlyDownloads)
{
    struct PanelCase {
        Activity activity;
        bool visible;
        bool pause;
    };
    // The panel shows for every activity except idle, and pausing is offered only while
    // downloading.
    for (const PanelCase& c : {PanelCase{Activity::idle, false, false}, PanelCase{Activity::authorizing, true, false},
                               PanelCase{Activity::downloading, true, true}, PanelCase{Activity::paused, true, false},
                               PanelCase{Activity::installing, true, false}, PanelCase{Activity::verifying, true, false},
                               PanelCase{Activity::launching, true, false}}) {
        SCOPED_TRACE(static_cast<int>(c.activity));
        model->setActivity(c.activity);
        EXPECT_EQ(vm->progressVisible(), c.visible);
        EXPECT_EQ(vm->pauseVisible(), c.pause);
    }
    model->setProgress(0.5);
    model->setDownloadDetail(QStringLiteral("1 MB / 2 MB"));
    EXPECT_EQ(vm->percentText(), QStringLiteral("50%"));
    EXPECT_EQ(vm->downloadDetail(), QStringLiteral("1 MB / 2 MB"));
}

// ---- Release card ----------------------------------------------------------------------------

TEST(GameCenterExcerpt, ReleaseNotesExcerpt)
{
    struct Excerpt {
        const char* name;
        const char* notes;
        const char* excerpt;
    };
    // From these cases: CRLF becomes LF, heading marks at a line's start are stripped once,
    // asterisks go after that check, blank lines are skipped and do not count, at most four lines
    // are kept, and an empty result falls back to a fixed text.
    const Excerpt cases[] = {
        {"heading, blank line and bold list line with CRLF", "## 更新\r\n\r\n- 修复 **电网** 问题\r\n", "更新\n- 修复 电网 问题"},
        {"six lines to four", "一\n二\n三\n四\n五\n六", "一\n二\n三\n四"},
        {"blank lines only", "\n  \n\t\n", "本版本暂未提供详细更新说明。"},
        {"asterisks and number signs only", "**\n###\n# \n****", "本版本暂未提供详细更新说明。"},
        {"asterisks before marks keep the marks", "** ## 标题", " ## 标题"},
        {"marks with an ideographic space", "###\u3000重大更新\u3000", "重大更新"},
        {"ideographic and no-break spaces trimmed", "\u3000\u00a0内容\t", "内容"},
        {"marks inside a line stay", "版本 #2 说明", "版本 #2 说明"},
        {"heading marks once", "## # 两层", "# 两层"},
        {"empty lines do not count toward four", "一\n\n\n二\n**\n三\n四\n五", "一\n二\n三\n四"},
    };
    for (const Excerpt& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GameCenterViewModel::releaseNotesExcerpt(QString::fromUtf8(c.notes)), QString::fromUtf8(c.excerpt));
    }
}

TEST_F(GameCenterTest, ReleaseCardBodies)
{
    // Signed out, the card asks to sign in, and a release error does not change that.
    EXPECT_EQ(vm->releaseCardBody(), GameCenterViewModel::SignInMessage);
    model->setReleaseError(QStringLiteral("失败"));
    EXPECT_EQ(vm->releaseCardBody(), GameCenterViewModel::SignInMessage);

    // The release endpoint returns an error code, so the release fetch during sign-in stores a
    // release error.
    harness.platform.on("POST", ModelTest::Routes::release, Reply::json(R"({"code":5,"message":"发布服务维护中"})"));
    ASSERT_TRUE(harness.signIn(9));
    ASSERT_TRUE(model->releaseError().has_value());
    EXPECT_EQ(vm->releaseCardBody(), GameCenterViewModel::ErrorMessage);
    EXPECT_EQ(vm->releaseErrorText(), *model->releaseError());

    model->setReleaseError(std::nullopt);
    // Signed in with neither release nor error, the card shows loading.
    EXPECT_EQ(vm->releaseCardBody(), GameCenterViewModel::LoadingState);

    // A release wins over an error text.
    model->setReleaseError(QStringLiteral("失败"));
    model->setRelease(makeRelease("1.4.0", "early", "## 新内容\n- 修复"));
    EXPECT_EQ(vm->releaseCardBody(), GameCenterViewModel::ReleaseRows);
    EXPECT_EQ(vm->releaseVersionText(), QStringLiteral("v1.4.0"));
    EXPECT_EQ(vm->releaseChannelText(), QStringLiteral("macOS 提前版"));
    EXPECT_EQ(vm->releaseNotesText(), QStringLiteral("新内容\n- 修复"));

    // Empty notes get their own text; notes that reduce to nothing, such as "**", get the
    // excerpt's fallback instead.
    model->setRelease(makeRelease("1.4.0", "stable", ""));
    EXPECT_EQ(vm->releaseNotesText(), QStringLiteral("本次发布未填写更新说明。"));
    model->setRelease(makeRelease("1.4.0", "stable", "**"));
    EXPECT_EQ(vm->releaseNotesText(), QStringLiteral("本版本暂未提供详细更新说明。"));
}

// ---- Player card -----------------------------------------------------------------------------

TEST_F(GameCenterTest, PlayerCardSignedOutAndSignedIn)
{
    EXPECT_EQ(vm->avatarName(), QStringLiteral("玩家"));
    EXPECT_EQ(vm->avatarURL(), QString());
    EXPECT_EQ(vm->greeting(), QStringLiteral("欢迎来到澜川能城"));
    EXPECT_EQ(vm->greetingHelp(), QString());
    EXPECT_EQ(vm->subtitle(), QStringLiteral("登录后同步游戏权益与云端进度"));
    EXPECT_EQ(vm->cloudStatus(), QStringLiteral("未登录"));
    // Signed out, all four figures keep their titles and show a dash.
    const QVariantList signedOut = vm->figures();
    ASSERT_EQ(signedOut.size(), 4);
    const char* titles[] = {"金币余额", "收益电网券", "Nexo 学习券", "银行未还本金"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(signedOut[i].toMap().value("title").toString(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(signedOut[i].toMap().value("value").toString(), QStringLiteral("—"));
    }

    // No display name: the user name stands in; the id is shown in full, without grouping.
    harness.platform.on("POST", ModelTest::Routes::login,
                        Reply::json(R"({"success":true,"user_id":9007199254740993,"launcher_session_token":"token-0",)"
                                    R"("user_login":"grid_zero","display_name":"","balance":"0"})"));
    // The summary mixes a decimal string, a plain number, an unparsable string and a loan amount;
    // the unparsable "abc" becomes a dash and the gold balance gets thousands separators.
    harness.platform.on("POST", ModelTest::Routes::summary,
                        Reply::json(ModelTest::dataReply(R"({"goldBalance":"1234567.5","earnedVoucherBalance":12,)"
                                                         R"("nexoVoucherBalance":"abc","loanOutstanding":"88",)"
                                                         R"("loanOutstandingKnown":true,"loanCurrency":"grid_local_vouchers",)"
                                                         R"("hasLayoutSave":true,"hasLayoutSaveKnown":true})")));
    ASSERT_TRUE(harness.signIn(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->accountBusy(); }, TestSupport::generousWait));
    EXPECT_EQ(vm->greeting(), QStringLiteral("grid_zero"));
    EXPECT_EQ(vm->greetingHelp(), QStringLiteral("grid_zero"));
    EXPECT_EQ(vm->avatarName(), QStringLiteral("grid_zero"));
    EXPECT_EQ(vm->subtitle(), QStringLiteral("ID 9007199254740993"));
    const QVariantList figures = vm->figures();
    EXPECT_EQ(figures[0].toMap().value("value").toString(), QStringLiteral("1,234,567.5"));
    EXPECT_EQ(figures[1].toMap().value("value").toString(), QStringLiteral("12"));
    EXPECT_EQ(figures[2].toMap().value("value").toString(), QStringLiteral("—"));
    EXPECT_EQ(figures[3].toMap().value("value").toString(), QStringLiteral("88"));
    EXPECT_EQ(vm->cloudStatus(), QStringLiteral("布局已保存"));
    EXPECT_TRUE(vm->refreshAccountEnabled());

    // While the account refreshes, the refresh button is off; the task outlives the page.
    auto gate = harness.platform.hold("POST", ModelTest::Routes::validate);
    vm->refreshAccount();
    EXPECT_TRUE(model->accountBusy());
    EXPECT_FALSE(vm->refreshAccountEnabled());
    gate->release();
    // The refresh is a page task, so the test waits for the task count to reach zero before
    // checking the button again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->runningTasks() == 0; }, TestSupport::generousWait));
    EXPECT_TRUE(vm->refreshAccountEnabled());
}

} // namespace
