// The shared file steps: bounded reads, moves that never replace, files replaced whole with
// their caller's permissions, and descriptors that close.
#include "../../../LauncherKit/src/core/FileOperations.h"

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> result;
    for (const auto& item : fs::directory_iterator(folder))
        result.insert(item.path().filename().string());
    return result;
}

// Sets the process's umask for one test and restores it.
struct ScopedUmask {
    mode_t previous;
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
};

} // namespace

TEST(FileOperations, AMoveOntoAnExistingNameFailsAndKeepsBoth)
{
    for (auto fallback : {NoReplaceFallback::none, NoReplaceFallback::hardLink}) {
        TestSupport::TemporaryFolder temp;
        fs::create_directories(temp.path() / "new" / "inside");
        fs::create_directories(temp.path() / "game"); // empty: a plain rename would replace it silently
        try {
            renameWithoutReplacing(temp.path() / "new", temp.path() / "game", fallback);
            ADD_FAILURE() << "moved onto an existing folder";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::file_exists);
        }
        EXPECT_TRUE(fs::exists(temp.path() / "new" / "inside"));
        EXPECT_TRUE(fs::is_empty(temp.path() / "game"));

        fs::remove(temp.path() / "game");
        renameWithoutReplacing(temp.path() / "new", temp.path() / "game", fallback);
        EXPECT_TRUE(fs::exists(temp.path() / "game" / "inside"));
        EXPECT_FALSE(fs::exists(temp.path() / "new"));
    }
}

TEST(FileOperations, AtomicWriteReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
    TestSupport::TemporaryFolder temp;
    const fs::path file = temp.path() / "receipt.json";
    std::ofstream(file) << "old content that is longer";
    writeFileAtomically(file, "new", FilePermissions{});
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(names(temp.path()), std::set<std::string>{"receipt.json"});

    // Pieces larger and smaller than the write buffer arrive in order.
    const std::string large(200'000, 'x');
    writeFileAtomically(file, [&](const ByteSink& write) {
        write("a");
        write(large);
        write("b");
    }, FilePermissions{});
    EXPECT_EQ(contents(file), "a" + large + "b");
    EXPECT_EQ(names(temp.path()), std::set<std::string>{"receipt.json"});
}

TEST(FileOperations, AFailingProducerLeavesTheOldFileAndNoTemporaryFile)
{
    TestSupport::TemporaryFolder temp;
    const fs::path file = temp.path() / "resume";
    std::ofstream(file) << "old";
    EXPECT_THROW(writeFileAtomically(file, [](const ByteSink& write) {
        write(std::string(100'000, 'y')); // already on disk in the temporary file
        throw std::runtime_error("stopped");
    }, FilePermissions{}), std::runtime_error);
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(names(temp.path()), std::set<std::string>{"resume"});
}

TEST(FileOperations, AtomicWriteKeepsTheCallersPermissions)
{
    TestSupport::TemporaryFolder temp;
    const ScopedUmask mask(077);
    struct Case {
        FilePermissions permissions;
        mode_t expected;
    };
    const Case cases[] = {
        {{0644, true}, 0644},  // exact: whatever the umask
        {{0644, false}, 0600}, // created with them: the umask applies
        {{0600, true}, 0600},
    };
    for (const auto& test : cases) {
        const fs::path file = temp.path() / "file";
        writeFileAtomically(file, "x", test.permissions);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, test.expected) << std::oct << test.permissions.bits;
    }
}

TEST(FileOperations, AWriteIntoAMissingFolderFailsWithTheSystemError)
{
    TestSupport::TemporaryFolder temp;
    try {
        writeFileAtomically(temp.path() / "missing" / "file", "x", FilePermissions{});
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(FileOperations, DescriptorsCloseWhenReplacedOrDestroyed)
{
    TestSupport::TemporaryFolder temp;
    const fs::path file = temp.path() / "f";
    std::ofstream(file) << "x";
    int first = -1;
    int second = -1;
    {
        FileDescriptor descriptor = openFile(file, O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(descriptor);
        first = descriptor.get();
        descriptor = openFile(file, O_RDONLY | O_CLOEXEC);
        second = descriptor.get();
        EXPECT_EQ(::fcntl(first, F_GETFD), -1); // the replaced one is closed
        EXPECT_NE(::fcntl(second, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(second, F_GETFD), -1);

    FileDescriptor missing = openFile(temp.path() / "missing", O_RDONLY);
    EXPECT_FALSE(missing);
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileOperations, BoundedReadsStopAtTheBoundWhateverTheFileClaims)
{
    TestSupport::TemporaryFolder temp;
    const fs::path file = temp.path() / "f";
    std::ofstream(file) << "0123456789";
    EXPECT_EQ(readFileBounded(file, 10), "0123456789");
    EXPECT_EQ(readFileBounded(file, 9), std::nullopt);
    fs::resize_file(file, 1ULL << 30); // sparse: refused by its size, never read
    EXPECT_EQ(readFileBounded(file, 1 << 20), std::nullopt);
    // A file whose size the system does not report is bounded while it is read.
    EXPECT_EQ(readFileBounded("/proc/self/maps", 16), std::nullopt);
    EXPECT_EQ(readFileBounded(temp.path() / "missing", 16), std::nullopt);
    EXPECT_EQ(readFileBounded(temp.path(), 16), std::nullopt); // a folder has no contents to read
    // A named pipe with no writer would block an ordinary open for ever.
    ASSERT_EQ(::mkfifo((temp.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(readFileBounded(temp.path() / "pipe", 16), std::nullopt);
}
