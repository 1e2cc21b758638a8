// The installer's flushing of what it wrote: every file and folder handed over, descriptors
// given back, failures and cancellation reported, and the choice between one flush of the
// whole file system and one flush per item.
#include "../../../LauncherKit/src/delivery/InstallFileSystem.h"

#include <LauncherKit/Cancellation.h>

#include "InstallFixture.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>

using namespace LauncherKit;
namespace fs = std::filesystem;
using Flush = InstallFileSystem::DurableWrites::Flush;

namespace {

std::size_t openDescriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

constexpr std::uint64_t MiB = 1 << 20;

struct ChoiceCase {
    const char* name;
    std::uint64_t othersUnwritten;
    std::size_t items;
    Flush expected;
};

void PrintTo(const ChoiceCase& choice, std::ostream* out)
{
    *out << choice.name;
}

class FlushChoice : public testing::TestWithParam<ChoiceCase> {};

// Records the flushes in place of making them, for as long as it lives; with `othersUnwritten`,
// that is what the kernel is said to hold unwritten.
class RecordedFlushes {
public:
    explicit RecordedFlushes(std::optional<std::uint64_t> othersUnwritten = std::nullopt)
    {
        InstallFileSystem::Flushes recorders{[this](const fs::path& item) { record(items_, item); },
                                             [this](const fs::path& anyOfThem) { record(fileSystems_, anyOfThem); }};
        if (othersUnwritten)
            recorders.unwritten = [othersUnwritten] { return othersUnwritten; };
        InstallFileSystem::setFlushes(std::move(recorders));
    }
    ~RecordedFlushes() { InstallFileSystem::setFlushes({}); }
    RecordedFlushes(const RecordedFlushes&) = delete;
    RecordedFlushes& operator=(const RecordedFlushes&) = delete;

    std::multiset<fs::path> items() const
    {
        std::lock_guard guard(mutex_);
        return items_;
    }
    std::multiset<fs::path> fileSystems() const
    {
        std::lock_guard guard(mutex_);
        return fileSystems_;
    }

private:
    mutable std::mutex mutex_; // items are flushed from several threads
    std::multiset<fs::path> items_, fileSystems_;

    void record(std::multiset<fs::path>& into, const fs::path& path)
    {
        std::lock_guard guard(mutex_);
        into.insert(path);
    }
};

void writeFile(const fs::path& file, std::string_view data)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << data;
}

// Hands over three written files, one path and two trees (one with its files, one with its
// folders only) below `root`; returns every file and folder that must reach the disk.
std::multiset<fs::path> handOver(InstallFileSystem::DurableWrites& durable, const fs::path& root,
                                 const std::function<fs::path(std::uint32_t)>& pathOf)
{
    std::multiset<fs::path> expected;
    fs::create_directories(pathOf(0).parent_path());
    for (std::uint32_t number = 0; number < 3; ++number) {
        FileDescriptor descriptor = openFile(pathOf(number), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        writeAll(descriptor.get(), "data", pathOf(number));
        durable.file(std::move(descriptor), number);
        expected.insert(pathOf(number));
    }
    writeFile(root / "receipt.json", "{}");
    durable.path(root / "receipt.json");
    expected.insert(root / "receipt.json");

    writeFile(root / "Mods" / "a.txt", "a");
    writeFile(root / "Mods" / "Pack" / "b.txt", "b");
    fs::create_directories(root / "Mods" / "Pack" / "Empty");
    fs::create_symlink("a.txt", root / "Mods" / "link");
    durable.tree(root / "Mods", true);
    for (const char* item : {"Mods", "Mods/a.txt", "Mods/Pack", "Mods/Pack/b.txt", "Mods/Pack/Empty"})
        expected.insert(root / item);

    writeFile(root / "Game" / "Data" / "c.txt", "c");
    durable.tree(root / "Game", false);
    for (const char* item : {"Game", "Game/Data"})
        expected.insert(root / item);
    return expected;
}

} // namespace

// Three files, a path and two trees handed over to be flushed, with the flushes recorded.
class HandedOver : public testing::Test {
protected:
    TestSupport::TemporaryFolder temp;
    RecordedFlushes flushes;
    std::function<fs::path(std::uint32_t)> pathOf = [this](std::uint32_t number) {
        return temp.path() / "files" / std::to_string(number);
    };
    InstallFileSystem::DurableWrites durable{pathOf};
    const std::multiset<fs::path> expected = handOver(durable, temp.path(), pathOf);
};

TEST_F(HandedOver, FlushedOneByOneEveryFileAndFolderReachesTheDiskOnce)
{
    EXPECT_TRUE(flushes.items().empty()) << "flushed before the finish";
    durable.finish(temp.path(), Flush::eachFile, {});
    EXPECT_EQ(flushes.items(), expected);
    EXPECT_TRUE(flushes.fileSystems().empty());
}

TEST_F(HandedOver, FlushedAtOnceTheFileSystemHoldingThemReachesTheDisk)
{
    durable.finish(temp.path(), Flush::wholeFileSystem, {});
    EXPECT_EQ(flushes.fileSystems(), std::multiset<fs::path>{temp.path()});
}

// Left to choose, the finish still flushes: everything handed over, or the whole file system.
TEST_F(HandedOver, TheChosenFlushCoversEverything)
{
    durable.finish(temp.path(), {});
    if (flushes.fileSystems().empty())
        EXPECT_EQ(flushes.items(), expected);
    else
        EXPECT_EQ(flushes.fileSystems(), std::multiset<fs::path>{temp.path()});
}

TEST(DurableWritesTest, FlushesEveryFileHandedOverAndGivesItsDescriptorBackAtOnce)
{
    TestSupport::TemporaryFolder temp;
    auto pathOf = [&](std::uint32_t number) { return temp.path() / "files" / std::to_string(number); };
    fs::create_directories(temp.path() / "files");
    const std::size_t before = openDescriptors();
    for (Flush how : {Flush::eachFile, Flush::wholeFileSystem}) {
        InstallFileSystem::DurableWrites durable(pathOf);
        for (std::uint32_t number = 0; number < 500; ++number) {
            const fs::path file = pathOf(number);
            fs::remove(file);
            FileDescriptor descriptor = openFile(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_TRUE(descriptor);
            writeAll(descriptor.get(), "data", file);
            durable.file(std::move(descriptor), number);
        }
        EXPECT_EQ(openDescriptors(), before);
        durable.tree(temp.path(), false);
        durable.finish(temp.path(), how, {});
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(DurableWritesTest, AFileThatCannotBeFlushedFailsTheFinish)
{
    TestSupport::TemporaryFolder temp;
    InstallFileSystem::DurableWrites durable([&](std::uint32_t) { return temp.path() / "gone"; });
    durable.path(temp.path());
    durable.file(FileDescriptor(), 0); // closed early; its path no longer exists
    try {
        durable.finish(temp.path(), Flush::eachFile, {});
        ADD_FAILURE() << "the finish passed";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path1(), temp.path() / "gone");
    }
}

TEST(DurableWritesTest, AStoppedFinishIsACancellation)
{
    TestSupport::TemporaryFolder temp;
    for (Flush how : {Flush::eachFile, Flush::wholeFileSystem}) {
        InstallFileSystem::DurableWrites durable([&](std::uint32_t) { return temp.path(); });
        durable.path(temp.path());
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(durable.finish(temp.path(), how, stop.get_token()), OperationCancelled);
    }
}

TEST(DurableWritesTest, ReadsWhatTheKernelHoldsUnwritten)
{
    EXPECT_TRUE(InstallFileSystem::unwrittenBytes().has_value());
}

// Another program's unsynced data must not hold a small install back, while a many-file install
// on an otherwise quiet disk is flushed in one call.
TEST_P(FlushChoice, FollowsWhatElseWaitsAgainstTheItemsToFlush)
{
    EXPECT_EQ(InstallFileSystem::DurableWrites::choose(GetParam().othersUnwritten, GetParam().items),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Installs, FlushChoice,
    testing::Values(ChoiceCase{"SmallInstallBesideTwoGiBUnsynced", 2048 * MiB, 20, Flush::eachFile},
                    ChoiceCase{"SmallInstallOnAQuietDisk", 0, 20, Flush::wholeFileSystem},
                    ChoiceCase{"ThirtyThousandFilesBesideAFewMiB", 8 * MiB, 30'000, Flush::wholeFileSystem},
                    ChoiceCase{"TwoHundredThousandFilesBesideAFewMiB", 8 * MiB, 200'000, Flush::wholeFileSystem},
                    ChoiceCase{"FiveThousandFilesBesideTwoGiBUnsynced", 2048 * MiB, 5'000, Flush::eachFile}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

namespace {

struct InstallFlushCase {
    const char* name;
    std::uint64_t othersUnwritten;
    Flush expected;
};

void PrintTo(const InstallFlushCase& c, std::ostream* out)
{
    *out << c.name;
}

// A folder for the download cache on another file system than the temporary folder's where
// there is one (/dev/shm), as a cache on another disk is; removed with everything in it.
class OtherDiskFolder {
public:
    OtherDiskFolder(const fs::path& fallback)
    {
        std::string name = "/dev/shm/corvane-cache-XXXXXX";
        path_ = ::mkdtemp(name.data()) ? fs::path(name) : fallback;
        fs::create_directories(path_);
    }
    ~OtherDiskFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    OtherDiskFolder(const OtherDiskFolder&) = delete;
    OtherDiskFolder& operator=(const OtherDiskFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class InstallFlushes : public InstallTesting::InstallTest, public testing::WithParamInterface<InstallFlushCase> {};

} // namespace

// An install makes what it wrote durable the way the choice says, and a flush of the whole file
// system names the games folder's, never the download cache's, which may lie on another disk.
TEST_P(InstallFlushes, FollowTheChoiceOnTheGamesFolder)
{
    installVersion("1.0.0");
    InstallTesting::writeFile(game() / "Mods" / "mod.lua", "return 1");
    const OtherDiskFolder cache(temp.path() / "other-disk");
    const fs::path archive = cache.path() / "package.zip";
    TestSupport::gamePackage({"1.1.0"}).write(archive);

    RecordedFlushes flushes(GetParam().othersUnwritten);
    const auto installed =
        PackageInstaller::install(archive, InstallTesting::releaseFor(archive, "1.1.0"), base(), config, {}, {});
    const auto inPlatformFolder = [&](const fs::path& path) {
        const fs::path relative = path.lexically_relative(platformFolder());
        return !relative.empty() && *relative.begin() != "..";
    };
    if (GetParam().expected == Flush::wholeFileSystem) {
        EXPECT_TRUE(flushes.items().empty());
        ASSERT_EQ(flushes.fileSystems().size(), 1u);
        EXPECT_TRUE(inPlatformFolder(*flushes.fileSystems().begin())) << *flushes.fileSystems().begin();
        return;
    }
    EXPECT_TRUE(flushes.fileSystems().empty());
    // Each item is flushed where it was written, before the swap moved it.
    std::set<std::string> flushed;
    for (const fs::path& item : flushes.items()) {
        EXPECT_TRUE(inPlatformFolder(item)) << item;
        const fs::path relative = item.lexically_relative(platformFolder());
        auto part = relative.begin();
        if (std::distance(part, relative.end()) > 2) {
            std::advance(part, 2); // the staging folder and the game folder's name
            fs::path inGame;
            for (; part != relative.end(); ++part)
                inGame /= *part;
            flushed.insert(inGame.generic_string());
        }
    }
    for (const auto& [file, hash] : installed.files) {
        if (hash.rfind("symlink:", 0) != 0) {
            EXPECT_TRUE(flushed.contains(file)) << file << " was not flushed";
        }
    }
    EXPECT_TRUE(flushed.contains("Mods/mod.lua"));
}

INSTANTIATE_TEST_SUITE_P(Installs, InstallFlushes,
                         testing::Values(InstallFlushCase{"OnAQuietDisk", 0, Flush::wholeFileSystem},
                                         InstallFlushCase{"BesideTwoGiBUnsynced", 2048 * MiB, Flush::eachFile}),
                         [](const testing::TestParamInfo<InstallFlushCase>& info) { return std::string(info.param.name); });
