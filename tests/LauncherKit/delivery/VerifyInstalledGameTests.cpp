// Verification of an installed game against its receipt.
#include "InstallFixture.h"
#include "Unprivileged.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/InstallationLock.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace LauncherKit;
using namespace InstallTesting;

namespace {

class VerifyTest : public InstallTest {
protected:
    InstalledGame installed;

    void SetUp() override
    {
        auto builder = TestSupport::gamePackage({"1.0.0"});
        builder.symlink("Ampervale/Data/current", "grid.dat");
        for (int i = 0; i < 30; ++i)
            builder.file("Ampervale/Assets/a" + std::to_string(100 + i), std::string(1000 + i, char('a' + i % 26)));
        installed = install(builder, "1.0.0");
    }

    std::string verifyFailure()
    {
        try {
            PackageInstaller::verify(game(), {});
            return "";
        } catch (const LauncherError& error) {
            return error.message;
        }
    }

    void rewriteReceipt(const std::function<void(InstalledGame&)>& change)
    {
        auto receipt = installed;
        change(receipt);
        writeFile(game() / ".corvane-install.json", receipt.encode());
    }
};

} // namespace

TEST_F(VerifyTest, ACleanGameVerifiesAndFilesOutsideTheReceiptAreNotLookedAt)
{
    writeFile(game() / "Saves" / "slot.sav", "player data");
    writeFile(game() / "Data" / "added-later.txt", "x");
    std::vector<InstallProgress> reports;
    EXPECT_EQ(PackageInstaller::verify(game(), [&](const InstallProgress& p) { reports.push_back(p); }),
              installed.files.size());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().stage, "校验 " + installed.files.begin()->first); // sent after the first entry
    EXPECT_EQ(reports.back().fraction, 1.0);
    EXPECT_EQ(reports.back().stage, "校验 " + installed.files.rbegin()->first);

    // The folder written with a final "/" is the same folder, locked beside it, not inside it.
    EXPECT_EQ(PackageInstaller::verify(game() / "", {}), installed.files.size());
    EXPECT_FALSE(fs::exists(game() / ".corvane-install.lock"));
}

TEST_F(VerifyTest, ReportsTheFirstDamagedEntryInPathOrder)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string message;
    };
    const std::string damaged = "游戏文件缺失或损坏：";
    const std::string repair = "。请点击重新安装修复。";
    const std::vector<Case> cases = {
        {"one changed byte",
         [&] {
             auto data = readFile(game() / "Data" / "grid.dat");
             data[12345] ^= 1;
             writeFile(game() / "Data" / "grid.dat", data);
         },
         damaged + "Data/grid.dat" + repair},
        {"deleted file", [&] { fs::remove(game() / "Data" / "readme.txt"); }, damaged + "Data/readme.txt" + repair},
        {"two damaged files, the first in path order wins",
         [&] {
             writeFile(game() / "Assets" / "a129", "changed");
             writeFile(game() / "Assets" / "a105", "changed");
         },
         damaged + "Assets/a105" + repair},
        {"unreadable file",
         [&] {
             fs::remove(game() / "Data" / "grid.dat");
             fs::create_directory(game() / "Data" / "grid.dat");
         },
         damaged + "Data/grid.dat" + repair},
        {"link replaced by a file",
         [&] {
             fs::remove(game() / "Data" / "current");
             writeFile(game() / "Data" / "current", std::string(20000, 'g'));
         },
         "游戏链接已损坏：Data/current"},
        {"link pointing elsewhere",
         [&] {
             fs::remove(game() / "Data" / "current");
             fs::create_symlink("readme.txt", game() / "Data" / "current");
         },
         "游戏链接已损坏：Data/current"},
        {"link retargeted out of the game folder",
         [&] {
             writeFile(temp.path() / "outside", std::string(20000, 'g'));
             fs::remove(game() / "Data" / "current");
             fs::create_symlink(temp.path() / "outside", game() / "Data" / "current");
         },
         "游戏文件链接异常，请重新安装。"},
        {"link whose target is gone: the link is intact, the target is missing",
         [&] { fs::remove(game() / "Data" / "grid.dat"); },
         damaged + "Data/grid.dat" + repair},
        {"file replaced by a link out of the game folder",
         [&] {
             writeFile(temp.path() / "outside", std::string(20000, 'g'));
             fs::remove(game() / "Data" / "grid.dat");
             fs::create_symlink(temp.path() / "outside", game() / "Data" / "grid.dat");
         },
         "游戏文件链接异常，请重新安装。"},
        {"folder replaced by a link inside the game folder",
         [&] {
             fs::rename(game() / "Data", game() / "Data2");
             fs::create_directory_symlink("Data2", game() / "Data");
         },
         "安装路径不能包含符号链接。"},
        {"folder replaced by a link loop: the link below it can no longer be read",
         [&] {
             fs::remove_all(game() / "Data");
             fs::create_directory_symlink("Data", game() / "Data");
         },
         "游戏链接已损坏：Data/current"},
        {"receipt with an unsafe path",
         [&] { rewriteReceipt([](InstalledGame& r) { r.files["../escape"] = std::string(64, '0'); }); },
         "安装记录中存在无效路径。"},
        {"receipt with an invalid version", [&] { rewriteReceipt([](InstalledGame& r) { r.version = "1"; }); },
         "未找到安装记录，请重新安装。"},
        {"receipt without files", [&] { rewriteReceipt([](InstalledGame& r) { r.files.clear(); }); },
         "未找到安装记录，请重新安装。"},
        {"receipt that is no JSON", [&] { writeFile(game() / ".corvane-install.json", "{"); },
         "未找到安装记录，请重新安装。"},
        {"no receipt", [&] { fs::remove(game() / ".corvane-install.json"); }, "未找到安装记录，请重新安装。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base());
        SetUp();
        c.damage();
        const auto before = snapshot(base());
        EXPECT_EQ(verifyFailure(), c.message);
        EXPECT_EQ(snapshot(base()), before);
        EXPECT_NO_THROW(InstallationLock(platformFolder(), false)); // released on the way out
    }
}

TEST_F(VerifyTest, FilesInAFolderThatCannotBeOpenedAreMissingFiles)
{
    EXPECT_TRUE(TestSupport::runUnprivileged(temp.path(), [&] {
        fs::permissions(game() / "Assets", fs::perms::none);
        const auto message = verifyFailure();
        fs::permissions(game() / "Assets", fs::perms(0755));
        EXPECT_EQ(message, "游戏文件缺失或损坏：Assets/a100。请点击重新安装修复。");
    }));
}

TEST_F(VerifyTest, ACancelledVerificationEndsAsACancellation)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PackageInstaller::verify(game(), {}, stop.get_token()), OperationCancelled);

    // Stopped while files are being hashed: still a cancellation, never a damaged-file message.
    std::stop_source later;
    int reports = 0;
    EXPECT_THROW(PackageInstaller::verify(game(),
                                          [&](const InstallProgress&) {
                                              if (++reports == 1)
                                                  later.request_stop();
                                          },
                                          later.get_token()),
                 OperationCancelled);
    EXPECT_NO_THROW(InstallationLock(platformFolder(), false));
}

namespace {

// Bytes this process has read through read() so far.
long long bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string field;
    long long value = 0;
    while (io >> field >> value)
        if (field == "rchar:")
            return value;
    return -1;
}

} // namespace

TEST_F(VerifyTest, TheFirstFailureStopsTheHashingOfLaterFiles)
{
    // A damaged small file first in path order, then large files that the other workers have
    // already begun: once the small file fails, none of them is read to its end.
    writeFile(game() / "A0small", "changed");
    for (const char* name : {"A1big", "A2big", "A3big"})
        fs::resize_file((writeFile(game() / name, ""), game() / name), 2ULL << 30); // sparse
    rewriteReceipt([](InstalledGame& r) {
        r.files["A0small"] = TestSupport::sha256Hex("original");
        for (const char* name : {"A1big", "A2big", "A3big"})
            r.files[name] = std::string(64, '0');
    });
    const long long before = bytesRead();
    EXPECT_EQ(verifyFailure(), "游戏文件缺失或损坏：A0small。请点击重新安装修复。");
    EXPECT_LT(bytesRead() - before, 1LL << 30);
}

TEST_F(VerifyTest, SharesTheLockWithVerificationsButNotWithAnInstall)
{
    {
        InstallationLock shared(platformFolder(), true);
        EXPECT_EQ(verifyFailure(), "");
    }
    InstallationLock exclusive(platformFolder(), false);
    EXPECT_EQ(verifyFailure(), "另一个启动器正在处理此游戏目录，请稍后重试。");
}

TEST_F(InstallTest, AVerificationStoppedWhileAFileIsHashedIsACancellation)
{
    auto builder = TestSupport::gamePackage({"1.0.0"});
    builder.file("Ampervale/Aaa/big.bin", std::string(96 << 20, 'b')); // examined first
    install(builder, "1.0.0");
    // The stop lands before, during or (on a busy machine) after the hashing of the big file:
    // whenever it is honoured the result is a cancellation, never a damaged-file message.
    int cancelled = 0;
    for (int delayMs : {0, 2, 5, 10, 20, 40}) {
        std::stop_source stop;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            stop.request_stop();
        });
        try {
            PackageInstaller::verify(game(), {}, stop.get_token());
        } catch (const OperationCancelled&) {
            ++cancelled;
        } catch (const LauncherError& error) {
            ADD_FAILURE() << delayMs << " ms: " << error.message;
        }
    }
    EXPECT_GT(cancelled, 0);
}

namespace {

// Runs `body` in a forked child process (no thread runs in the test process at that point),
// so its open-file limit and the descriptors it takes never reach the other tests; the parent
// keeps and removes the test's folders. The child reports what went wrong on stderr and exits
// 0 when all was as expected.
void expectInChild(const std::function<std::string()>& body)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            const std::string problem = body();
            std::fprintf(stderr, "%s", problem.c_str());
            std::exit(problem.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

void limitOpenFiles(rlim_t soft)
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &files);
}

// What a verification ended with: "" when it passed, else the message or the system's reason.
std::string verificationResult(const fs::path& game)
{
    try {
        PackageInstaller::verify(game, {});
        return "";
    } catch (const LauncherError& error) {
        return error.message;
    } catch (const fs::filesystem_error& error) {
        return "system: " + error.code().message();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

} // namespace

TEST_F(InstallTest, AVerificationHoldsAFewDescriptorsWhateverTheShapeOfTheGame)
{
    // Many folders side by side, and one chain of folders nested deeply: far more folders than
    // the open-file limit the verification runs under.
    auto builder = TestSupport::gamePackage({"1.0.0"});
    for (int i = 0; i < 300; ++i)
        builder.file("Ampervale/Wide/f" + std::to_string(i) + "/data", "wide " + std::to_string(i));
    std::string deep = "Ampervale/Deep";
    for (int level = 0; level < 150; ++level) {
        deep += "/d";
        builder.file(deep + "/data", "deep " + std::to_string(level));
    }
    install(builder, "1.0.0");
    expectInChild([&] {
        limitOpenFiles(64);
        const auto result = verificationResult(game());
        return result.empty() ? std::string() : "verification under 64 open files failed: " + result;
    });
}

TEST_F(InstallTest, RunningOutOfDescriptorsIsTheSystemsErrorNeverAMissingFile)
{
    auto builder = TestSupport::gamePackage({"1.0.0"});
    for (int i = 0; i < 40; ++i)
        builder.file("Ampervale/Data/f" + std::to_string(i % 8) + "/a" + std::to_string(i), "data");
    builder.symlink("Ampervale/Data/current", "f0/a0");
    install(builder, "1.0.0");
    expectInChild([&] {
        limitOpenFiles(128);
        // Every descriptor the limit allows is taken; then they are given back one at a time,
        // so the verification runs out at each of its steps in turn.
        std::vector<int> taken;
        for (int fd; (fd = ::dup(2)) >= 0;)
            taken.push_back(fd);
        if (errno != EMFILE)
            return std::string("could not reach the limit");
        std::string problems;
        bool ranOut = false, passed = false;
        while (!taken.empty() && !passed) {
            ::close(taken.back());
            taken.pop_back();
            const auto result = verificationResult(game());
            passed = result.empty();
            if (result == "system: " + std::error_code(EMFILE, std::generic_category()).message())
                ranOut = true;
            else if (!passed && result != "无法锁定游戏安装目录。")
                problems += "with " + std::to_string(128 - taken.size()) + " free descriptors: " + result + "\n";
        }
        if (!ranOut)
            problems += "never ran out of descriptors\n";
        if (!passed)
            problems += "never passed\n";
        return problems;
    });
}
