// A ZIP archive installed over an installed game, as the game operation installs a download.
// Whatever the archive holds, the install either succeeds, leaving the new game and the
// previous copy, or fails leaving the platform folder as it found it (no staging folder).
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/PackageInstaller.h>
#include <LauncherKit/ZipArchive.h>

#include "../LauncherKit/delivery/InstallFixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using namespace LauncherKit;

namespace {

// Held in a static below, so the 1.0.0 package bytes and the configuration are built once and
// reused across inputs; only the games and cache folders inside temp are rebuilt.
struct Workspace {
    TestSupport::TemporaryFolder temp;
    const std::string installedPackage = TestSupport::gamePackage({"1.0.0"}).archiveBytes();
    const LauncherConfiguration configuration = InstallTesting::configuration();
};

// Lists only the names directly inside folder, so the sets compare what the install left at the
// platform level.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Aborting turns a broken expectation into a crash the fuzzer reports.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workspace workspace;
    const fs::path base = workspace.temp.path() / "games";
    const fs::path cache = workspace.temp.path() / "cache";
    // Each input starts from empty folders, so what one input leaves cannot affect the next.
    fs::remove_all(base);
    fs::remove_all(cache);

    const fs::path installed = cache / "installed.zip";
    InstallTesting::writeFile(installed, workspace.installedPackage);
    // This call is outside the try: the known-good 1.0.0 install must succeed or the run stops.
    PackageInstaller::install(installed, InstallTesting::releaseFor(installed, "1.0.0"), base,
                              workspace.configuration, {});

    const fs::path archive = cache / "package.zip";
    InstallTesting::writeFile(archive, std::string_view(reinterpret_cast<const char*>(data), size));
    const fs::path platformFolder = base / "macOS";
    const fs::path game = platformFolder / "Ampervale";
    try {
        PackageInstaller::install(archive, InstallTesting::releaseFor(archive, "2.0.0"), base,
                                  workspace.configuration, {});
        // Success leaves exactly the new game, the previous copy and the lock file, with the
        // receipt now at 2.0.0.
        require(namesIn(platformFolder) == std::set<std::string>{"Ampervale", "Ampervale.previous", ".corvane-install.lock"});
        require(PackageInstaller::receipt(game)->version == "2.0.0");
    } catch (const LauncherError&) {
    } catch (const ZipReaderError&) {
    } catch (const std::system_error&) { // filesystem_error included
    }
    // Whether or not the install threw, no previous copy means the old game must stand untouched:
    // no staging folder, and the receipt still at 1.0.0.
    if (!fs::exists(platformFolder / "Ampervale.previous")) {
        require(namesIn(platformFolder) == std::set<std::string>{"Ampervale", ".corvane-install.lock"});
        require(PackageInstaller::receipt(game)->version == "1.0.0");
    }
    return 0;
}
