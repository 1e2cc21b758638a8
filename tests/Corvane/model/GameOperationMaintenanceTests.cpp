// Progress hops, verification, the game watch after start-up, and the maintenance of the
// install location and the download cache.
#include "GameOperationFixture.h"

#include <LauncherKit/InstallProgress.h>
#include <LauncherKit/InstalledGame.h>

#include <future>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace GameOperationTesting {
namespace {

void settle()
{
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
}

TEST_F(GameOperationTest, DownloadReportsAreAppliedOnlyWhileCurrentAndDownloading)
{
    makeModel();
    model->setActivity(Activity::downloading);
    const QUuid current = model->generation();
    using LauncherKit::TransferProgress;

    struct Case {
        TransferProgress report;
        double progress;
        const char* detail;
    };
    const Case cases[] = {
        {TransferProgress(12'500'000, 830'200'000, 4'100'000.9, 0, "正在下载完整游戏包…"), 12'500'000.0 / 830'200'000.0,
         "12.5 MB / 830.2 MB · 4.1 MB/s"},
        {TransferProgress(12'500'000, 830'200'000, 4'100'000, 512'000'000, "正在合并 macOS 增量更新…"),
         12'500'000.0 / 830'200'000.0, "12.5 MB / 830.2 MB · 4.1 MB/s · 本机复用 512 MB"},
        {TransferProgress(5, 0, 0), 0, "5 bytes / 0 bytes · 0 bytes/s"},
        {TransferProgress(2000, 1000, 1), 1, "2 KB / 1 KB · 1 byte/s"},
    };
    for (const auto& c : cases) {
        model->reportDownloadProgress(c.report, current);
        settle();
        EXPECT_DOUBLE_EQ(model->progress(), c.progress) << c.detail;
        EXPECT_EQ(model->status().toStdString(), c.report.stage);
        EXPECT_EQ(model->downloadDetail().toStdString(), c.detail);
    }

    // Stale: another sign-in's report, or a report after the download ended.
    model->reportDownloadProgress(TransferProgress(1, 2, 3, 0, "旧"), QUuid::createUuid());
    settle();
    EXPECT_EQ(model->status().toStdString(), cases[3].report.stage);
    model->setActivity(Activity::installing);
    model->reportDownloadProgress(TransferProgress(1, 2, 3, 0, "晚到"), current);
    settle();
    EXPECT_EQ(model->downloadDetail().toStdString(), cases[3].detail);

    // Install reports while installing: the fraction as it comes, unclamped.
    model->reportInstallProgress(LauncherKit::InstallProgress("正在解压游戏文件…", 1.25), current);
    settle();
    EXPECT_DOUBLE_EQ(model->progress(), 1.25);
    EXPECT_EQ(model->status(), QStringLiteral("正在解压游戏文件…"));
    model->reportInstallProgress(LauncherKit::InstallProgress("旧", 0.5), QUuid::createUuid());
    model->reportVerifyProgress(LauncherKit::InstallProgress("校验 x", 0.5));
    settle();
    EXPECT_DOUBLE_EQ(model->progress(), 1.25);
    EXPECT_EQ(model->status(), QStringLiteral("正在解压游戏文件…"));
}

TEST_F(GameOperationTest, VerificationCountsTheFilesAndReportsADamagedOne)
{
    const auto release = publish("1.2.0");
    makeModel();
    model->verifyInstallation(); // nothing installed: nothing happens
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_FALSE(model->gameOperationRunning());

    signIn();
    install(release);
    const auto files = model->installed()->files.size();

    // From paused, too: it ends idle. The file threads are held until the test has seen the
    // start: a verification of these few files that ran on a free thread could otherwise end,
    // and leave its last progress report unread, before the call returns.
    std::promise<void> free;
    const std::shared_future<void> freed = free.get_future().share();
    for (int thread = 0; thread < model->filePool().maxThreadCount(); ++thread)
        (void)QtConcurrent::run(&model->filePool(), [freed] { freed.wait(); });
    model->setActivity(Activity::paused);
    model->verifyInstallation();
    EXPECT_EQ(model->activity(), Activity::verifying);
    EXPECT_EQ(model->progress(), 0.0);
    free.set_value();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->status(), QStringLiteral("校验通过，共 %1 个游戏文件。").arg(files));
    EXPECT_DOUBLE_EQ(model->progress(), 1.0);

    // One changed byte.
    const fs::path damaged = gameFolder() / "Data" / "terrain.bin";
    ASSERT_TRUE(fs::exists(damaged));
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.put('\x5a');
    }
    model->verifyInstallation();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->status(), QStringLiteral("校验未通过，可重新安装修复。"));
    EXPECT_EQ(model->notice(), std::optional<QString>(QStringLiteral("游戏文件缺失或损坏：Data/terrain.bin。请点击重新安装修复。")));
    EXPECT_EQ(model->installed()->files.size(), files);

    // Not while another operation is in a busy state.
    model->setNotice(std::nullopt);
    for (const auto busy : {Activity::downloading, Activity::installing, Activity::launching, Activity::authorizing}) {
        model->setActivity(busy);
        model->verifyInstallation();
        EXPECT_EQ(model->activity(), busy);
        EXPECT_FALSE(model->gameOperationRunning());
    }
}

TEST_F(GameOperationTest, AVerificationCancelledBySignOutEndsIdleWithoutTheAlert)
{
    const auto installedRelease = installedAndSignedIn();

    // An update held halfway keeps an operation alive for the verification to wait for.
    const auto update = publish("1.2.1");
    auto gate = offerHeldHalfway(update);
    model->performPrimaryAction();
    ASSERT_TRUE(halfSent(update));

    model->signOutLocally();
    model->verifyInstallation();
    ASSERT_EQ(model->activity(), Activity::verifying);
    model->signOutLocally(); // cancels the verification before it has read a file
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    settle();

    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_FALSE(model->notice().has_value());
    EXPECT_EQ(model->status(), QStringLiteral("已退出登录"));
    EXPECT_EQ(model->installed()->version, "1.2.0");
}

TEST_F(GameOperationTest, ACancelledVerificationLeavesTheStateOfTheOperationAfterIt)
{
    const auto installedRelease = installedAndSignedIn();

    // The file pool is busy elsewhere: the verification's work waits in its queue.
    std::promise<void> free;
    std::shared_future<void> freed = free.get_future().share();
    for (int thread = 0; thread < model->filePool().maxThreadCount(); ++thread)
        (void)QtConcurrent::run(&model->filePool(), [freed] { freed.wait(); });
    model->verifyInstallation();
    ASSERT_EQ(model->activity(), Activity::verifying);
    model->signOutLocally(); // cancels the queued verification

    signIn();
    offer(publish("1.2.1"));
    std::vector<Activity> seen;
    QObject::connect(model.get(), &Corvane::LauncherModel::activityChanged, model.get(),
                     [&] { seen.push_back(model->activity()); });
    model->performPrimaryAction(); // waits for the cancelled verification to end
    ASSERT_NE(model->activity(), Activity::idle);
    free.set_value();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    settle();

    // Idle only once the operation that owns the state ends; never in between.
    ASSERT_FALSE(seen.empty());
    for (std::size_t index = 0; index + 1 < seen.size(); ++index)
        EXPECT_NE(seen[index], Activity::idle) << "at change " << index;
    EXPECT_EQ(model->installed()->version, "1.2.1") << model->status().toStdString();
}

TEST_F(GameOperationTest, AGameAlreadyRunningAtStartUpIsAttachedAndItsExitNoticed)
{
    const auto release = installedAndSignedIn();
    model.reset();
    placeFakeGame();

    Corvane::SystemGameProcess byHand;
    auto running = byHand.open(bundle(), fakeGame(), {});
    ASSERT_TRUE(waitFor([&] { return fakeGameStarted(); }));
    makeModel(); // signed out this time
    ASSERT_TRUE(model->gameRunning());
    ASSERT_NE(model->runningApplication(), nullptr);
    EXPECT_EQ(model->runningApplication()->pid(), running->pid());
    EXPECT_EQ(model->primaryActionTitle(), QStringLiteral("游戏运行中"));

    // The main button re-detects and changes nothing while the game runs.
    const auto handle = model->runningApplication();
    model->performPrimaryAction();
    EXPECT_FALSE(model->showLogin());
    EXPECT_EQ(model->runningApplication(), handle);

    const auto claims = platform.requestCount("POST", claimPath);
    quitGame();
    ASSERT_TRUE(waitFor([&] { return !model->gameRunning(); }));
    EXPECT_EQ(model->status(), QStringLiteral("游戏已退出"));
    settle();
    EXPECT_EQ(platform.requestCount("POST", claimPath), claims) << "no synchronisation without a session";
}

TEST_F(GameOperationTest, ClearingTheDownloadCache)
{
    makeModel();
    fs::create_directories(cacheFolder());
    std::ofstream(cacheFolder() / "0123.zip.resume") << "{}";

    model->setActivity(Activity::downloading);
    model->clearDownloadCache();
    EXPECT_TRUE(fs::exists(cacheFolder()));

    model->setActivity(Activity::paused);
    model->setStatus(QStringLiteral("x"));
    model->clearDownloadCache();
    EXPECT_FALSE(fs::exists(cacheFolder()));
    ASSERT_TRUE(waitFor([&] { return model->status() == QStringLiteral("下载缓存已清理"); }));
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_FALSE(model->notice());

    model->setStatus(QStringLiteral("x"));
    model->clearDownloadCache(); // no folder: the same report, at once
    EXPECT_EQ(model->status(), QStringLiteral("下载缓存已清理"));
}

// A file the system refuses to delete: an immutable one as root (permissions stop nobody
// there), else one in a folder without write permission. Undone by the destructor.
class UndeletableFile {
public:
    // `root` holds the file wherever it is moved to.
    UndeletableFile(const fs::path& file, const fs::path& root) : file_(file), root_(root)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        if (::geteuid() != 0) {
            fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            folder_ = file.parent_path();
            return;
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~UndeletableFile()
    {
        std::error_code ignored;
        if (!folder_.empty())
            fs::permissions(folder_, fs::perms::owner_all, ignored);
        if (!immutable_)
            return;
        // The file has moved with the folder renamed aside: find it again by its name.
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
            if (entry.path().filename() != file_.filename())
                continue;
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool works() const { return immutable_ || !folder_.empty(); }

private:
    fs::path file_;
    fs::path folder_;
    fs::path root_;
    bool immutable_ = false;
};

TEST_F(GameOperationTest, ACacheThatCannotBeDeletedIsReportedAndNotCalledCleared)
{
    makeModel();
    UndeletableFile stuck(cacheFolder() / "part" / "0123.zip.partial", cacheFolder().parent_path());
    if (!stuck.works())
        GTEST_SKIP() << "this file system cannot make a file undeletable";
    model->setActivity(Activity::paused);
    model->setStatus(QStringLiteral("下载已暂停"));

    model->clearDownloadCache();
    ASSERT_TRUE(waitFor([&] { return model->notice().has_value(); }));
    const QString expected = QString::fromStdString(std::make_error_code(std::errc(
        ::geteuid() == 0 ? EPERM : EACCES)).message());
    EXPECT_EQ(*model->notice(), expected);
    // Nothing else changes: no success text, the activity as it was.
    EXPECT_EQ(model->status(), QStringLiteral("下载已暂停"));
    EXPECT_EQ(model->activity(), Activity::paused);
}

TEST_F(GameOperationTest, ALargeCacheIsDeletedWhileTheWindowKeepsDrawing)
{
    makeModel();
    // Many files: deleting them takes a while, which must not be the main thread's. Not too many:
    // with 20,000 files the wait once ran past its minute on a machine busy with other disk work.
    for (int folder = 0; folder < 20; ++folder) {
        const fs::path part = cacheFolder() / ("part-" + std::to_string(folder));
        fs::create_directories(part);
        for (int file = 0; file < 200; ++file)
            std::ofstream(part / std::to_string(file)) << "x";
    }
    const fs::path parent = cacheFolder().parent_path();
    auto leftovers = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(parent))
            count += entry.path().filename().string().find(".deleting-") != std::string::npos;
        return count;
    };

    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    model->clearDownloadCache();
    // The cache is out of the way of the next download at once; the report waits for the end.
    EXPECT_FALSE(fs::exists(cacheFolder()));
    EXPECT_EQ(ticks, 0);
    ASSERT_EQ(leftovers(), 1);
    QElapsedTimer deleting;
    deleting.start();
    // Generous: on a busy machine even these few files take a while.
    ASSERT_TRUE(waitFor([&] { return model->status() == QStringLiteral("下载缓存已清理"); }))
        << "after " << deleting.elapsed() << " ms: status \"" << model->status().toStdString() << "\", notice \""
        << model->notice().value_or(QString()).toStdString() << "\", " << leftovers() << " folder(s) still being deleted";
    EXPECT_EQ(leftovers(), 0);
    EXPECT_GT(ticks, 0) << "the main thread was blocked for the whole deletion";
}

TEST_F(GameOperationTest, ClearingTheCacheRightAfterASignOutLeavesNoResumeData)
{
    const auto release = publish("1.2.0");
    auto gate = offerHeldHalfway(release);
    makeModel();
    signIn();
    model->performPrimaryAction();
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        return fs::file_size(cached(release, ".zip.partial"), error) >= release.package.bytes.size() / 2 && !error;
    }));

    // The sign-out does not wait for the cancelled download, which still holds its files.
    model->signOutLocally();
    model->clearDownloadCache();
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    ASSERT_TRUE(waitFor([&] { return model->status() == QStringLiteral("下载缓存已清理"); }));
    settle();
    EXPECT_FALSE(fs::exists(cached(release, ".zip.partial")));
    EXPECT_FALSE(fs::exists(cached(release, ".zip.resume")));
    EXPECT_EQ(model->activity(), Activity::idle);
}

TEST_F(GameOperationTest, ChoosingAnInstallLocationTakesOverAGameInstalledThere)
{
    const auto release = installedAndSignedIn();
    model->setActivity(Activity::paused);

    // The dialog was cancelled, or answered while the state no longer allows it.
    const fs::path before = model->gamesDirectory();
    model->chooseInstallLocation(QString());
    EXPECT_EQ(model->gamesDirectory(), before);
    EXPECT_EQ(model->activity(), Activity::paused);
    model->setActivity(Activity::downloading);
    EXPECT_FALSE(model->canChooseInstallLocation());
    model->chooseInstallLocation(QString::fromStdString((work.path() / "elsewhere").string()));
    EXPECT_EQ(model->gamesDirectory(), before);

    // An empty folder: nothing installed there, no game folder made.
    model->setActivity(Activity::paused);
    ASSERT_TRUE(model->canChooseInstallLocation());
    const fs::path empty = work.path() / "empty";
    fs::create_directories(empty);
    model->chooseInstallLocation(QString::fromStdString(empty.string()));
    EXPECT_EQ(model->gamesDirectory(), empty / "CorvaneGames");
    ASSERT_TRUE(waitFor([&] { return model->installedGameKnown(); }));
    EXPECT_FALSE(model->installed().has_value());
    EXPECT_FALSE(fs::exists(empty / "CorvaneGames" / "macOS" / "Ampervale"));
    EXPECT_EQ(model->activity(), Activity::idle);

    // A folder (given as the dialog's file URL) that already holds CorvaneGames with a game.
    const fs::path library = work.path() / "library";
    fs::create_directories(library);
    fs::rename(gamesDirectory(), library / "CorvaneGames");
    model->chooseInstallLocation(QUrl::fromLocalFile(QString::fromStdString(library.string())).toString());
    EXPECT_EQ(model->gamesDirectory(), library / "CorvaneGames");
    ASSERT_TRUE(waitFor([&] { return model->installedGameKnown(); }));
    ASSERT_TRUE(model->installed().has_value());
    EXPECT_EQ(model->installed()->version, "1.2.0");
    QSettings stored(QString::fromStdString(harness.settingsPath().string()), QSettings::IniFormat);
    EXPECT_EQ(stored.allKeys().filter(QStringLiteral("gamesDirectory")).size(), 1);
    EXPECT_EQ(model->installRoot(), library / "CorvaneGames" / "macOS" / "Ampervale");
}

TEST_F(GameOperationTest, OpeningTheGameFolderBeforeAnInstallCreatesThePlatformFolder)
{
    makeModel();
    fs::remove_all(gamesDirectory()); // the start-up recovery may have made the lock's folder
    model->openInstallFolder();
    EXPECT_TRUE(fs::is_directory(gamesDirectory() / "macOS"));
    EXPECT_FALSE(fs::exists(gameFolder()));
    EXPECT_FALSE(model->notice().has_value());
    EXPECT_EQ(revealed->folders, std::vector<fs::path>{gamesDirectory() / "macOS"});

    // With nothing on the desktop to open it, the status line says where the folder is.
    const QString before = model->status();
    revealed->shows = false;
    model->openInstallFolder();
    EXPECT_EQ(model->status(), QStringLiteral("无法打开游戏目录：") + QString::fromStdString((gamesDirectory() / "macOS").string()));
    EXPECT_NE(model->status(), before);
    revealed->shows = true;

    // A file where the folder should be: the system's description in the alert.
    fs::remove_all(gamesDirectory());
    fs::create_directories(gamesDirectory().parent_path());
    std::ofstream(gamesDirectory()) << "not a folder";
    model->openInstallFolder();
    ASSERT_TRUE(model->notice().has_value());
    EXPECT_FALSE(model->notice()->isEmpty());
}

} // namespace
} // namespace GameOperationTesting
