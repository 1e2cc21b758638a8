// Read-only folders (mode 555, as mods unpacked from some archives come) in the player's
// protected folders and elsewhere in the game: an update carries the player's folders over with
// their contents and modes, and the old copies end up removed. Permission bits stop nobody as
// root, so the installs run as an unprivileged user.
#include "../../../LauncherKit/src/delivery/InstallFileSystem.h"

#include "CaseNames.h"
#include "InstallFixture.h"
#include "Unprivileged.h"

#include <LauncherKit/InstalledGame.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace LauncherKit;
using namespace InstallTesting;

namespace {

// `snapshot` with every folder's mode as well, the folder itself as "".
std::map<std::string, std::string> withFolderModes(const fs::path& folder)
{
    auto tree = snapshot(folder);
    tree[""] = "dir";
    for (auto& [path, value] : tree) {
        if (value == "dir")
            value += " " + std::to_string(static_cast<unsigned>(fs::status(folder / path).permissions()) & 07777);
    }
    return tree;
}

std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> result;
    for (const auto& item : fs::directory_iterator(folder))
        result.insert(item.path().filename().string());
    return result;
}

// Gives the owner back every folder below `root`, so that the temporary folder can go.
void reopen(const fs::path& root)
{
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

// Everything below `folder` as its owner finds it: each item's type and mode, a file's content
// too. A folder or file closed to its owner is opened for the reading and closed again.
std::map<std::string, std::string> described(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    std::function<void(const fs::path&, const std::string&)> visit = [&](const fs::path& item,
                                                                         const std::string& relative) {
        struct stat info {};
        if (::lstat(item.c_str(), &info) != 0) {
            tree[relative] = "unreadable";
            return;
        }
        const mode_t mode = info.st_mode & 07777;
        const std::string bits = std::to_string(mode >> 6) + std::to_string((mode >> 3) & 7) + std::to_string(mode & 7);
        switch (info.st_mode & S_IFMT) {
        case S_IFDIR:
            tree[relative] = "folder " + bits;
            ::chmod(item.c_str(), mode | S_IRWXU);
            for (const auto& entry : fs::directory_iterator(item))
                visit(entry.path(), (relative.empty() ? "" : relative + "/") + entry.path().filename().string());
            ::chmod(item.c_str(), mode);
            break;
        case S_IFREG:
            ::chmod(item.c_str(), mode | S_IRUSR);
            tree[relative] = "file " + bits + " " + readFile(item);
            ::chmod(item.c_str(), mode);
            break;
        case S_IFLNK:
            tree[relative] = "link " + fs::read_symlink(item).string();
            break;
        case S_IFIFO:
            tree[relative] = "pipe " + bits;
            break;
        case S_IFSOCK:
            tree[relative] = "socket";
            break;
        default:
            tree[relative] = "other";
        }
    };
    visit(folder, "");
    return tree;
}

// A socket file at `path`, left behind by a program that listened on it.
void leaveSocket(const fs::path& path)
{
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.string().size());
    EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(listener);
}

struct FlushCase {
    const char* name;
    std::uint64_t othersUnwritten; // what the kernel is said to hold unwritten
};

void PrintTo(const FlushCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReadOnlyFolders : public InstallTest {
protected:
    void TearDown() override
    {
        reopen(temp.path());
        InstallTest::TearDown();
    }

    // An update in a child process, killed once it has opened `item` of the player's.
    TestSupport::ChildEnding updateKilledWhileOpen(const fs::path& item, const std::string& version)
    {
        return TestSupport::runInChild([&] {
            InstallFileSystem::setOpeningProbe([&](const fs::path& opened, InstallFileSystem::OpeningStep step) {
                if (opened == item && step == InstallFileSystem::OpeningStep::opened)
                    ::raise(SIGKILL);
            });
            installVersion(version);
        });
    }

    // "" when the update succeeds, else what it failed with.
    std::string update(const std::string& version)
    {
        try {
            installVersion(version);
            return "";
        } catch (const LauncherError& error) {
            return error.message;
        } catch (const std::exception& error) {
            return error.what();
        }
    }
};

TEST_F(ReadOnlyFolders, UpdatesCarryThePlayersReadOnlyFoldersAndSweepTheOldCopies)
{
    const auto updates = [&] {
        installVersion("1.0.0");
        writeFile(game() / "Mods" / "readme.txt", "mods");
        writeFile(game() / "Mods" / "Pack" / "mod.lua", "return 1\n");
        writeFile(game() / "Mods" / "Pack" / "Textures" / "grid.png", "png");
        fs::create_directories(game() / "Mods" / "Empty");
        writeFile(game() / "Saves" / "slot1.sav", "save");
        writeFile(game() / "AmpervaleData" / "Saves" / "auto.sav", "auto");
        fs::permissions(game() / "Mods" / "Pack" / "mod.lua", fs::perms(0444));
        for (const char* folder : {"Mods/Pack/Textures", "Mods/Pack", "Mods/Empty", "Mods", "Saves"})
            fs::permissions(game() / folder, fs::perms(0555));
        fs::permissions(game() / "AmpervaleData" / "Saves", fs::perms(0500));
        // A folder of the game's own, outside the protected ones, made read-only by the player.
        fs::permissions(game() / "Data", fs::perms(0555));
        const auto mods = withFolderModes(game() / "Mods");
        const auto saves = withFolderModes(game() / "Saves");
        const auto dataSaves = withFolderModes(game() / "AmpervaleData" / "Saves");
        ASSERT_FALSE(::access((game() / "Mods").c_str(), W_OK) == 0) << "the folders must stop this user";

        EXPECT_EQ(update("1.1.0"), "");
        EXPECT_EQ(PackageInstaller::receipt(game())->version, "1.1.0");
        EXPECT_EQ(withFolderModes(game() / "Mods"), mods);
        EXPECT_EQ(withFolderModes(game() / "Saves"), saves);
        EXPECT_EQ(withFolderModes(game() / "AmpervaleData" / "Saves"), dataSaves);

        // The next update removes that previous copy, read-only folders and all.
        EXPECT_EQ(update("1.2.0"), "");
        EXPECT_EQ(PackageInstaller::receipt(game())->version, "1.2.0");
        EXPECT_EQ(PackageInstaller::receipt(previous())->version, "1.1.0");
        EXPECT_EQ(withFolderModes(game() / "Mods"), mods);
        const std::set<std::string> settled = {".corvane-install.lock", "Ampervale", "Ampervale.previous"};
        EXPECT_EQ(names(platformFolder()), settled);

        // What a killed install left, read-only folders inside, goes with the next one.
        const fs::path trash = platformFolder() / ".corvane-trash-8A0B4D6E-1F2A-4C3B-8D9E-0A1B2C3D4E5F";
        const fs::path staging = platformFolder() / ".install-0F6B2C1E-4D3A-4B8C-9E7F-123456789ABC";
        writeFile(trash / "Data" / "Locked" / "x", "trash");
        writeFile(staging / "Ampervale" / "Mods" / "Pack" / "y", "half copied");
        for (const fs::path& folder : {trash / "Data" / "Locked", trash / "Data", trash, staging / "Ampervale" / "Mods" / "Pack",
                                       staging / "Ampervale" / "Mods"})
            fs::permissions(folder, fs::perms(0555));
        EXPECT_EQ(update("1.3.0"), "");
        EXPECT_EQ(names(platformFolder()), settled);
        EXPECT_EQ(withFolderModes(game() / "Mods"), mods);
    };
    EXPECT_TRUE(TestSupport::runUnprivileged(temp.path(), updates));
}

// An update that fails after the player's folders were copied leaves no staging folder behind.
TEST_F(ReadOnlyFolders, AFailedUpdateRemovesItsCopyOfTheReadOnlyFolders)
{
    const auto failedUpdate = [&] {
        installVersion("1.0.0");
        writeFile(game() / "Mods" / "Pack" / "mod.lua", "return 1\n");
        fs::permissions(game() / "Mods" / "Pack", fs::perms(0555));
        fs::permissions(game() / "Mods", fs::perms(0555));
        const auto before = snapshot(platformFolder());
        // A previous copy that the launcher did not write stops the update at its swap.
        writeFile(previous() / "foreign.txt", "not ours");

        EXPECT_EQ(update("1.1.0"), "恢复目录包含未知文件，已保留现有安装。");
        fs::remove_all(previous());
        EXPECT_EQ(snapshot(platformFolder()), before);
    };
    EXPECT_TRUE(TestSupport::runUnprivileged(temp.path(), failedUpdate));
}

class ShutFolders : public ReadOnlyFolders, public testing::WithParamInterface<FlushCase> {};

// What the player leaves in the game's protected folders: a pipe, a socket, folders shut to
// their owner in three ways, nested, and a file only its owner may write.
void leaveShutItems(const fs::path& game)
{
    const fs::path mods = game / "Mods";
    writeFile(mods / "readme.txt", "mods");
    writeFile(mods / "WriteOnly" / "a.lua", "a");
    writeFile(mods / "SearchOnly" / "b.lua", "b");
    writeFile(mods / "Closed" / "Inner" / "c.lua", "c");
    writeFile(mods / "Closed" / "Inner" / "Deeper" / "d.lua", "d");
    writeFile(mods / "Closed" / "notes.txt", "only written");
    ASSERT_EQ(::mkfifo((mods / "control.pipe").c_str(), 0620), 0);
    fs::create_directories(game / "Saves");
    ASSERT_EQ(::mkfifo((game / "Saves" / "sync.pipe").c_str(), 0600), 0);
    leaveSocket(mods / "server.sock");
    fs::permissions(mods / "Closed" / "notes.txt", fs::perms(0200));
    for (const auto& [folder, mode] : std::vector<std::pair<const char*, unsigned>>{
             {"WriteOnly", 0300}, {"SearchOnly", 0100}, {"Closed/Inner/Deeper", 0300}, {"Closed/Inner", 0}, {"Closed", 0}})
        fs::permissions(mods / folder, fs::perms(mode));
    ASSERT_EQ(::opendir((mods / "Closed").c_str()), nullptr) << "the folders must stop this user";
}

} // namespace

// Pipes, sockets and folders that the player closed to themselves in the protected folders: an
// update keeps the pipes, leaves the sockets out, copies every folder with its contents and gives
// each its mode back, whether it flushes the copies at once or one by one.
TEST_P(ShutFolders, UpdatesCarryPipesAndShutFoldersAndLeaveSocketsOut)
{
    const std::uint64_t othersUnwritten = GetParam().othersUnwritten;
    const auto updates = [&] {
        InstallFileSystem::setFlushes({{}, {}, [othersUnwritten] { return othersUnwritten; }});
        installVersion("1.0.0");
        const fs::path mods = game() / "Mods";
        leaveShutItems(game());
        if (HasFatalFailure())
            return;
        const auto before = described(mods);
        const auto savesBefore = described(game() / "Saves");
        auto expected = before;
        expected.erase("server.sock");

        EXPECT_EQ(update("1.1.0"), "");
        EXPECT_EQ(PackageInstaller::receipt(game())->version, "1.1.0");
        EXPECT_EQ(described(mods), expected);
        EXPECT_EQ(described(game() / "Saves"), savesBefore);
        // The old folders were opened only while they were read.
        EXPECT_EQ(described(previous() / "Mods"), before);

        // The next update copies the copies and removes the old ones.
        EXPECT_EQ(update("1.2.0"), "");
        EXPECT_EQ(described(mods), expected);
        EXPECT_EQ(described(previous() / "Mods"), expected);
        const std::set<std::string> settled = {".corvane-install.lock", "Ampervale", "Ampervale.previous"};
        EXPECT_EQ(names(platformFolder()), settled);
    };
    EXPECT_TRUE(TestSupport::runUnprivileged(temp.path(), updates));
    InstallFileSystem::setFlushes({});
}

INSTANTIATE_TEST_SUITE_P(Flushed, ShutFolders,
                         testing::Values(FlushCase{"AtOnce", 0}, FlushCase{"OneByOne", std::uint64_t(1) << 40}),
                         [](const testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.name); });

namespace {

struct KillCase {
    const char* name;
    bool startsFirst;                  // the launcher starts, and recovers, before the next update
    InstallFileSystem::OpeningStep at; // the kills come at each step of this kind
    bool copies;                       // of the copies opened for their flush, not of the player's items
};

void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShutItemsOpenedForTheCopy : public ReadOnlyFolders, public testing::WithParamInterface<KillCase> {};

} // namespace

// An update killed at each step of opening the player's shut items for its copy (each one
// listed, opened or given back, and the copies opened for their flush, one kind of step a
// case): after the next start's recovery, or the next update's own, every item has the mode
// the player set, and the update carries those modes over.
TEST_P(ShutItemsOpenedForTheCopy, AKillLeavesEveryModeAsThePlayerSetIt)
{
    const KillCase kill = GetParam();
    const auto kills = [&] {
        // Flushed one by one, so that the copies are opened as well.
        InstallFileSystem::setFlushes({{}, {}, [] { return std::uint64_t(1) << 40; }});
        installVersion("1.0.0");
        leaveShutItems(game());
        if (HasFatalFailure())
            return;
        const fs::path mods = game() / "Mods";
        const std::set<std::string> settled = {".corvane-install.lock", "Ampervale", "Ampervale.previous"};
        // One package for every update: the kills and what follows them are what is tried.
        const fs::path archive = writeArchive(TestSupport::gamePackage({"1.1.0"}));
        const auto updateGame = [&] {
            PackageInstaller::install(archive, releaseFor(archive, "1.1.0"), base(), config, {});
        };
        int killed = 0;
        int leftOpen = 0; // kills after which an item of the player's was not as they set it
        for (int step = 1;; ++step) {
            const auto before = described(mods);
            auto expected = before;
            expected.erase("server.sock");
            const auto ending = TestSupport::runInChild([&] {
                std::atomic<int> reached{0};
                InstallFileSystem::setOpeningProbe([&](const fs::path& item, InstallFileSystem::OpeningStep at) {
                    const bool copy = !item.string().starts_with(game().string() + "/");
                    if (at == kill.at && copy == kill.copies && ++reached == step)
                        ::raise(SIGKILL);
                });
                updateGame();
            });
            ASSERT_NE(ending, TestSupport::ChildEnding::failed) << "the update failed before its step " << step;
            if (ending == TestSupport::ChildEnding::finished) { // it has fewer steps: it ran through
                EXPECT_EQ(described(mods), expected);
                break;
            }
            ++killed;
            if (described(mods) != before)
                ++leftOpen;
            if (kill.startsFirst) {
                PackageInstaller::recover(game());
                EXPECT_EQ(described(mods), before) << "killed at step " << step;
            }
            EXPECT_NO_THROW(updateGame()) << "killed at step " << step;
            EXPECT_EQ(described(mods), expected) << "killed at step " << step;
            EXPECT_EQ(described(previous() / "Mods"), before) << "killed at step " << step;
            EXPECT_EQ(names(platformFolder()), settled) << "killed at step " << step;
        }
        EXPECT_GT(killed, 0) << "no step of this kind was reached";
        if (kill.at == InstallFileSystem::OpeningStep::opened && !kill.copies) {
            EXPECT_GT(leftOpen, 0) << "no kill found an item of the player's open";
        }
    };
    EXPECT_TRUE(TestSupport::runUnprivileged(temp.path(), kills));
    InstallFileSystem::setFlushes({});
}

using Step = InstallFileSystem::OpeningStep;
INSTANTIATE_TEST_SUITE_P(Killed, ShutItemsOpenedForTheCopy,
                         testing::Values(KillCase{"ListedThenTheLauncherStarts", true, Step::listed, false},
                                         KillCase{"ListedThenAnUpdateRuns", false, Step::listed, false},
                                         KillCase{"OpenedThenTheLauncherStarts", true, Step::opened, false},
                                         KillCase{"OpenedThenAnUpdateRuns", false, Step::opened, false},
                                         KillCase{"GivenBackThenTheLauncherStarts", true, Step::givenBack, false},
                                         KillCase{"GivenBackThenAnUpdateRuns", false, Step::givenBack, false},
                                         KillCase{"CopyOpenedThenTheLauncherStarts", true, Step::opened, true},
                                         KillCase{"CopyOpenedThenAnUpdateRuns", false, Step::opened, true},
                                         KillCase{"CopyGivenBackThenTheLauncherStarts", true, Step::givenBack, true},
                                         KillCase{"CopyGivenBackThenAnUpdateRuns", false, Step::givenBack, true}),
                         TestSupport::ByCaseName());

// A player's item that cannot be copied is named in the launcher's words, not the system's.
TEST(CopyPlayersFolder, AnItemThatCannotBeCopiedIsNamedInTheLaunchersWords)
{
    TestSupport::TemporaryFolder temp;
    const fs::path mods = temp.path() / "Mods";
    writeFile(mods / "Pack" / "mod.lua", "return 1");
    // Something is in the way of the copy.
    fs::create_directories(temp.path() / "Copy");
    try {
        InstallFileSystem::OpenedItems opened(temp.path() / "opened.json");
        InstallFileSystem::copyTree(mods, temp.path() / "Copy", opened);
        ADD_FAILURE() << "the copy passed";
    } catch (const LauncherError& error) {
        EXPECT_NE(error.message.find(mods.string()), std::string::npos) << error.message;
        EXPECT_EQ(error.message.find(std::strerror(EEXIST)), std::string::npos) << error.message;
        EXPECT_GE(static_cast<unsigned char>(error.message.front()), 0x80) << error.message;
    }
}
