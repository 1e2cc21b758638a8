// Opens a generated archive of many entries with the installer's ZIP reader, round by round, and
// prints the time and the peak memory each opening takes (in a child process, so each round's
// peak is its own). The archive is read from the page cache after the first round, as the
// installer reads it right after hashing it. Asserts nothing.
// Options: --files=N (default 199994: 200,000 entries with the game's own six), --megabytes=N
// (default 64), --rounds=N (default 7), --dir=PATH (default: below the system's temporary folder).
#include "BenchPackage.h"

#include <LauncherKit/ZipArchive.h>

#include <cstdio>

using namespace LauncherKit;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    Bench::PackageShape shape;
    shape.fileCount = int(Bench::argument(argc, argv, "files", 199'994));
    shape.totalBytes = Bench::argument(argc, argv, "megabytes", 64) << 20;
    const int rounds = int(Bench::argument(argc, argv, "rounds", 7));
    const fs::path work = fs::path(Bench::textArgument(argc, argv, "dir", fs::temp_directory_path().string()))
        / ("corvane-zip-open-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path archive = work / "package.zip";
    std::printf("building package: %d files, %llu MiB unpacked...\n", shape.fileCount,
                static_cast<unsigned long long>(shape.totalBytes >> 20));
    std::fflush(stdout);
    Bench::writeInChild(shape, archive);
    std::printf("archive: %.1f MiB\n", double(fs::file_size(archive)) / 1048576.0);

    std::vector<double> times, peaks;
    std::size_t entries = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto [seconds, peakMiB] = Bench::timeInChild([&] {
            ZipArchive zip(archive);
            if (zip.entries().empty())
                std::abort();
        });
        times.push_back(seconds);
        peaks.push_back(peakMiB);
    }
    entries = ZipArchive(archive).entries().size();
    std::printf("%zu entries, %d rounds\n", entries, rounds);
    Bench::printSpread("open and list", times, " s");
    Bench::printSpread("peak memory above start", peaks, " MiB");
    fs::remove_all(work);
    return 0;
}
