// Updates a small game whose protected folders hold 200 mod folders, in three layouts, and
// compares the times: no shut folder; one shut folder (mode 300) inside each mod folder
// (Mods/M000/Shut ... Mods/M199/Shut, how mods are laid out); and the 200 shut folders side by
// side in one parent (Mods/Shut/S000 ...). Each shut item is listed in the record of opened
// items before it is opened, so the figures show what that listing costs beside the copy and
// the flushes the update makes anyway. The layouts take turns, the order rotating from round
// to round. Shut folders stop nobody as root, so as root the bench becomes the user "nobody"
// (65534) first and hands its folder over. Prints medians and ranges; asserts nothing.
// Options: --rounds=N (default 7), --folders=N (default 200), --dir=PATH (default: a folder
// below the system's temporary folder).
#include "BenchPackage.h"

#include <LauncherKit/PackageInstaller.h>

#include <cstdlib>
#include <fstream>
#include <grp.h>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

struct Layout {
    const char* name;
    fs::path base; // games directory
    std::vector<double> seconds;
};

// The mod folders of one layout, in the installed game at `game`.
void leaveModFolders(const fs::path& game, int folders, int layout)
{
    char name[16];
    for (int i = 0; i < folders; ++i) {
        std::snprintf(name, sizeof name, "M%03d", i);
        writeFile(game / "Mods" / name / "mod.lua", "return 1\n");
        if (layout == 2)
            continue;
        const fs::path shut = game / "Mods" / name / "Shut";
        writeFile(shut / "state.bin", "state");
        fs::permissions(shut, fs::perms(layout == 1 ? 0300 : 0755));
    }
    if (layout != 2)
        return;
    for (int i = 0; i < folders; ++i) {
        std::snprintf(name, sizeof name, "S%03d", i);
        const fs::path shut = game / "Mods" / "Shut" / name;
        writeFile(shut / "state.bin", "state");
        fs::permissions(shut, fs::perms(0300));
    }
}

void dropPrivileges(const fs::path& dir)
{
    if (::geteuid() != 0)
        return;
    constexpr uid_t nobody = 65534;
    if (::chown(dir.c_str(), nobody, nobody) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0
        || ::setuid(nobody) != 0) {
        std::fprintf(stderr, "cannot become the user nobody\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = static_cast<int>(Bench::argument(argc, argv, "rounds", 7));
    const int folders = static_cast<int>(Bench::argument(argc, argv, "folders", 200));
    const fs::path dir = Bench::textArgument(argc, argv, "dir", (fs::temp_directory_path() / "shut-folders-bench").string());
    fs::remove_all(dir);
    fs::create_directories(dir);
    dropPrivileges(dir);

    const auto configuration = Bench::configuration();
    std::vector<fs::path> archives;
    for (const char* version : {"2.0.0", "2.0.1"}) {
        archives.push_back(dir / (std::string(version) + ".zip"));
        TestSupport::gamePackage({version}).write(archives.back());
    }
    const auto install = [&](const fs::path& base, int round) {
        const int which = round % 2;
        const std::string version = which == 0 ? "2.0.0" : "2.0.1";
        PackageInstaller::install(archives[which], Bench::release(archives[which], version), base, configuration, {});
    };

    std::vector<Layout> layouts = {{"none shut", dir / "none", {}},
                                   {"one shut folder in each mod folder", dir / "parents", {}},
                                   {"all shut folders in one parent", dir / "one-parent", {}}};
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        install(layouts[i].base, 1);
        leaveModFolders(PackageInstaller::gameRoot(layouts[i].base, configuration.packagePlatform), folders,
                        static_cast<int>(i));
        install(layouts[i].base, 0); // warms the caches alike
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < layouts.size(); ++turn) {
            Layout& layout = layouts[(turn + static_cast<std::size_t>(round)) % layouts.size()];
            ::sync();
            const auto start = std::chrono::steady_clock::now();
            install(layout.base, round + 1);
            layout.seconds.push_back(Bench::seconds(std::chrono::steady_clock::now() - start));
        }
    }
    std::printf("update of a game with %d mod folders, %d rounds\n", folders, rounds);
    for (const Layout& layout : layouts)
        Bench::printSpread(layout.name, layout.seconds, "s");
    const double none = Bench::spread(layouts[0].seconds).median;
    for (std::size_t i = 1; i < layouts.size(); ++i)
        std::printf("%s: %.2f times the update with none shut\n", layouts[i].name,
                    Bench::spread(layouts[i].seconds).median / none);
    // Shut folders are opened before they are removed; a command line of this program's own.
    return std::system(("chmod -R u+rwx '" + dir.string() + "' && rm -rf '" + dir.string() + "'").c_str()) == 0 ? 0 : 1;
}
