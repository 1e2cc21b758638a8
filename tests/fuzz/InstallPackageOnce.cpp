// Installs one package into a fresh games folder with the real installer, as the game operation
// does, for scripts/zip-differential.py to compare with what other tools unpack. The release is
// made from the archive itself (its size and digest), so only the package's contents decide.
// Usage: InstallPackageOnce <archive> <version> <games folder>
// Prints "installed <game folder>" (exit 0) or "refused <message>" (exit 1); 2 for bad usage.
#include <LauncherKit/Cancellation.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/PackageInstaller.h>
#include <LauncherKit/ZipArchive.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using namespace LauncherKit;

namespace {

LauncherConfiguration configuration()
{
    LauncherConfiguration c;
    c.apiBaseURL = URLSafety::https("https://api.example.com/");
    c.gameReleasePath = "/wp-json/tarvo/v1/launcher/game-release";
    c.packagePlatform = GamePlatform::macOS;
    c.macApplicationName = "Ampervale.app";
    c.versionFile = "versions/Ampervale_versions.dll";
    return c;
}

GameRelease releaseFor(const fs::path& archive, const std::string& version)
{
    GameRelease r;
    r.releaseID = 7;
    r.channel = "stable";
    r.version = version;
    r.packageURL = URLSafety::https("https://api.example.com/p.zip");
    r.sha256 = PackageInstaller::hash(archive);
    r.size = static_cast<std::int64_t>(fs::file_size(archive));
    return r;
}

// One line: the message may hold line breaks from the system or the reader.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

int refused(const std::string& kind, const std::string& message)
{
    std::printf("refused %s: %s\n", kind.c_str(), oneLine(message).c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <archive> <version> <games folder>\n", argv[0]);
        return 2;
    }
    const fs::path archive = argv[1];
    const fs::path base = argv[3];
    try {
        const auto config = configuration();
        PackageInstaller::install(archive, releaseFor(archive, argv[2]), base, config, {});
        std::printf("installed %s\n", PackageInstaller::gameRoot(base, config.packagePlatform).c_str());
        return 0;
    } catch (const LauncherError& error) {
        return refused("installer", error.message);
    } catch (const ZipReaderError& error) {
        return refused("reader", error.what());
    } catch (const std::system_error& error) { // filesystem_error included
        return refused("system", error.what());
    } catch (const OperationCancelled&) {
        return refused("cancelled", "");
    }
}
