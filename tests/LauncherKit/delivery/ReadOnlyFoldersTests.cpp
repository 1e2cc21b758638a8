// Read-only folders (mode 555, as mods unpacked from some archives come) in the player's
// protected folders and elsewhere in the game: an update carries the player's folders over with
// their contents and modes, and the old copies end up removed. Permission bits stop nobody as
// root, so the installs run as an unprivileged user.
#include "InstallFixture.h"
#include "Unprivileged.h"

#include <LauncherKit/InstalledGame.h>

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

class ReadOnlyFolders : public InstallTest {
protected:
    void TearDown() override
    {
        reopen(temp.path());
        InstallTest::TearDown();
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

} // namespace
