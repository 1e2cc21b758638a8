// Recovery of a swap that was interrupted, and the leftovers of a killed install.
#include "InstallFixture.h"

#include <LauncherKit/InstallationLock.h>

using namespace LauncherKit;
using namespace InstallTesting;

namespace {

// The state a kill between the two renames of the swap leaves: the old game moved to the
// previous copy, the new one still in its staging folder, and the hidden trash of the deleted
// older copy half removed.
void simulateKillDuringSwap(const fs::path& platform)
{
    const fs::path staging = platform / ".install-0F6B2C1E-4D3A-4B8C-9E7F-123456789ABC";
    writeFile(staging / "Ampervale" / "Data" / "half.bin", "partly unpacked");
    writeFile(platform / ".corvane-trash-8A0B4D6E-1F2A-4C3B-8D9E-0A1B2C3D4E5F" / "old" / "x", "trash");
    fs::rename(platform / "Ampervale", platform / "Ampervale.previous");
}

std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> result;
    for (const auto& item : fs::directory_iterator(folder))
        result.insert(item.path().filename().string());
    return result;
}

} // namespace

TEST_F(InstallTest, RecoveryAfterAKillBetweenTheTwoRenamesOfTheSwap)
{
    installVersion("1.0.0");
    const auto installed = snapshot(game());
    simulateKillDuringSwap(platformFolder());
    ASSERT_FALSE(fs::exists(game()));

    PackageInstaller::recover(game());
    EXPECT_EQ(snapshot(game()), installed);
    EXPECT_EQ(names(platformFolder()), (std::set<std::string>{".corvane-install.lock", "Ampervale"}));
    EXPECT_EQ(PackageInstaller::verify(game(), {}), PackageInstaller::receipt(game())->files.size());

    // Nothing moves when the game folder is there.
    installVersion("1.1.0");
    const auto current = snapshot(game());
    PackageInstaller::recover(game());
    EXPECT_EQ(snapshot(game()), current);
    EXPECT_EQ(PackageInstaller::receipt(previousCopy())->version, "1.0.0");

    // The game folder written with a final "/" names the same folder.
    fs::remove_all(previousCopy());
    simulateKillDuringSwap(platformFolder());
    PackageInstaller::recover(game() / "");
    EXPECT_EQ(snapshot(game()), current);
    EXPECT_EQ(names(platformFolder()), (std::set<std::string>{".corvane-install.lock", "Ampervale"}));
}

TEST_F(InstallTest, AnInstallRepairsAnInterruptedSwapFirst)
{
    installVersion("1.0.0");
    simulateKillDuringSwap(platformFolder());

    installVersion("2.0.0");
    EXPECT_EQ(PackageInstaller::receipt(game())->version, "2.0.0");
    EXPECT_EQ(PackageInstaller::receipt(previousCopy())->version, "1.0.0");
    EXPECT_EQ(names(platformFolder()),
              (std::set<std::string>{".corvane-install.lock", "Ampervale", "Ampervale.previous"}));
}

TEST_F(InstallTest, RecoveryLeavesAPreviousCopyItCannotVouchFor)
{
    installVersion("1.0.0");
    fs::rename(game(), previousCopy());
    writeFile(previousCopy() / ".corvane-install.json", "not a receipt");
    PackageInstaller::recover(game());
    EXPECT_FALSE(fs::exists(game()));
    EXPECT_TRUE(fs::exists(previousCopy()));

    // Recovery takes the exclusive lock like an install.
    InstallationLock verifying(platformFolder(), true);
    EXPECT_THROW(PackageInstaller::recover(game()), LauncherError);
}

TEST_F(InstallTest, RecoveryNeverReplacesWhatLiesAtTheGameFolderPath)
{
    // A game folder that appears between the check and the move (here: a dangling link, which
    // counts as absent) is never replaced by the recovery.
    installVersion("1.0.0");
    fs::rename(game(), previousCopy());
    fs::create_symlink("nowhere", game());
    EXPECT_THROW(PackageInstaller::recover(game()), fs::filesystem_error);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(game())));
    EXPECT_TRUE(PackageInstaller::receipt(previousCopy()).has_value());
}
