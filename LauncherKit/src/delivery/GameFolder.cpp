// The game folder's place below the games directory, its neighbours and its receipt.
#include <LauncherKit/PackageInstaller.h>

#include "InstallerInternal.h"

#include "../core/FileOperations.h"

#include <LauncherKit/VersionNumber.h>

namespace LauncherKit::PackageInstaller {

namespace fs = std::filesystem;

namespace {

// Far above the receipt of the largest package allowed (200,000 entries), far below memory.
constexpr std::size_t maxReceiptBytes = 256ULL << 20;

} // namespace

namespace Internal {

// "/games/macOS/Ampervale/" names the same folder as "/games/macOS/Ampervale"; without the final
// separator its parent is the platform folder, not the game folder itself.
fs::path withoutTrailingSeparator(const fs::path& folder)
{
    fs::path result = folder;
    while (!result.has_filename() && result.has_relative_path())
        result = result.parent_path();
    return result;
}

fs::path previousCopy(const fs::path& gameFolder)
{
    fs::path previous = gameFolder;
    previous += ".previous";
    return previous;
}

} // namespace Internal

fs::path gameRoot(const fs::path& base, GamePlatform platform)
{
    return base / std::string(rawValue(platform)) / std::string(gameFolderName);
}

std::optional<InstalledGame> receipt(const fs::path& gameFolder)
{
    try {
        auto data = readFileBounded(gameFolder / std::string(receiptName), maxReceiptBytes);
        if (!data)
            return std::nullopt;
        auto game = InstalledGame::decode(*data);
        if (!VersionNumber::valid(game.version) || game.files.empty())
            return std::nullopt;
        return game;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace LauncherKit::PackageInstaller
