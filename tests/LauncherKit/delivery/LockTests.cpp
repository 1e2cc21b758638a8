/*
 * Tests InstallationLock, which takes a shared or an exclusive lock on a file in a game folder,
 * creating folders that are missing, and throws LauncherError with a user-facing message when it
 * cannot. lockFailure turns one attempt into its message, or an empty string when the lock was
 * taken, and lets the lock go again before returning. The tests go from the table of which holders
 * can coexist, through release and the lock file's mode, to exclusion across a forked process and
 * the refusal of symbolic links, both as the lock file and above the folder.
 */
#include <LauncherKit/InstallationLock.h>
#include <LauncherKit/LauncherError.h>

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

// Expected text of the error raised when another holder has the lock; the tests compare it
// exactly, so it must match the library's message character for character.
const std::string busy = "另一个启动器正在处理此游戏目录，请稍后重试。";

// The lock lives only inside the try block, so a successful attempt is released before the empty
// string is returned and never blocks the next check.
std::string lockFailure(const fs::path& folder, bool shared)
{
    try {
        InstallationLock lock(folder, shared);
        return "";
    } catch (const LauncherError& error) {
        return error.message;
    }
}

} // namespace

TEST(InstallationLock, ExclusiveExcludesEveryOtherHolderAndSharedLocksCoexist)
{
    TestSupport::TemporaryFolder temp;
    const fs::path folder = temp.path() / "games" / "macOS";

    struct Case {
        bool firstShared;
        bool secondShared;
        bool secondSucceeds;
    };
    // Of the four pairings only shared after shared succeeds; an exclusive lock on either side
    // makes the second attempt fail.
    for (const Case& c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
                          Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.firstShared << "/" << c.secondShared);
        // The first lock is destroyed at the end of each iteration, so every case starts with the
        // folder unlocked.
        InstallationLock first(folder, c.firstShared);
        EXPECT_EQ(lockFailure(folder, c.secondShared), c.secondSucceeds ? "" : busy);
    }
    // Every lock above was released on its way out, so an exclusive lock is free again.
    EXPECT_EQ(lockFailure(folder, false), "");
}

TEST(InstallationLock, ReleaseFreesTheLockAndTheFileStaysWithOwnerOnlyMode)
{
    TestSupport::TemporaryFolder temp;
    const fs::path folder = temp.path() / "a" / "b";
    InstallationLock lock(folder, false);
    EXPECT_EQ(lockFailure(folder, true), busy);
    lock.release();
    lock.release(); // harmless
    EXPECT_EQ(lockFailure(folder, false), "");

    struct stat info {};
    ASSERT_EQ(::stat((folder / InstallationLock::fileName).c_str(), &info), 0);
    // The lock file stays on disk after release, and only its permission bits are compared, which
    // must be 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(InstallationLock, ExcludesAnotherProcess)
{
    TestSupport::TemporaryFolder temp;
    const fs::path folder = temp.path() / "macOS";
    InstallationLock lock(folder, false);

    auto childResult = [&](bool shared) {
        // The child tries the lock while the parent holds it and ends with _exit, so no test
        // teardown or inherited buffers run in the child; 0 means it got the lock, 3 the busy
        // message, 4 another LauncherError, 5 any other exception, and -1 an abnormal end.
        pid_t child = fork();
        if (child == 0) {
            try {
                InstallationLock other(folder, shared);
                _exit(0);
            } catch (const LauncherError& error) {
                _exit(error.message == busy ? 3 : 4);
            } catch (...) {
                _exit(5);
            }
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The parent's exclusive lock keeps both an exclusive and a shared attempt in another process
    // out.
    EXPECT_EQ(childResult(false), 3);
    EXPECT_EQ(childResult(true), 3);
    lock.release();
    EXPECT_EQ(childResult(false), 0);
}

TEST(InstallationLock, LockFileThatIsALinkIsNotFollowed)
{
    TestSupport::TemporaryFolder temp;
    const fs::path folder = temp.path() / "macOS";
    fs::create_directories(folder);
    const fs::path victim = temp.path() / "victim";
    std::ofstream(victim) << "keep";
    // The lock file's name is taken by a link to a file outside the folder; the lock must fail
    // with its own message, and the target must still hold its text.
    fs::create_symlink(victim, folder / InstallationLock::fileName);

    EXPECT_EQ(lockFailure(folder, false), "无法锁定游戏安装目录。");
    std::ifstream in(victim);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep");
}

TEST(InstallationLock, FolderBelowALinkIsRefused)
{
    TestSupport::TemporaryFolder temp;
    fs::create_directories(temp.path() / "real");
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "link");
    // A path that runs through a directory link is refused before anything is created, so no macOS
    // folder appears under the link's target.
    EXPECT_EQ(lockFailure(temp.path() / "link" / "macOS", false), "安装路径不能包含符号链接。");
    EXPECT_FALSE(fs::exists(temp.path() / "real" / "macOS"));
}
