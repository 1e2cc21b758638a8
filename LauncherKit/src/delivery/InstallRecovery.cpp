// Recovery of an install that stopped in the middle of its swap, and the clean-up of what a
// killed install left behind.
#include <LauncherKit/PackageInstaller.h>

#include "InstallFileSystem.h"
#include "InstallerInternal.h"

#include "../core/FileOperations.h"

#include <LauncherKit/InstallationLock.h>
#include <LauncherKit/SafePath.h>

#include <string>
#include <system_error>
#include <vector>

namespace LauncherKit::PackageInstaller {

namespace fs = std::filesystem;

namespace Internal {

// Flushes a folder whose entries were just renamed. The move itself has happened, so a failure
// to flush is not reported as a failure of the operation.
void syncAfterMove(const fs::path& folder) noexcept
{
    try {
        syncPath(folder);
    } catch (...) {
    }
}

// Whether a record of opened items may name the item at `relative` (from the platform folder):
// only what the installer opens, the player's items at and below the game's protected folders.
bool mayHoldOpenedItem(std::string_view relative)
{
    const std::string top = std::string(gameFolderName) + "/";
    return relative.starts_with(top) && isProtected(relative.substr(top.size()));
}

// Undoes what an install that was killed left behind: gives the player's items it had opened
// their modes back, and deletes its staging folders, trash names and a half-written list of
// opened items. Called only while the exclusive lock is held, so no running install owns them.
void sweepLeftovers(const fs::path& platformFolder)
{
    std::error_code error;
    fs::directory_iterator it(platformFolder, error), end;
    std::vector<fs::path> records;
    std::vector<fs::path> stale;
    const auto isRecordName = [](std::string_view name) {
        return name == openedItemsRecordOfEarlierLaunchers
            || (name.size() == openedItemsPrefix.size() + 36 + openedItemsSuffix.size()
                && name.starts_with(openedItemsPrefix) && name.ends_with(openedItemsSuffix));
    };
    for (; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        bool staging = name.size() == stagingPrefix.size() + 36 && name.starts_with(stagingPrefix);
        bool trash = name.size() == trashPrefix.size() + 36 && name.starts_with(trashPrefix);
        const std::size_t temporary = name.rfind(".tmp-");
        bool recordTemporary = temporary != std::string::npos && name.size() == temporary + 5 + 6
            && isRecordName(std::string_view(name).substr(0, temporary));
        if (isRecordName(name))
            records.push_back(it->path());
        else if (staging || trash || recordTemporary)
            stale.push_back(it->path());
    }
    for (const auto& record : records)
        InstallFileSystem::giveBackOpenedItems(record, mayHoldOpenedItem);
    for (const auto& path : stale) {
        std::error_code ignored;
        InstallFileSystem::removeTree(path, ignored); // removes links themselves, never what they point to
    }
}

// Moves a folder to a hidden name, then deletes it there: a kill during the delete leaves a
// hidden leftover that the next install sweeps, never a half-deleted copy in place.
void discardFolder(const fs::path& folder, const fs::path& platformFolder)
{
    const fs::path trash = platformFolder / (std::string(trashPrefix) + InstallFileSystem::newUUID());
    renameWithoutReplacing(folder, trash);
    syncAfterMove(platformFolder);
    InstallFileSystem::removeTree(trash);
}

// Recovery steps under a lock the caller holds.
void recoverLocked(const fs::path& gameFolder)
{
    const fs::path platformFolder = gameFolder.parent_path();
    SafePath::rejectSymlinkAncestors(platformFolder);
    if (InstallFileSystem::exists(gameFolder))
        return;
    const fs::path previous = previousCopy(gameFolder);
    if (!receipt(previous))
        return;
    SafePath::rejectSymlinkAncestors(previous);
    renameWithoutReplacing(previous, gameFolder);
    syncAfterMove(platformFolder);
}

} // namespace Internal

using namespace Internal;

void recover(const fs::path& gameFolderAddress)
{
    const fs::path gameFolder = withoutTrailingSeparator(gameFolderAddress);
    InstallationLock lock(gameFolder.parent_path(), false);
    sweepLeftovers(gameFolder.parent_path());
    recoverLocked(gameFolder);
    lock.release();
}

} // namespace LauncherKit::PackageInstaller
