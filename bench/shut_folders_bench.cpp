// Updates a small game whose protected folders hold 200 mod folders, in three layouts, and
// compares the times: no shut folder; one shut folder (mode 300) inside each mod folder
// (Mods/M000/Shut ... Mods/M199/Shut, how mods are laid out); and the 200 shut folders side by
// side in one parent (Mods/Shut/S000 ...). Each shut item is listed in the record of opened
// items before it is opened, so the figures show what that listing costs beside the copy and
// the flushes the update makes anyway; the writings of the record are counted as the temporary
// files they make (inotify). The layouts take turns, the order rotating from round
// to round. Shut folders stop nobody as root, so as root the bench becomes the user "nobody"
// (65534) first and hands its folder over. Prints medians and ranges; asserts nothing.
// Options: --rounds=N (default 7), --folders=N (default 200), --dir=PATH (default: a folder
// below the system's temporary folder).
#include "BenchPackage.h"

#include <LauncherKit/PackageInstaller.h>

#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <sys/inotify.h>
#include <unistd.h>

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
    std::vector<double> recordWrites;
    int watch = -1;
};

// The writings of records of opened items that `fd` (inotify) has seen since the last call:
// each writes a temporary file of a new name beside the record, then renames it into place
// (the renames, all to one name, are merged into one event while unread, so the temporary
// files are counted).
std::map<int, int> recordWritesSeen(int fd)
{
    std::map<int, int> writes;
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return writes;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string_view name(event->len > 0 ? event->name : "");
            if ((event->mask & IN_CREATE) && name.starts_with(".corvane-opened-items")
                && name.find(".tmp-") != std::string_view::npos)
                ++writes[event->wd];
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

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

    std::vector<Layout> layouts = {{"none shut", dir / "none", {}, {}},
                                   {"one shut folder in each mod folder", dir / "parents", {}, {}},
                                   {"all shut folders in one parent", dir / "one-parent", {}, {}}};
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        install(layouts[i].base, 1);
        const fs::path game = PackageInstaller::gameRoot(layouts[i].base, configuration.packagePlatform);
        leaveModFolders(game, folders, static_cast<int>(i));
        layouts[i].watch = ::inotify_add_watch(notify, game.parent_path().c_str(), IN_CREATE);
        install(layouts[i].base, 0); // warms the caches alike
    }
    recordWritesSeen(notify);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < layouts.size(); ++turn) {
            Layout& layout = layouts[(turn + static_cast<std::size_t>(round)) % layouts.size()];
            ::sync();
            const auto start = std::chrono::steady_clock::now();
            install(layout.base, round + 1);
            layout.seconds.push_back(Bench::seconds(std::chrono::steady_clock::now() - start));
            layout.recordWrites.push_back(recordWritesSeen(notify)[layout.watch]);
        }
    }
    std::printf("update of a game with %d mod folders, %d rounds\n", folders, rounds);
    for (const Layout& layout : layouts) {
        Bench::printSpread(layout.name, layout.seconds, "s");
        std::printf("  %-34s %.0f writings of the record an update\n", "", Bench::spread(layout.recordWrites).median);
    }
    const double none = Bench::spread(layouts[0].seconds).median;
    for (std::size_t i = 1; i < layouts.size(); ++i)
        std::printf("%s: %.2f times the update with none shut\n", layouts[i].name,
                    Bench::spread(layouts[i].seconds).median / none);
    // Shut folders are opened before they are removed; a command line of this program's own.
    // The folder itself stays when its parent is another user's.
    const std::string quoted = "'" + dir.string() + "'";
    return std::system(("chmod -R u+rwx " + quoted + " && find " + quoted + " -mindepth 1 -delete && (rmdir " + quoted
                        + " 2>/dev/null; true)").c_str()) == 0 ? 0 : 1;
}
