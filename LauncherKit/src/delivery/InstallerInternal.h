#pragma once
// What the installer's sources share (not public API): the package's top folder, the report
// clock, the game folder's neighbours, the recovery under a held lock and the checks that run
// before anything is written.
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/PackageInstaller.h>
#include <LauncherKit/ZipArchive.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LauncherKit::PackageInstaller::Internal {

constexpr std::string_view topFolder = "Ampervale/";
constexpr std::string_view stagingPrefix = ".install-";
constexpr std::string_view trashPrefix = ".corvane-trash-";
// The player's shut items that an install has opened for its copy (InstallFileSystem::OpenedItems):
// each install writes its own record, the prefix followed by a new UUID and the suffix, so that
// nothing left at a fixed name (another user's file, a folder) can stand in its way. Records of
// the one fixed name that earlier launchers wrote are given back all the same.
constexpr std::string_view openedItemsPrefix = ".corvane-opened-items-";
constexpr std::string_view openedItemsSuffix = ".json";
constexpr std::string_view openedItemsRecordOfEarlierLaunchers = ".corvane-opened-items.json";

// Reports at most every 0.15 s of uptime; the first report always passes.
class ReportClock {
public:
    bool due(bool force)
    {
        auto now = std::chrono::steady_clock::now();
        if (force || !last_ || now - *last_ >= interval) {
            last_ = now;
            return true;
        }
        return false;
    }

private:
    static constexpr auto interval = std::chrono::milliseconds(150);
    std::optional<std::chrono::steady_clock::time_point> last_;
};

inline std::string_view trimSlashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// Game folder paths (GameFolder.cpp).
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& folder);
std::filesystem::path previousCopy(const std::filesystem::path& gameFolder);

// Recovery of an interrupted install (InstallRecovery.cpp); callers hold the exclusive lock.
void syncAfterMove(const std::filesystem::path& folder) noexcept;
void sweepLeftovers(const std::filesystem::path& platformFolder);
void discardFolder(const std::filesystem::path& folder, const std::filesystem::path& platformFolder);
void recoverLocked(const std::filesystem::path& gameFolder);

// Checks of the archive before anything is written (ArchiveChecks.cpp).
struct CheckedEntries {
    std::uint64_t expandedTotal = 0;
    std::vector<std::pair<std::size_t, std::string>> links; // entry index -> target text
};
ZipArchive openPackage(const std::filesystem::path& archive);
// The entry path without the top folder and without leading or trailing "/".
std::string_view relativePath(const ZipEntry& entry);
void checkArchive(const std::filesystem::path& archive, const GameRelease& release, std::stop_token stop);
CheckedEntries checkEntries(const ZipArchive& zip, std::stop_token stop);
void checkMainProgramAndVersion(const ZipArchive& zip, const GameRelease& release,
                                const LauncherConfiguration& configuration);
void checkFreeSpace(const std::filesystem::path& platformFolder, std::uint64_t expandedTotal);

} // namespace LauncherKit::PackageInstaller::Internal
