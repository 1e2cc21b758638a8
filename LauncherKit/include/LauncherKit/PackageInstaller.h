#pragma once
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/InstallProgress.h>
#include <LauncherKit/InstalledGame.h>
#include <LauncherKit/LauncherConfiguration.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace LauncherKit {

// Installs, recovers and verifies the game folder. Stateless: every member is a function of
// its arguments and the disk. Blocking calls take a stop token and throw OperationCancelled
// when it is triggered at one of their checkpoints.
namespace PackageInstaller {

inline constexpr std::string_view receiptName = ".corvane-install.json";
inline constexpr std::string_view gameFolderName = "Ampervale";

// Layout below the games directory `base`:
//   base/<platform raw value>/                      the platform folder
//   base/<platform raw value>/.corvane-install.lock the install lock
//   base/<platform raw value>/Ampervale             the game folder, with the receipt
//   base/<platform raw value>/Ampervale.previous    the copy the last install replaced
//   base/<platform raw value>/.install-<UUID>       the staging folder of a running install
//   base/<platform raw value>/.corvane-opened-items-<UUID>.json
//                                                   the player's shut items that a running
//                                                   install has opened for its copy (earlier
//                                                   launchers: .corvane-opened-items.json)
std::filesystem::path gameRoot(const std::filesystem::path& base, GamePlatform platform);

// The receipt in the game folder when it reads and is accepted (a version number and at least
// one file); nullopt otherwise. Never throws.
std::optional<InstalledGame> receipt(const std::filesystem::path& gameFolder);

// Under the exclusive lock: when the game folder is missing and the previous copy holds an
// accepted receipt, moves the previous copy back. Also undoes what a killed install left: the
// player's shut items it had opened get their modes back, and its staging and trash folders
// go. Throws the lock's, SafePath's or the system's error.
void recover(const std::filesystem::path& gameFolder);

// Re-hashes every file and re-reads every link that the receipt records, under the shared lock,
// in ascending path order; the first bad entry ends it with its message. Returns the number of
// receipt entries. Throws LauncherError, the lock's errors or OperationCancelled.
std::size_t verify(const std::filesystem::path& root, const InstallProgressHandler& progress,
                   std::stop_token stop = {});

// Checks the archive against the release and every entry, unpacks into a staging folder, carries
// the protected folders over, writes the receipt and swaps the new folder into place. Returns the
// receipt written. Throws LauncherError, the system's, the ZIP reader's (ZipReaderError) and
// SafePath's errors, or OperationCancelled (honoured until just before the swap).
InstalledGame install(const std::filesystem::path& archive, const GameRelease& release,
                      const std::filesystem::path& base, const LauncherConfiguration& configuration,
                      const InstallProgressHandler& progress, std::stop_token stop = {});

// The free space of the volume that holds the platform folder, as the installer sees it.
struct VolumeCapacity {
    std::optional<std::uint64_t> importantUsage;
    std::optional<std::uint64_t> available;
};
using VolumeCapacityProbe = std::function<VolumeCapacity(const std::filesystem::path& folder)>;
// Replaces the reading of the volume's free space (tests); an empty probe restores statvfs.
void setVolumeCapacityProbe(VolumeCapacityProbe probe);

// "268.5 MB": a byte count in decimal units as the installer's messages show it.
std::string formattedFileSize(std::uint64_t bytes);

// The player's folders that an install never takes from the package and always carries over.
const std::vector<std::string>& protectedPaths();
// True when the relative path equals a protected path or lies below one (case-sensitive).
bool isProtected(std::string_view relativePath);

// SHA-256 of a file as 64 lower-case hex digits, read in 1 MiB chunks. Throws the system's
// error (std::filesystem::filesystem_error) or OperationCancelled.
std::string hash(const std::filesystem::path& file, std::stop_token stop = {});

// Checks that gameFolder/applicationName is a runnable macOS application bundle and returns
// its executable's location (links not resolved).
std::filesystem::path macExecutable(const std::filesystem::path& gameFolder, std::string_view applicationName);

} // namespace PackageInstaller
} // namespace LauncherKit
