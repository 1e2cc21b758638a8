// The installer's own file steps: moves that never replace and files replaced whole.
#include "../../../LauncherKit/src/delivery/InstallFileSystem.h"

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace LauncherKit;
namespace fs = std::filesystem;

TEST(InstallFileSystem, AMoveOntoAnExistingNameFailsAndKeepsBoth)
{
    TestSupport::TemporaryFolder temp;
    fs::create_directories(temp.path() / "new" / "inside");
    fs::create_directories(temp.path() / "game"); // empty: a plain rename would replace it silently
    try {
        InstallFileSystem::renameNoReplace(temp.path() / "new", temp.path() / "game");
        ADD_FAILURE() << "moved onto an existing folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_TRUE(fs::exists(temp.path() / "new" / "inside"));
    EXPECT_TRUE(fs::is_empty(temp.path() / "game"));

    fs::remove(temp.path() / "game");
    InstallFileSystem::renameNoReplace(temp.path() / "new", temp.path() / "game");
    EXPECT_TRUE(fs::exists(temp.path() / "game" / "inside"));
}

TEST(InstallFileSystem, AtomicWriteReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
    TestSupport::TemporaryFolder temp;
    const fs::path file = temp.path() / "receipt.json";
    std::ofstream(file) << "old content that is longer";
    InstallFileSystem::writeAtomically(file, "new");
    std::ifstream in(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "new");
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(temp.path()))
        names.insert(item.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"receipt.json"});
}

TEST(InstallFileSystem, BoundedReadsStopAtTheBoundWhateverTheFileClaims)
{
    TestSupport::TemporaryFolder temp;
    const fs::path file = temp.path() / "f";
    std::ofstream(file) << "0123456789";
    EXPECT_EQ(InstallFileSystem::readBounded(file, 10), "0123456789");
    EXPECT_EQ(InstallFileSystem::readBounded(file, 9), std::nullopt);
    fs::resize_file(file, 1ULL << 30); // sparse: refused by its size, never read
    EXPECT_EQ(InstallFileSystem::readBounded(file, 1 << 20), std::nullopt);
    // A file whose size the system does not report is bounded while it is read.
    EXPECT_EQ(InstallFileSystem::readBounded("/proc/self/maps", 16), std::nullopt);
    EXPECT_EQ(InstallFileSystem::readBounded(temp.path() / "missing", 16), std::nullopt);
}
