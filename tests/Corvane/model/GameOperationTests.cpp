// The game operation end to end: the model against the test platform, a generated package
// with its chunk manifest, the real installer and the real process layer.
#include "GameOperationFixture.h"
#include "model/LauncherModelGameText.h"

#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherError.h>

#include <QByteArray>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>

#include <unistd.h>

namespace GameOperationTesting {
namespace {

const QString pausedText = QStringLiteral("下载已暂停，点击继续下载可恢复。");

// The whole cycle: the first press only downloads and installs, the second press launches, and the
// game's exit starts the account synchronisation. Each stage takes request counters just before it
// runs, so requests from earlier stages, such as sign-in, don't count toward that stage's checks.
TEST_F(GameOperationTest, FirstPressInstallsSecondPressLaunchesAndTheExitSynchronisesTheAccount)
{
    const auto release = publish("1.2.0");
    offer(release);
    makeModel();
    signIn();

    // First press: download and install, nothing started.
    std::vector<Activity> seen;
    // Record every activity the model passes through during the first press. The connection is
    // dropped right after, so later presses don't add to the sequence checked below.
    auto watch = QObject::connect(model.get(), &LauncherModel::activityChanged,
                                  [&] { seen.push_back(model->activity()); });
    press();
    QObject::disconnect(watch);
    EXPECT_EQ(model->status(), QStringLiteral("macOS 游戏 1.2.0 已安装并通过校验"));
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_FALSE(model->notice().has_value());
    ASSERT_TRUE(model->installed().has_value());
    EXPECT_EQ(model->installed()->packageHash, release.package.sha256);
    // The exact order authorizing, downloading, installing, idle, with no launching step, shows
    // that the first press never tried to start the game.
    EXPECT_EQ(seen, (std::vector<Activity>{Activity::authorizing, Activity::downloading, Activity::installing,
                                           Activity::idle}));
    // opens counts calls to the process layer, so zero shows the install path never reached it.
    EXPECT_EQ(gameProcess->opens, 0);
    EXPECT_FALSE(model->gameRunning());
    EXPECT_TRUE(fs::exists(cached(release)));
    EXPECT_TRUE(fs::exists(gameFolder() / ".corvane-install.json"));
    EXPECT_EQ(model->primaryActionTitle(), QStringLiteral("启动游戏"));
    // At least one manifest request and a cached manifest file show that the chunk manifest was
    // fetched and kept beside the archive; the update test reuses chunks through it.
    EXPECT_GE(host.manifestRequests(), 1u);
    EXPECT_TRUE(fs::exists(cached(release, ".manifest.json")));

    // Second press: the stand-in takes the Mach-O executable's place, nothing else changes.
    placeFakeGame();
    // Counters taken before the second press, so it can be checked as exactly one more claim and
    // no new package download.
    const auto claimsBefore = platform.requestCount("POST", claimPath);
    const auto downloadsBefore = host.replies(release.packagePath);
    press();
    ASSERT_TRUE(model->gameRunning()) << model->status().toStdString();
    EXPECT_EQ(model->status(), QStringLiteral("澜川能城正式版已启动"));
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->primaryActionTitle(), QStringLiteral("游戏运行中"));
    EXPECT_EQ(platform.requestCount("POST", claimPath), claimsBefore + 1);
    EXPECT_EQ(host.replies(release.packagePath), downloadsBefore);
    // requested holds the path the model asked the process layer to open: the Mach-O executable
    // inside the bundle's Contents/MacOS.
    EXPECT_EQ(gameProcess->requested, bundle() / "Contents" / "MacOS" / "Ampervale");
    // gameRunning only reflects the model's view, so this wait confirms that the executable really
    // ran.
    ASSERT_TRUE(waitFor([&] { return fakeGameStarted(); }));

    // The launch parameters reached the game's environment, and only the game's.
    auto environment = fakeGameEnvironment();
    ASSERT_TRUE(environment.contains("TOLV_APP_DATA"));
    EXPECT_EQ(std::getenv("TOLV_APP_DATA"), nullptr);
    const QByteArray json = QByteArray::fromBase64(QByteArray::fromStdString(environment["TOLV_APP_DATA"]));
    const auto parameters = LauncherKit::decodeObject(json.toStdString());
    ASSERT_TRUE(parameters.has_value());
    EXPECT_EQ(LauncherKit::Dictionary::text(*parameters, "Username"), "grid_master");
    EXPECT_EQ(LauncherKit::Dictionary::text(*parameters, "UserId"), "42");
    EXPECT_EQ(LauncherKit::Dictionary::text(*parameters, "Version"), "1.2.0");
    EXPECT_EQ(LauncherKit::Dictionary::text(*parameters, "Appid"), "1001");
    // With EXPECT_TRUE around ==, a failure reports only the expression, not the token's value.
    EXPECT_TRUE(LauncherKit::Dictionary::text(*parameters, "SpaceToken") == testToken);
    // RootPath is the games directory with a trailing slash appended.
    EXPECT_EQ(LauncherKit::Dictionary::text(*parameters, "RootPath"), gamesDirectory().string() + "/");
    // The game runs in a session of its own.
    const std::string info = readFile(fakeGame().string() + ".info");
    const auto pid = std::to_string(model->runningApplication()->pid());
    EXPECT_NE(info.find("pid=" + pid + "\n"), std::string::npos);
    EXPECT_NE(info.find("sid=" + pid + "\n"), std::string::npos);

    // While the game runs the main button does nothing.
    const auto validationsWhileRunning = platform.requestCount("POST", validatePath);
    model->performPrimaryAction();
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(platform.requestCount("POST", validatePath), validationsWhileRunning);

    // The game exits: the watcher notices, quiz income is claimed, account and boards reload.
    const auto summariesBefore = platform.requestCount("POST", summaryPath);
    // Counts requests for every board the model refreshes. Each path is cut at its query string
    // and matched with "*" as the method.
    const auto boardRequests = [&] {
        std::size_t count = 0;
        for (const auto metric : LauncherModel::refreshedBoards()) {
            std::string path(metric.path());
            count += platform.requestCount("*", path.substr(0, path.find('?')));
        }
        return count;
    };
    const auto boardsBefore = boardRequests();
    // quitGame makes the running executable exit, and the model has to notice this through its
    // watcher.
    quitGame();
    ASSERT_TRUE(waitFor([&] { return !model->gameRunning(); }));
    EXPECT_EQ(model->status(), QStringLiteral("游戏已退出"));
    EXPECT_EQ(model->runningApplication(), nullptr);
    // After the exit, quiz income is claimed again (claimsBefore + 2: the launch claim plus the
    // exit claim), and the summary and boards reload. These run asynchronously, hence the wait.
    ASSERT_TRUE(waitFor([&] {
        return platform.requestCount("POST", claimPath) == claimsBefore + 2
            && platform.requestCount("POST", summaryPath) > summariesBefore && boardRequests() > boardsBefore;
    }));
}

// A game that ends at once must still be reported as started before its exit is reported.
TEST_F(GameOperationTest, AGameThatQuitsAtOnceIsRecordedAsStartedBeforeItsExitIsNoticed)
{
    const auto release = installedAndSignedIn();
    placeFakeGame();
    // endsAtOnce is set so that the game opened by the process layer ends right away.
    gameProcess->endsAtOnce = true;

    std::vector<std::string> statuses;
    auto watch = QObject::connect(model.get(), &LauncherModel::statusChanged,
                                  [&] { statuses.push_back(model->status().toStdString()); });
    std::vector<Activity> activities;
    auto activityWatch = QObject::connect(model.get(), &LauncherModel::activityChanged,
                                          [&] { activities.push_back(model->activity()); });
    model->performPrimaryAction();
    // Waits only for the operation itself to end. The activity recording stops here, so the
    // watcher's later work adds nothing to it.
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    QObject::disconnect(activityWatch);
    EXPECT_EQ(activities, (std::vector<Activity>{Activity::authorizing, Activity::launching, Activity::idle}));
    // The exit is never noticed inside the launch itself, only by the watcher afterwards.
    ASSERT_TRUE(waitFor([&] { return !model->gameRunning(); }));
    QObject::disconnect(watch);
    EXPECT_EQ(model->status(), QStringLiteral("游戏已退出"));
    // Exactly three status lines in order: checking, started, exited. So the launch neither
    // reported the exit itself nor skipped the started line.
    EXPECT_EQ(statuses, (std::vector<std::string>{"正在验证账号与游戏授权…", "澜川能城正式版已启动", "游戏已退出"}));
}

// The update must be assembled from chunks of the installed package rather than from the whole
// archive. The detail line must mention local reuse at least once while it runs.
TEST_F(GameOperationTest, AnUpdateIsAssembledFromTheInstalledPackagesChunks)
{
    const auto first = publish("1.2.0", {}, 99);
    makeModel();
    signIn();
    install(first);
    const auto update = publish("1.2.1", {}, 99);
    offer(update);
    const auto chunkRequests = host.chunkRequests();

    std::vector<QString> details;
    auto watch = QObject::connect(model.get(), &LauncherModel::downloadDetailChanged,
                                  [&] { details.push_back(model->downloadDetail()); });
    press();
    QObject::disconnect(watch);
    EXPECT_EQ(model->status(), QStringLiteral("macOS 游戏 1.2.1 已安装并通过校验"));
    EXPECT_EQ(model->installed()->version, "1.2.1");
    // No replies on the package path means the update never fetched the whole archive.
    EXPECT_EQ(host.replies(update.packagePath), 0u) << "the whole package was downloaded";
    EXPECT_GT(host.chunkRequests(), chunkRequests);
    // Fewer chunk bytes sent than the package holds shows that part of the update came from the
    // installed package.
    EXPECT_LT(host.chunkBytesSent(), update.package.bytes.size());
    // " · 本机复用 " is the reuse segment that downloadDetailText appends when the reused byte count
    // is positive (see the text tests).
    EXPECT_TRUE(std::any_of(details.begin(), details.end(),
                            [](const QString& detail) { return detail.contains(QStringLiteral(" · 本机复用 ")); }));
    // The replaced package's cache files are gone; the new one's stay.
    EXPECT_FALSE(fs::exists(cached(first)));
    EXPECT_TRUE(fs::exists(cached(update)));
}

// A game the model did not start must be recognised when the configured games folder is named
// through a symlink and the process table reports the resolved path.
TEST_F(GameOperationTest, AGameRunningBelowAGamesFolderReachedThroughALinkIsRecognised)
{
    const auto release = installedAndSignedIn();
    model.reset();

    // The same games folder, now named through a link; the process table shows the real path.
    const fs::path link = work.path() / "linked-games";
    fs::create_directory_symlink(gamesDirectory(), link);
    {
        QSettings defaults(QString::fromStdString(harness.settingsPath().string()), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("gamesDirectory"), QString::fromStdString(link.string()));
    }
    placeFakeGame();
    // Started through the real process layer rather than the model, so the new model has to find
    // the game among running processes.
    Corvane::SystemGameProcess byHand;
    auto running = byHand.open(bundle(), fakeGame(), {});
    ASSERT_TRUE(waitFor([&] { return fakeGameStarted(); }));

    makeModel();
    // The model keeps the linked path as configured, yet still matches the game's resolved path.
    ASSERT_EQ(model->gamesDirectory(), link);
    ASSERT_TRUE(model->gameRunning());
    EXPECT_EQ(model->runningApplication()->pid(), running->pid());
    quitGame();
    ASSERT_TRUE(waitFor([&] { return !model->gameRunning(); }));
}

// Pause once at least half the body is on disk, then resume with a Range request, so that only the
// rest is fetched.
TEST_F(GameOperationTest, PauseDuringTheDownloadAndResumeFromWhereItStopped)
{
    const auto release = publish("1.2.0");
    auto gate = offerHeldHalfway(release);
    const std::size_t half = release.package.bytes.size() / 2;
    makeModel();
    signIn();

    model->performPrimaryAction();
    // The error_code overload keeps file_size from throwing while the partial file does not exist
    // yet.
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        const auto size = fs::file_size(cached(release, ".zip.partial"), error);
        return !error && size >= half;
    }));
    EXPECT_EQ(model->activity(), Activity::downloading);
    model->pauseDownload();
    // pauseDownload only requests the pause; the operation ends some time later, hence the wait.
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    EXPECT_EQ(model->activity(), Activity::paused);
    EXPECT_EQ(model->status(), pausedText);
    EXPECT_FALSE(model->notice().has_value());
    EXPECT_EQ(model->primaryActionTitle(), QStringLiteral("继续下载"));
    // The .zip.resume file kept beside the partial body is what lets the next press continue from
    // where the download stopped.
    EXPECT_TRUE(fs::exists(cached(release, ".zip.resume")));
    EXPECT_FALSE(model->installed().has_value());

    // Progress reports that were still on their way changed nothing after the pause.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->status(), pausedText);

    const auto downloads = resumeAndInstall(release, *gate);
    // Two recorded downloads: the interrupted one and the resumed one.
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_TRUE(downloads[1].hasHeader("Range"));
    // Total bytes sent stay below the package size plus half, so the resumed request did not send
    // the whole package again.
    EXPECT_LT(host.bytesSent(release.packagePath), release.package.bytes.size() + half);
}

// A server that gives no validator: the body cannot be continued, so the pause drops it. The panel
// then shows what is kept, nothing of the package, not the share it showed before the pause, with
// the pause's own line; the next press downloads from the first byte.
TEST_F(GameOperationTest, APauseThatDropsTheBodyShowsThatNothingIsKept)
{
    const auto release = publish("1.2.0");
    auto gate = offerHeldHalfway(release);
    const std::size_t half = release.package.bytes.size() / 2;
    // Slow enough for the panel to show the bytes as they come.
    host.setOptions(release.packagePath,
                    TestSupport::ServeOptions{.sendValidators = false,
                                              .pieceDelay = std::chrono::milliseconds(40),
                                              .pieceSize = 16 * 1024,
                                              .holdAt = half,
                                              .hold = gate});
    makeModel();
    signIn();

    model->performPrimaryAction();
    ASSERT_TRUE(waitFor([&] { return model->progress() >= 0.25; }));
    model->pauseDownload();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    EXPECT_EQ(model->activity(), Activity::paused);
    EXPECT_EQ(model->status(), pausedText);
    EXPECT_EQ(model->primaryActionTitle(), QStringLiteral("继续下载"));
    EXPECT_EQ(model->progress(), 0.0);
    const auto total = std::int64_t(release.package.bytes.size());
    // The detail line is rebuilt from zero received bytes, zero rate and no reuse against the full
    // package size.
    EXPECT_EQ(model->downloadDetail().toStdString(), Corvane::downloadDetailText(0, total, 0, 0));
    // Without validators, neither the partial body nor a resume record is kept.
    EXPECT_FALSE(fs::exists(cached(release, ".zip.partial")));
    EXPECT_FALSE(fs::exists(cached(release, ".zip.resume")));

    const auto downloads = resumeAndInstall(release, *gate);
    ASSERT_EQ(downloads.size(), 2u);
    // No Range header on the second download: it starts from the first byte.
    EXPECT_FALSE(downloads[1].hasHeader("Range"));
}

// Bodies that pauses set aside and a killed launcher left in the download cache go when the
// launcher starts, whichever package they were of; the cache's own files stay.
TEST_F(GameOperationTest, TheStartSweepsWhatKilledRunsSetAsideInTheDownloadCache)
{
    // Files named <hash>.zip.partial.tmp-<suffix> are set-aside bodies. The sweep must remove them
    // both for the current package and for another hash.
    const std::string current = publish("1.2.0").package.sha256;
    // A second 64-character name, the length of a hex SHA-256 digest, shows that the sweep does
    // not depend on which package a file belongs to.
    const std::string other(64, 'b');
    const std::vector<fs::path> aside = {cacheFolder() / (current + ".zip.partial.tmp-Qw34Er"),
                                         cacheFolder() / (other + ".zip.partial.tmp-Zx56Cv")};
    // The cache's regular files, including another package's archive and manifest, must survive
    // the sweep.
    const std::vector<fs::path> own = {cacheFolder() / (current + ".zip.partial"),
                                       cacheFolder() / (current + ".zip.resume"),
                                       cacheFolder() / (other + ".zip"), cacheFolder() / (other + ".manifest.json")};
    fs::create_directories(cacheFolder());
    for (const auto& file : aside)
        TestSupport::writeFile(file, std::string(100'000, 'x'));
    for (const auto& file : own)
        TestSupport::writeFile(file, "x");

    makeModel();
    // installedGameKnown is the point after which the start's work is checked.
    ASSERT_TRUE(waitFor([&] { return model->installedGameKnown(); }));
    for (const auto& file : aside)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : own)
        EXPECT_TRUE(fs::exists(file)) << file;
}

// A pause while authorising marks the next press for the install path, even though the installed
// release is current.
TEST_F(GameOperationTest, PauseWhileAuthorisingResumesIntoTheInstallPathEvenWhenCurrent)
{
    const auto release = installedAndSignedIn();
    const auto replies = host.replies(release.packagePath);
    fs::remove(cached(release)); // so that the forced install path has to fetch again

    // Holding the catalog request keeps the operation in the authorizing activity until the pause
    // arrives.
    auto gate = platform.hold("POST", catalogPath);
    model->performPrimaryAction();
    ASSERT_TRUE(waitFor([&] { return gate->arrivals() >= 1; }));
    EXPECT_EQ(model->activity(), Activity::authorizing);
    model->pauseDownload();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    EXPECT_EQ(model->activity(), Activity::paused);
    EXPECT_EQ(model->status(), pausedText);
    // Let the held request go and stop holding later ones, so the next press reaches the platform
    // normally.
    gate->release();
    platform.unhold("POST", catalogPath);

    placeFakeGame();
    press();
    // With a runnable game in place, zero opens shows the press took the install path.
    EXPECT_EQ(gameProcess->opens, 0) << "the resume flag must force the install path";
    EXPECT_EQ(model->status(), QStringLiteral("macOS 游戏 1.2.0 已安装并通过校验"));
    // More package replies than before confirm that the install path downloaded the archive again.
    EXPECT_GT(host.replies(release.packagePath), replies);
}

// Reinstalling first needs a session. Once signed in, it reinstalls from the cached archive and
// restores damaged game files.
TEST_F(GameOperationTest, ReinstallTakesTheInstallPathWithTheCachedArchive)
{
    const auto release = publish("1.2.0");
    makeModel();
    // Without a session, reinstallGame only opens the sign-in and starts no operation.
    model->reinstallGame();
    EXPECT_TRUE(model->showLogin());
    EXPECT_FALSE(model->gameOperationRunning());
    model->setShowLogin(false);

    signIn();
    install(release);
    placeFakeGame();
    const auto replies = host.replies(release.packagePath);
    // Overwrite one installed file with seven bytes, so the reinstall has something to repair.
    std::ofstream(gameFolder() / "Data" / "terrain.bin", std::ios::trunc) << "damaged";

    model->reinstallGame();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    EXPECT_EQ(gameProcess->opens, 0);
    EXPECT_EQ(model->status(), QStringLiteral("macOS 游戏 1.2.0 已安装并通过校验"));
    EXPECT_EQ(host.replies(release.packagePath), replies) << "the archive in the cache is used as it is";
    // The file has its package size again, not the seven bytes written above.
    EXPECT_EQ(readFile(gameFolder() / "Data" / "terrain.bin").size(), 400'000u);
}

// If the published release changes during the download, the install is skipped, the new release is
// adopted and the notice asks for an update.
TEST_F(GameOperationTest, ReleaseChangingDuringTheDownloadStopsBeforeTheInstall)
{
    const auto first = publish("1.2.0");
    const auto newer = publish("1.2.1");
    offer(newer);                                                      // the re-check after the download
    // The two enqueued replies answer the first two release reads with the first release; the
    // offer answers the re-check after the download.
    platform.enqueue("POST", releasePath, Reply::json(releaseReply(first))); // sign-in's refresh
    makeModel();
    signIn();
    platform.enqueue("POST", releasePath, Reply::json(releaseReply(first))); // the operation's first read

    press();
    EXPECT_EQ(model->activity(), Activity::idle);
    const QString changed = QStringLiteral("下载期间官网发布版本已变更，请点击更新以获取当前版本。");
    EXPECT_EQ(model->notice(), std::optional<QString>(changed));
    EXPECT_EQ(model->status(), changed);
    ASSERT_TRUE(model->release().has_value());
    EXPECT_EQ(model->release()->sha256, newer.package.sha256);
    EXPECT_FALSE(model->installed().has_value());
    // Only the install is skipped: the downloaded archive stays cached.
    EXPECT_TRUE(fs::exists(cached(first))) << "the downloaded archive stays in the cache";
    // A changed release is not a session failure, so the player stays signed in.
    EXPECT_TRUE(model->signedIn());
}

// A game started by hand during the download stops the install, and the model attaches to that
// process.
TEST_F(GameOperationTest, GameStartedByHandDuringTheDownloadIsAttachedAndStopsTheInstall)
{
    const auto installedRelease = installedAndSignedIn();
    placeFakeGame();

    const auto update = publish("1.2.1");
    auto gate = offerHeldHalfway(update);
    EXPECT_EQ(model->primaryActionTitle(), QStringLiteral("启动游戏")); // release not read yet

    model->performPrimaryAction();
    // Waits until half the update has been sent, where the gate holds it.
    ASSERT_TRUE(halfSent(update));
    // The player starts the installed game by hand.
    Corvane::SystemGameProcess byHand;
    auto handStarted = byHand.open(bundle(), fakeGame(), {});
    ASSERT_TRUE(waitFor([&] { return fakeGameStarted(); }));
    // Release the held body so the download finishes and the operation reaches its check for a
    // running game.
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));

    const QString running = QStringLiteral("请退出正在运行的澜川能城后继续安装。");
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->notice(), std::optional<QString>(running));
    EXPECT_TRUE(model->gameRunning());
    ASSERT_NE(model->runningApplication(), nullptr);
    // Attached by pid to the process started by hand.
    EXPECT_EQ(model->runningApplication()->pid(), handStarted->pid());
    // The installed version is unchanged, and the update archive stays cached for a later install.
    EXPECT_EQ(model->installed()->version, "1.2.0");
    EXPECT_TRUE(fs::exists(cached(update)));

    quitGame();
    ASSERT_TRUE(waitFor([&] { return !model->gameRunning(); }));
    EXPECT_EQ(model->status(), QStringLiteral("游戏已退出"));
}

// A local sign-out cancels the download. The cancelled operation's later end must not change the
// status, progress, detail or notice.
TEST_F(GameOperationTest, SignOutDuringTheDownloadChangesNothingAfterwards)
{
    const auto release = publish("1.2.0");
    auto gate = offerHeldHalfway(release);
    makeModel();
    signIn();

    model->performPrimaryAction();
    ASSERT_TRUE(waitFor([&] {
        return model->activity() == Activity::downloading
            && host.bytesSent(release.packagePath) >= release.package.bytes.size() / 2;
    }));
    model->signOutLocally();
    const QString detail = model->downloadDetail();
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->status(), QStringLiteral("已退出登录"));
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    // Drain queued signals, so any late reports from the cancelled download get their chance to
    // apply.
    QCoreApplication::processEvents();

    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->status(), QStringLiteral("已退出登录"));
    EXPECT_EQ(model->progress(), 0.0);
    EXPECT_EQ(model->downloadDetail(), detail);
    EXPECT_FALSE(model->notice().has_value());
    EXPECT_FALSE(model->installed().has_value());
    EXPECT_FALSE(model->signedIn());
}

// A session error that arrives while the replaced package is being deleted signs out with its own
// status and notice, while the new install and the deletion both stand.
TEST_F(GameOperationTest, ASessionLostWhileTheReplacedPackageIsDeletedKeepsTheSignOutsLine)
{
    const auto first = installedAndSignedIn("1.2.0");
    const auto update = publish("1.2.1");
    offer(update);

    // Once the new receipt is in place, both file threads are held, so the deletion of the
    // replaced package waits behind them.
    std::promise<void> hold;
    // A shared_future lets every blocking task keep its own copy and wait on the same promise.
    const std::shared_future<void> held = hold.get_future().share();
    // Once the receipt shows 1.2.1, one blocking task per thread fills the file pool.
    auto watch = QObject::connect(model.get(), &LauncherModel::installedChanged, [&] {
        if (!model->installed() || model->installed()->version != "1.2.1")
            return;
        for (int thread = 0; thread < model->filePool().maxThreadCount(); ++thread)
            model->filePool().start([held] { held.wait(); });
    });
    model->performPrimaryAction();
    ASSERT_TRUE(waitFor([&] { return model->installed() && model->installed()->version == "1.2.1"; }));
    QObject::disconnect(watch);
    QCoreApplication::processEvents();

    // A LauncherError with code 401, passed to handleError as a failed request would pass it.
    model->handleError(std::make_exception_ptr(LauncherKit::LauncherError("会话已失效", "", 401)));
    // Unblock the pool; the queued deletion runs only after the sign-out.
    hold.set_value();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    QCoreApplication::processEvents();

    EXPECT_FALSE(model->signedIn());
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->status(), QStringLiteral("已退出登录"));
    EXPECT_EQ(model->notice(), std::optional<QString>(QStringLiteral("会话已失效")));
    EXPECT_EQ(model->installed()->version, "1.2.1");
    EXPECT_FALSE(fs::exists(cached(first)));
}

// After a sign-out cancels an operation, a new one must send nothing until the cancelled one has
// ended.
TEST_F(GameOperationTest, ANewOperationWaitsUntilTheCancelledOneHasEnded)
{
    const auto release = publish("1.2.0");
    auto gate = offerHeldHalfway(release);
    makeModel();
    signIn();

    // Each operation's end, with the number of session checks sent so far.
    std::vector<std::size_t> validationsAtEnds;
    // Each operation's end records the validation count so far; the first entry comes from
    // whichever operation ends first.
    auto watch = QObject::connect(model.get(), &LauncherModel::gameOperationFinished, [&] {
        validationsAtEnds.push_back(platform.requestCount("POST", validatePath));
    });
    model->performPrimaryAction();
    ASSERT_TRUE(halfSent(release));
    model->signOutLocally(); // cancels, does not wait
    signIn();
    // Empty options, so the second download is served without the hold.
    host.setOptions(release.packagePath, {});
    // The old operation may already have ended by now; the ordering check below applies only when
    // it was still running.
    const bool oldStillRunning = model->gameOperationRunning();
    const auto validationsBefore = platform.requestCount("POST", validatePath);
    model->performPrimaryAction();
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    QObject::disconnect(watch);

    ASSERT_EQ(validationsAtEnds.size(), 2u);
    if (oldStillRunning) { // the new operation sent nothing before the old one had ended
        // The old operation ended before the new one had sent any validation.
        EXPECT_EQ(validationsAtEnds.front(), validationsBefore);
    }
    EXPECT_EQ(model->status(), QStringLiteral("macOS 游戏 1.2.0 已安装并通过校验"));
    EXPECT_TRUE(model->installed().has_value());
}

// A verification started right after a cancelled update must wait for the update to end before
// reading the installed files.
TEST_F(GameOperationTest, AVerificationWaitsForTheCancelledUpdateBeforeReadingTheFiles)
{
    const auto installedRelease = installedAndSignedIn();

    const auto update = publish("1.2.1");
    auto gate = offerHeldHalfway(update);
    model->performPrimaryAction();
    ASSERT_TRUE(halfSent(update));

    std::vector<Activity> activityAtEnds;
    auto watch = QObject::connect(model.get(), &LauncherModel::gameOperationFinished,
                                  [&] { activityAtEnds.push_back(model->activity()); });
    // Within one turn of the event loop: the update cannot have ended yet.
    model->signOutLocally();
    model->verifyInstallation();
    // The activity switches to verifying at once, even though the file reading waits.
    EXPECT_EQ(model->activity(), Activity::verifying);
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    QObject::disconnect(watch);

    ASSERT_EQ(activityAtEnds.size(), 2u);
    // Verifying at the first end means that end was the update's, with the verification still
    // waiting.
    EXPECT_EQ(activityAtEnds.front(), Activity::verifying) << "the verification ran before the update had ended";
    EXPECT_EQ(model->activity(), Activity::idle);
    // The success line counts the files listed in the installed receipt.
    EXPECT_EQ(model->status(),
              QStringLiteral("校验通过，共 %1 个游戏文件。").arg(model->installed()->files.size()));
    EXPECT_FALSE(model->notice().has_value());
}

// A session refused at the second validation, inside the operation, signs out. The notice is the
// server's message or the launcher's fixed expired text, and the archive downloaded before the
// refusal stays cached.
TEST_F(GameOperationTest, SessionRejectedAtTheSecondValidationSignsOut)
{
    const auto release = publish("1.2.0");
    offer(release);
    struct Case {
        Reply refusal;
        const char* notice;
    };
    // Two refusals: a 200 reply with session_valid false gets the launcher's own text; a 401 reply
    // shows its message as given.
    const Case cases[] = {
        {Reply::json(R"({"success":false,"session_valid":false})"), "登录已过期或已在其他设备登录，请重新登录。"},
        {Reply::json(R"({"success":false,"message":"会话已失效"})", 401), "会话已失效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        model.reset();
        makeModel();
        signIn();
        // The first validation passes, then every later one gets the case's refusal.
        platform.enqueue("POST", validatePath, Reply::json(R"({"success":true,"session_valid":true})"));
        platform.on("POST", validatePath, c.refusal);

        press();
        EXPECT_EQ(model->activity(), Activity::idle);
        EXPECT_FALSE(model->signedIn());
        EXPECT_EQ(model->notice(), std::optional<QString>(QString::fromUtf8(c.notice)));
        EXPECT_EQ(model->status(), QStringLiteral("已退出登录"));
        EXPECT_FALSE(model->installed().has_value());
        EXPECT_TRUE(fs::exists(cached(release)));
        // Restore passing validations for the next case, which signs in again.
        platform.on("POST", validatePath, Reply::json(R"({"success":true,"session_valid":true})"));
    }
}

// With the catalog disabled, the operation stops with the maintenance notice, before any release
// read or download, and keeps the session.
TEST_F(GameOperationTest, MaintenanceRefusesBeforeAnyReleaseIsRead)
{
    const auto release = publish("1.2.0");
    offer(release);
    makeModel();
    signIn();
    setCatalog(false);
    const auto releaseReads = platform.requestCount("POST", releasePath);

    press();
    const QString maintenance = QStringLiteral("游戏正在维护，暂时无法下载或启动。");
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->status(), maintenance);
    EXPECT_EQ(model->notice(), std::optional<QString>(maintenance));
    ASSERT_TRUE(model->catalog().has_value());
    EXPECT_FALSE(model->catalog()->enabled);
    // The release read count is unchanged, so the refusal came before any release read.
    EXPECT_EQ(platform.requestCount("POST", releasePath), releaseReads);
    EXPECT_EQ(host.replies(release.packagePath), 0u);
    EXPECT_TRUE(model->signedIn());
}

// Without a session, the press only opens the sign-in.
TEST_F(GameOperationTest, PressWithoutSessionOpensTheSignInAndChangesNothingElse)
{
    makeModel();
    const QString status = model->status();
    model->performPrimaryAction();
    EXPECT_TRUE(model->showLogin());
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->status(), status);
    EXPECT_FALSE(model->gameOperationRunning());
    // Called without arguments, requestCount counts all requests, so zero means the press reached
    // no server at all.
    EXPECT_EQ(platform.requestCount(), 0u);
}

// With substitute off, the process layer runs the real Mach-O path, which fails with ENOEXEC here.
// Status and notice both carry the C library's text for that error.
TEST_F(GameOperationTest, TheMacExecutableCannotRunHereAndTheSystemErrorIsShown)
{
    const auto release = installedAndSignedIn();
    gameProcess->substitute = false;

    press();
    EXPECT_EQ(gameProcess->opens, 1);
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->status(), QString::fromLocal8Bit(std::strerror(ENOEXEC)));
    EXPECT_EQ(model->notice(), std::optional<QString>(model->status()));
    EXPECT_FALSE(model->gameRunning());
    EXPECT_TRUE(model->signedIn());
}

// The check before every start reads the installed Info.plist: one that the reader refuses
// (an empty root element whose attribute it refuses) stops the start with the check's message.
TEST_F(GameOperationTest, ARefusedInstalledInfoPlistStopsTheStartWithTheApplicationCheckMessage)
{
    const auto release = installedAndSignedIn();
    placeFakeGame();
    // Overwrite the installed Info.plist with the refused element.
    std::ofstream(bundle() / "Contents" / "Info.plist", std::ios::trunc) << "<plist a=\"]\"/>";

    press();
    EXPECT_EQ(model->notice(), std::optional<QString>(QStringLiteral("Mac 游戏应用结构无效。")));
    // The check stops the start before the process layer is called.
    EXPECT_EQ(gameProcess->opens, 0);
    EXPECT_FALSE(model->gameRunning());
}

// A sign-out while the launch's claim is held must keep the launch from going on to start the
// game.
TEST_F(GameOperationTest, SignOutWhileTheLaunchClaimsQuizIncomeStartsNoGame)
{
    const auto release = installedAndSignedIn();
    placeFakeGame();

    auto gate = platform.hold("POST", claimPath);
    model->performPrimaryAction();
    ASSERT_TRUE(waitFor([&] { return gate->arrivals() >= 1; }));
    model->signOutLocally();
    gate->release();
    platform.unhold("POST", claimPath);
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(gameProcess->opens, 0);
    EXPECT_FALSE(model->gameRunning());
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->status(), QStringLiteral("已退出登录"));
    EXPECT_FALSE(model->notice().has_value());
}

// Two obstacles refuse the launch in turn: a deferred claim, then a second copy of the game. Once
// both are gone, the same press starts the game.
TEST_F(GameOperationTest, DeferredQuizIncomeOrASecondCopyRefusesTheLaunch)
{
    const auto release = installedAndSignedIn();
    placeFakeGame();

    // Only this claim gets the deferred reply; later claims get the platform's usual answer.
    platform.enqueue("POST", claimPath,
                     Reply::json(R"({"code":0,"data":{"target":"earned_grid_vouchers","claim":{"deferred":true}}})"));
    press();
    EXPECT_EQ(model->notice(), std::optional<QString>(QStringLiteral("上次游戏尚未结束，账号收益暂未完成同步，请稍后重试。")));
    EXPECT_EQ(gameProcess->opens, 0);

    // Another copy of the game (same bundle identifier, elsewhere) already runs.
    // An identifier of this run only, so that tests running side by side do not meet.
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleExecutable</key><string>Ampervale</string>"
        "<key>CFBundleIdentifier</key><string>cn.tolv.ampervale.test"
        + std::to_string(::getpid())
        + "</string><key>CFBundlePackageType</key><string>APPL</string></dict></plist>\n";
    // The installed bundle and the copy share the same identifier, so the running copy counts as
    // the game.
    std::ofstream(bundle() / "Contents" / "Info.plist", std::ios::trunc) << plist;
    const fs::path copy = work.path() / "Copy.app";
    fs::create_directories(copy / "Contents" / "MacOS");
    std::ofstream(copy / "Contents" / "Info.plist") << plist;
    fs::copy_file(CORVANE_FAKEGAME_PATH, copy / "Contents" / "MacOS" / "FakeGame");
    Corvane::SystemGameProcess byHand;
    auto other = byHand.open(copy, copy / "Contents" / "MacOS" / "FakeGame", {});
    // The copy's .info file appears once its executable is running.
    ASSERT_TRUE(waitFor([&] { return fs::exists(copy / "Contents" / "MacOS" / "FakeGame.info"); }));
    press();
    EXPECT_EQ(model->notice(),
              std::optional<QString>(QStringLiteral("澜川能城已在运行，请先退出已打开的游戏，再启动所选版本。")));
    EXPECT_EQ(gameProcess->opens, 0);
    EXPECT_FALSE(model->gameRunning());
    // A .quit file beside the executable makes it exit.
    std::ofstream(copy / "Contents" / "MacOS" / "FakeGame.quit") << "quit";
    ASSERT_TRUE(waitFor([&] { return other->isTerminated(); }));

    // Without either obstacle the same press starts the game.
    press();
    EXPECT_TRUE(model->gameRunning());
    EXPECT_EQ(gameProcess->opens, 1);
    quitGame();
    ASSERT_TRUE(waitFor([&] { return !model->gameRunning(); }));
}

} // namespace
} // namespace GameOperationTesting
