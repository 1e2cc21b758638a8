// Installs a generated package and compares the time, round by round, with two peers unpacking
// the same archive to the same file system: `unzip -q` and `bsdtar -xf` (Debian package
// libarchive-tools), each followed by `sync -f`, since the installer flushes what it writes
// before it swaps the game into place. Every run starts with nothing dirty left by the one
// before, and the order of the three runs rotates from round to round. The installer runs in a
// child process: its peak memory above its start is its own.
//
// Each round also installs the package, and a small one (16 files, 64 KiB), while another
// program holds unsynced data (--writer-mib, default 2048; 0 leaves it out): the install
// flushes only what it wrote, so its time should follow the package, not the other program.
// The small package's figure is the seconds the other program's data adds to it, what a player
// notices, beside the time `sync -f` takes to flush that data (what a flush of the whole file
// system would add): a flush of each file waits a little for the journal it shares with the
// other program, so the added time is small but not nil, and no ratio to the time without can
// show that.
// The other program's file is deleted after each run, so its data never stays on the disk.
// With --busy=N, N busy loops (processes of this bench, each ending by itself after at most ten
// minutes) keep the other cores busy during every run, the peers' and the install's alike.
// Prints medians and ranges of the paired runs beside the targets; asserts nothing.
// Options: --megabytes=N (default 1024), --files=N (default 5000), --links=N (default 0),
// --rounds=N (default 5), --writer-mib=N, --busy=N (default 0), --dir=PATH (default: a folder
// below the system's temporary folder). The many-entries cases: --files=29994 --megabytes=40
// and --files=199994 --megabytes=256 (30,000 and 200,000 entries with the game's own six).
#include "BenchPackage.h"

#include <LauncherKit/PackageInstaller.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

// Writes `mebibytes` of data to `file` in a child process and leaves it unsynced.
void writeUnsynced(const fs::path& file, std::uint64_t mebibytes)
{
    pid_t child = fork();
    if (child == 0) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::string block(1 << 20, 'w');
        for (std::uint64_t i = 0; fd >= 0 && i < mebibytes; ++i) {
            block[i % block.size()] = char(i);
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
                _exit(1);
        }
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "could not write the unsynced data\n");
        std::exit(1);
    }
}

// Busy loops in processes of their own for as long as the object lives; each also stops by
// itself after ten minutes, so none outlives a bench that was killed.
class BusyLoops {
public:
    explicit BusyLoops(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
                volatile std::uint64_t spin = 0;
                while (std::chrono::steady_clock::now() < end)
                    for (int k = 0; k < 100'000; ++k)
                        spin = spin + 1;
                _exit(0);
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~BusyLoops()
    {
        for (pid_t child : children_)
            kill(child, SIGKILL);
        for (pid_t child : children_)
            waitpid(child, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> children_;
};

// The load average over the last minute, as /proc/loadavg gives it.
double loadAverage()
{
    double load = -1;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

} // namespace

int main(int argc, char** argv)
{
    Bench::PackageShape shape;
    shape.totalBytes = Bench::argument(argc, argv, "megabytes", 1024) << 20;
    shape.fileCount = int(Bench::argument(argc, argv, "files", 5000));
    shape.linkCount = int(Bench::argument(argc, argv, "links", 0));
    const int rounds = int(Bench::argument(argc, argv, "rounds", 5));
    const std::uint64_t writerMiB = Bench::argument(argc, argv, "writer-mib", 2048);
    const auto busy = static_cast<unsigned>(Bench::argument(argc, argv, "busy", 0));
    fs::path work = fs::temp_directory_path() / ("corvane-install-bench-" + std::to_string(getpid()));
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--dir=", 0) == 0)
            work = fs::path(argv[i] + 6) / ("corvane-install-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path archive = work / "package.zip";
    const fs::path smallArchive = work / "small.zip";

    std::printf("building package: %d files, %d links, %llu MiB unpacked...\n", shape.fileCount, shape.linkCount,
                static_cast<unsigned long long>(shape.totalBytes >> 20));
    std::fflush(stdout);
    Bench::writeInChild(shape, archive);
    Bench::PackageShape smallShape;
    smallShape.totalBytes = 64 << 10;
    smallShape.fileCount = 16;
    Bench::writeInChild(smallShape, smallArchive);
    const auto release = Bench::release(archive, shape.version);
    const auto smallRelease = Bench::release(smallArchive, smallShape.version);
    const auto configuration = Bench::configuration();
    std::printf("archive: %.1f MiB\n", double(fs::file_size(archive)) / 1048576.0);

    const std::string target = "'" + work.string() + "'";
    const std::string flush = "sync -f " + target;
    const fs::path unpacked = work / "peer";
    const fs::path base = work / "games";
    const fs::path writerFile = work / "unsynced.bin";
    auto peer = [&](const std::string& command) {
        fs::remove_all(unpacked);
        fs::create_directories(unpacked);
        Bench::timeCommand(flush);
        const BusyLoops loops(busy);
        const double seconds = Bench::timeCommand(command + " && " + flush);
        fs::remove_all(unpacked);
        return seconds;
    };
    // One install into an empty games folder; with `unsynced`, while another program's data
    // waits to be written.
    auto installRun = [&](const fs::path& package, const GameRelease& packageRelease, bool unsynced) {
        fs::remove_all(base);
        Bench::timeCommand(flush);
        if (unsynced)
            writeUnsynced(writerFile, writerMiB);
        const BusyLoops loops(busy);
        auto result = Bench::timeInChild(
            [&] { PackageInstaller::install(package, packageRelease, base, configuration, {}); });
        fs::remove(writerFile);
        fs::remove_all(base);
        return result;
    };

    Bench::timeCommand(flush);
    std::vector<double> unzipTimes, bsdtarTimes, installTimes, unzipRatios, bsdtarRatios, peaks;
    std::vector<double> writerTimes, writerRatios, smallTimes, smallWriterTimes, smallAdded, otherFlushTimes;
    for (int round = 0; round < rounds; ++round) {
        double unzip = 0, bsdtar = 0, install = 0, peak = 0;
        const std::array<std::function<void()>, 3> runs = {
            [&] { unzip = peer("unzip -q -o '" + archive.string() + "' -d '" + unpacked.string() + "'"); },
            [&] { bsdtar = peer("bsdtar -xf '" + archive.string() + "' -C '" + unpacked.string() + "'"); },
            [&] { std::tie(install, peak) = installRun(archive, release, false); },
        };
        for (std::size_t i = 0; i < runs.size(); ++i)
            runs[(i + std::size_t(round)) % runs.size()]();
        std::printf("round %d: unzip -q + sync %.2f s, bsdtar -xf + sync %.2f s, install %.2f s "
                    "(x%.2f of unzip, x%.2f of bsdtar), peak above start %.1f MiB, load %.1f\n",
                    round + 1, unzip, bsdtar, install, install / unzip, install / bsdtar, peak, loadAverage());
        unzipTimes.push_back(unzip);
        bsdtarTimes.push_back(bsdtar);
        installTimes.push_back(install);
        unzipRatios.push_back(install / unzip);
        bsdtarRatios.push_back(install / bsdtar);
        peaks.push_back(peak);
        if (writerMiB > 0) {
            const double withWriter = installRun(archive, release, true).first;
            double small = 0, smallWithWriter = 0;
            // The small pair in alternating order.
            if (round % 2 == 0) {
                small = installRun(smallArchive, smallRelease, false).first;
                smallWithWriter = installRun(smallArchive, smallRelease, true).first;
            } else {
                smallWithWriter = installRun(smallArchive, smallRelease, true).first;
                small = installRun(smallArchive, smallRelease, false).first;
            }
            // What flushing the other program's data takes by itself.
            Bench::timeCommand(flush);
            writeUnsynced(writerFile, writerMiB);
            double otherFlush = 0;
            {
                const BusyLoops loops(busy);
                otherFlush = Bench::timeCommand(flush);
            }
            fs::remove(writerFile);
            std::printf("         with %llu MiB of another program unsynced: install %.2f s (x%.2f); "
                        "small package %.3f s without, %.3f s with (+%.3f s); sync -f of that data %.2f s\n",
                        static_cast<unsigned long long>(writerMiB), withWriter, withWriter / install, small,
                        smallWithWriter, smallWithWriter - small, otherFlush);
            writerTimes.push_back(withWriter);
            writerRatios.push_back(withWriter / install);
            smallTimes.push_back(small);
            smallWriterTimes.push_back(smallWithWriter);
            smallAdded.push_back(smallWithWriter - small);
            otherFlushTimes.push_back(otherFlush);
        }
        std::fflush(stdout);
    }
    std::printf("%d paired rounds, %d files, %d links, %llu MiB, %u busy loops:\n", rounds, shape.fileCount,
                shape.linkCount, static_cast<unsigned long long>(shape.totalBytes >> 20), busy);
    Bench::printSpread("unzip -q + sync -f", unzipTimes, " s");
    Bench::printSpread("bsdtar -xf + sync -f", bsdtarTimes, " s");
    Bench::printSpread("install", installTimes, " s");
    Bench::printSpread("install / (unzip -q + sync)", unzipRatios, "");
    std::printf("    target: many small entries (30,000 and 200,000) <= 1.20\n");
    Bench::printSpread("install / (bsdtar -xf + sync)", bsdtarRatios, "");
    std::printf("    target: 1 GiB in 5,000 files <= 1.00\n");
    Bench::printSpread("peak memory above start", peaks, " MiB");
    std::printf("    target: < 96 MiB at 200,000 entries, < 32 MiB for 1 GiB in 5,000 files\n");
    if (writerMiB > 0) {
        std::printf("with %llu MiB of another program's data unsynced:\n", static_cast<unsigned long long>(writerMiB));
        Bench::printSpread("install", writerTimes, " s");
        Bench::printSpread("install, with / without", writerRatios, "");
        std::printf("    target: about 1.0 (the flush waits for the package's own data only)\n");
        Bench::printSpread("small package without", smallTimes, " s");
        Bench::printSpread("small package with", smallWriterTimes, " s");
        Bench::printSpread("small package, seconds added", smallAdded, " s");
        Bench::printSpread("other program's data, sync -f", otherFlushTimes, " s");
        std::printf("    reported: the seconds added, beside the flush of the other program's data\n"
                    "    (what a flush of the whole file system would add)\n");
    }
    fs::remove_all(work);
    return 0;
}
