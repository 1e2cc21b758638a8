// Installs a generated package and compares the time, round by round, with two peers unpacking
// the same archive to the same file system: `unzip -q` and `bsdtar -xf` (Debian package
// libarchive-tools), each followed by `sync -f`, since the installer flushes what it writes
// before it swaps the game into place. Every run starts with nothing dirty left by the one
// before. The installer runs in a child process: its peak memory above its start is its own.
// Prints medians and ranges of the paired runs; asserts nothing.
// Options: --megabytes=N (default 1024), --files=N (default 5000), --rounds=N (default 3),
// --dir=PATH (default: a folder below the system's temporary folder). The many-entries case:
// --files=199994 --megabytes=256 (200,000 entries with the game's own six).
#include "BenchPackage.h"

#include <LauncherKit/PackageInstaller.h>

#include <algorithm>
#include <cstdio>

using namespace LauncherKit;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    Bench::PackageShape shape;
    shape.totalBytes = Bench::argument(argc, argv, "megabytes", 1024) << 20;
    shape.fileCount = int(Bench::argument(argc, argv, "files", 5000));
    const int rounds = int(Bench::argument(argc, argv, "rounds", 3));
    fs::path work = fs::temp_directory_path() / ("corvane-install-bench-" + std::to_string(getpid()));
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--dir=", 0) == 0)
            work = fs::path(argv[i] + 6) / ("corvane-install-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path archive = work / "package.zip";

    std::printf("building package: %d files, %llu MiB unpacked...\n", shape.fileCount,
                static_cast<unsigned long long>(shape.totalBytes >> 20));
    std::fflush(stdout);
    Bench::writeInChild(shape, archive);
    const auto release = Bench::release(archive, shape.version);
    const auto configuration = Bench::configuration();
    std::printf("archive: %.1f MiB\n", double(fs::file_size(archive)) / 1048576.0);

    const std::string target = "'" + work.string() + "'";
    const std::string flush = "sync -f " + target;
    Bench::timeCommand(flush);
    std::vector<double> unzipTimes, bsdtarTimes, installTimes, unzipRatios, bsdtarRatios, peaks;
    for (int round = 0; round < rounds; ++round) {
        const fs::path unpacked = work / "peer";
        fs::remove_all(unpacked);
        fs::create_directories(unpacked);
        Bench::timeCommand(flush);
        const double unzip = Bench::timeCommand("unzip -q -o '" + archive.string() + "' -d '" + unpacked.string()
                                                + "' && " + flush);
        fs::remove_all(unpacked);
        fs::create_directories(unpacked);
        Bench::timeCommand(flush);
        const double bsdtar = Bench::timeCommand("bsdtar -xf '" + archive.string() + "' -C '" + unpacked.string()
                                                 + "' && " + flush);
        fs::remove_all(unpacked);

        const fs::path base = work / "games";
        fs::remove_all(base);
        Bench::timeCommand(flush);
        auto [install, peak] = Bench::timeInChild(
            [&] { PackageInstaller::install(archive, release, base, configuration, {}); });
        fs::remove_all(base);

        std::printf("round %d: unzip -q + sync %.2f s, bsdtar -xf + sync %.2f s, install %.2f s "
                    "(x%.2f of unzip, x%.2f of bsdtar), peak above start %.1f MiB\n",
                    round + 1, unzip, bsdtar, install, install / unzip, install / bsdtar, peak);
        std::fflush(stdout);
        unzipTimes.push_back(unzip);
        bsdtarTimes.push_back(bsdtar);
        installTimes.push_back(install);
        unzipRatios.push_back(install / unzip);
        bsdtarRatios.push_back(install / bsdtar);
        peaks.push_back(peak);
    }
    std::printf("%d paired rounds, %d files, %llu MiB:\n", rounds, shape.fileCount,
                static_cast<unsigned long long>(shape.totalBytes >> 20));
    Bench::printSpread("unzip -q + sync -f", unzipTimes, " s");
    Bench::printSpread("bsdtar -xf + sync -f", bsdtarTimes, " s");
    Bench::printSpread("install", installTimes, " s");
    Bench::printSpread("install / (unzip -q + sync)", unzipRatios, "");
    Bench::printSpread("install / (bsdtar -xf + sync)", bsdtarRatios, "");
    Bench::printSpread("peak memory above start", peaks, " MiB");
    std::printf("targets: 1 GiB in 5,000 files <= 1.0 x bsdtar, peak < 32 MiB; "
                "200,000 entries <= 1.2 x unzip, peak < 96 MiB\n");
    fs::remove_all(work);
    return 0;
}
