// The installer's own file steps: bounded reads.
#include "../../../LauncherKit/src/delivery/InstallFileSystem.h"

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace LauncherKit;
namespace fs = std::filesystem;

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
