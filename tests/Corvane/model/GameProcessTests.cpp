// The Linux process layer against real processes: the stand-in game records how it was
// started, the layer finds and watches it.
#include "Eventually.h"
#include "TestFiles.h"
#include "platform/GameProcess.h"

#include <FakeGamePath.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace Corvane;
namespace fs = std::filesystem;
using TestSupport::readFile;

namespace {

// Reuses an existing application object if there is one, otherwise makes one once. The statics
// keep argc and argv alive as long as the QCoreApplication, which keeps referring to them.
QCoreApplication* application()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "GameProcessTests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return QCoreApplication::instance();
}

// Runs the event loop until `done` holds or the time is up.
template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = TestSupport::generousWait)
{
    // Checks the predicate before the time limit, so a condition that turns true on the last turn
    // still counts. Each turn handles events for up to 20 ms, then sleeps 10 ms.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A bundle "<dir>/Game.app" whose MacOS folder holds a copy of the stand-in game.
struct FakeBundle {
    QTemporaryDir dir;
    fs::path bundle;
    fs::path executable;

    // An empty identifier leaves CFBundleIdentifier out of Info.plist; the identifier tests rely
    // on this. The dir member is declared first, so the folder exists before the bundle paths are
    // built in it.
    explicit FakeBundle(const std::string& identifier = "cn.example.ampervale")
    {
        bundle = fs::path(dir.path().toStdString()) / "Game.app";
        fs::create_directories(bundle / "Contents" / "MacOS");
        executable = bundle / "Contents" / "MacOS" / "FakeGame";
        fs::copy_file(CORVANE_FAKEGAME_PATH, executable);
        std::ofstream plist(bundle / "Contents" / "Info.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                 "<plist version=\"1.0\"><dict>"
                 "<key>CFBundleExecutable</key><string>Ampervale</string>";
        if (!identifier.empty())
            plist << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>";
        plist << "<key>CFBundlePackageType</key><string>APPL</string></dict></plist>\n";
    }

    // Names a file the fake game writes next to its own executable, for example
    // ".../Contents/MacOS/FakeGame.info" for ".info".
    fs::path record(const char* extension) const
    {
        return executable.string() + extension;
    }
    bool started() const { return fs::exists(record(".info")); }
    // The tests expect the game to exit once this file appears.
    void quit() const { std::ofstream(record(".quit")) << "bye"; }

    // Splits the recorded environment at each NUL byte, for example "A=1\0B=2\0" gives {"A=1",
    // "B=2"}. An empty file gives no entries.
    std::vector<std::string> environment() const
    {
        const std::string block = readFile(record(".env"));
        std::vector<std::string> entries;
        std::size_t start = 0;
        while (start < block.size()) {
            const auto end = block.find('\0', start);
            entries.push_back(block.substr(start, end - start));
            start = end + 1;
        }
        return entries;
    }
    // Returns the text after "key=" on the first line that starts with it, for example "4242" from
    // "pid=4242" for "pid". Returns an empty string when no line matches.
    std::string info(const std::string& key) const
    {
        std::istringstream lines(readFile(record(".info")));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        return {};
    }
};

class GameProcessTest : public ::testing::Test {
protected:
    // waitFor turns the event loop, which needs an application object before any test body runs.
    void SetUp() override { application(); }
};

TEST_F(GameProcessTest, StartsTheGameInItsOwnSessionWithTheLaunchVariableInItsEnvironmentOnly)
{
    FakeBundle game;
    // A stale value in the launcher's environment must be replaced, not duplicated.
    ASSERT_EQ(::setenv("TOLV_APP_DATA", "stale", 1), 0);
    SystemGameProcess processes;
    // The stale value set just before must not show up as a second entry in the child's
    // environment.
    auto handle = processes.open(game.bundle, game.executable, {{"TOLV_APP_DATA", "eyJBIjoi5r6c5bedIn0="}});
    ::unsetenv("TOLV_APP_DATA");
    ASSERT_TRUE(handle);
    ASSERT_TRUE(waitFor([&] { return game.started(); }));

    const auto environment = game.environment();
    int launchEntries = 0;
    for (const auto& entry : environment) {
        if (entry.rfind("TOLV_APP_DATA=", 0) == 0) {
            ++launchEntries;
            EXPECT_EQ(entry, "TOLV_APP_DATA=eyJBIjoi5r6c5bedIn0=");
        }
    }
    EXPECT_EQ(launchEntries, 1);
    // The rest of the launcher's environment is passed on.
    const std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "");
    EXPECT_NE(std::find(environment.begin(), environment.end(), path), environment.end());
    EXPECT_EQ(std::getenv("TOLV_APP_DATA"), nullptr);

    // The recorded sid equals the pid only when the child leads its own session. argc of 1 means
    // it was started with no arguments beyond its name.
    EXPECT_EQ(game.info("pid"), std::to_string(handle->pid()));
    EXPECT_EQ(game.info("sid"), std::to_string(handle->pid())) << "not in a session of its own";
    EXPECT_EQ(game.info("argc"), "1");
    ASSERT_TRUE(handle->bundleLocation());
    // Compared with the canonical path, because the temporary folder's path may run through
    // symbolic links.
    EXPECT_EQ(*handle->bundleLocation(), fs::canonical(game.bundle));
    EXPECT_EQ(handle->bundleIdentifier(), std::optional<std::string>("cn.example.ampervale"));
    EXPECT_FALSE(handle->isTerminated());

    int ended = 0;
    QObject::connect(handle.get(), &GameApplication::terminated, [&] { ++ended; });
    game.quit();
    ASSERT_TRUE(waitFor([&] { return ended > 0; }));
    // Extra event passes give a second terminated signal a chance to arrive, so the count of 1
    // shows it was emitted just once.
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(handle->isTerminated());
    // The launcher reaped its child: no zombie is left behind.
    EXPECT_EQ(::waitpid(handle->pid(), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(GameProcessTest, AChildWhoseHandleIsDroppedIsStillReaped)
{
    FakeBundle game;
    SystemGameProcess processes;
    auto handle = processes.open(game.bundle, game.executable, {});
    ASSERT_TRUE(handle);
    ASSERT_TRUE(waitFor([&] { return game.started(); }));
    const pid_t pid = handle->pid();
    // The handle is destroyed while the child still runs, so reaping must not depend on the handle
    // living.
    handle.reset(); // as a refused launch does
    game.quit();
    // Reaped: the process entry goes away instead of staying a zombie.
    const fs::path entry = "/proc/" + std::to_string(pid);
    // A zombie keeps its /proc entry, so the entry vanishing shows the child was reaped.
    EXPECT_TRUE(waitFor([&] { return !fs::exists(entry); }));
}

TEST_F(GameProcessTest, FindsAndWatchesAGameThatAlreadyRuns)
{
    FakeBundle game;
    SystemGameProcess processes;
    auto started = processes.open(game.bundle, game.executable, {});
    ASSERT_TRUE(waitFor([&] { return game.started(); }));

    // The child is found by pid. Its bundle and executable must come back in canonical form, and
    // its identifier read from its Info.plist.
    const auto running = processes.runningApplications();
    const auto found = std::find_if(running.begin(), running.end(),
        [&](const RunningApplicationInfo& info) { return info.pid == started->pid(); });
    ASSERT_NE(found, running.end());
    EXPECT_EQ(found->bundle, std::optional<fs::path>(fs::canonical(game.bundle)));
    EXPECT_EQ(found->executable, fs::canonical(game.executable));
    EXPECT_EQ(found->bundleIdentifier, std::optional<std::string>("cn.example.ampervale"));
    // Processes outside any bundle are not listed: this test program is one.
    for (const auto& info : running)
        EXPECT_NE(info.pid, ::getpid());

    // A second handle watching the same process. Both it and the launching handle must see the
    // SIGTERM ending.
    auto attached = processes.attach(*found);
    ASSERT_TRUE(attached);
    EXPECT_FALSE(attached->isTerminated());
    int ended = 0;
    QObject::connect(attached.get(), &GameApplication::terminated, [&] { ++ended; });
    ::kill(started->pid(), SIGTERM);
    ASSERT_TRUE(waitFor([&] { return ended > 0 && started->isTerminated(); }));
    EXPECT_TRUE(attached->isTerminated());

    // A process that is gone cannot be attached.
    EXPECT_EQ(processes.attach(*found), nullptr);
}

TEST_F(GameProcessTest, AttachRefusesAReusedProcessId)
{
    FakeBundle game;
    SystemGameProcess processes;
    auto started = processes.open(game.bundle, game.executable, {});
    ASSERT_TRUE(waitFor([&] { return game.started(); }));
    // Same pid as the running child but a different executable and bundle, so attach must not take
    // it for that process.
    RunningApplicationInfo other{started->pid(), "/somewhere/Else.app/Contents/MacOS/Else",
        fs::path("/somewhere/Else.app"), std::nullopt};
    EXPECT_EQ(processes.attach(other), nullptr);
    // The child is stopped and waited for, so it does not outlive the test's temporary folder.
    game.quit();
    ASSERT_TRUE(waitFor([&] { return started->isTerminated(); }));
}

TEST_F(GameProcessTest, AMacExecutableFailsWithTheSystemsError)
{
    FakeBundle game;
    // Eight fixed bytes are written to a file marked executable, which the system refuses to run
    // with ENOEXEC. The second case names a file that does not exist and expects ENOENT.
    const fs::path macho = game.bundle / "Contents" / "MacOS" / "Ampervale";
    {
        std::ofstream file(macho, std::ios::binary);
        const unsigned char header[] = {0xCF, 0xFA, 0xED, 0xFE, 0x07, 0x00, 0x00, 0x01};
        file.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    fs::permissions(macho, fs::perms::owner_all, fs::perm_options::add);
    SystemGameProcess processes;

    struct Case {
        fs::path executable;
        int error;
    };
    // If open returns instead of throwing, ADD_FAILURE marks the case failed. The error code must
    // be the system's errno, and what() must be exactly strerror's text, with nothing added.
    for (const Case& c : {Case{macho, ENOEXEC}, Case{game.bundle / "Contents" / "MacOS" / "Missing", ENOENT}}) {
        try {
            processes.open(game.bundle, c.executable, {{"TOLV_APP_DATA", "x"}});
            ADD_FAILURE() << "started " << c.executable;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.error) << c.executable;
            EXPECT_STREQ(error.what(), std::strerror(c.error));
        }
    }
}

TEST(GameProcessBundles, BundleOfAnExecutable)
{
    struct Case {
        const char* executable;
        std::optional<fs::path> bundle;
    };
    // The innermost ".app" above "Contents" wins: Helper.app rather than Outer.app. Files outside
    // MacOS, such as Resources/tool, still belong to their bundle. A path with no ".app" above
    // "Contents" has none.
    const Case cases[] = {
        {"/games/macOS/Ampervale/Ampervale.app/Contents/MacOS/Ampervale",
            fs::path("/games/macOS/Ampervale/Ampervale.app")},
        {"/a/Outer.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper",
            fs::path("/a/Outer.app/Contents/Frameworks/Helper.app")},
        {"/a/Game.app/Contents/Resources/tool", fs::path("/a/Game.app")},
        {"/usr/bin/bash", std::nullopt},
        {"/Contents/x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemGameProcess::bundleOf(c.executable), c.bundle) << c.executable;
}

TEST(GameProcessBundles, IdentifierIsReadFromInfoPlist)
{
    FakeBundle declared("cn.example.game");
    FakeBundle undeclared("");
    EXPECT_EQ(SystemGameProcess::bundleIdentifierOf(declared.bundle), std::optional<std::string>("cn.example.game"));
    EXPECT_EQ(SystemGameProcess::bundleIdentifierOf(undeclared.bundle), std::nullopt);
    // A folder without Info.plist and a file that is not a plist both give no identifier, as does
    // a plist with no identifier key.
    EXPECT_EQ(SystemGameProcess::bundleIdentifierOf(declared.bundle / "nothing"), std::nullopt);
    std::ofstream(undeclared.bundle / "Contents" / "Info.plist") << "not a plist";
    EXPECT_EQ(SystemGameProcess::bundleIdentifierOf(undeclared.bundle), std::nullopt);
}

} // namespace
