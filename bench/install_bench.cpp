// Installs a generated package of about 1 GiB unpacked and compares the time with `unzip -q`
// extracting the same archive in the same run; reports the installer's peak memory above its
// start. Options: --megabytes=N (default 1024), --files=N (default 4000), --rounds=N (default 2),
// --dir=PATH (default: a folder below the system's temporary folder).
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
    shape.fileCount = int(Bench::argument(argc, argv, "files", 4000));
    const int rounds = int(Bench::argument(argc, argv, "rounds", 2));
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

    double bestUnzip = 1e30, bestInstall = 1e30;
    long peakAboveStartKB = 0;
    for (int round = 0; round < rounds; ++round) {
        const fs::path unzipped = work / "unzip";
        fs::remove_all(unzipped);
        double unzipTime = Bench::timeCommand("unzip -q -o '" + archive.string() + "' -d '" + unzipped.string() + "'");
        fs::remove_all(unzipped);

        const fs::path base = work / "games";
        fs::remove_all(base);
        const long startKB = Bench::statusKilobytes("VmRSS");
        Bench::resetPeakMemory();
        auto start = std::chrono::steady_clock::now();
        PackageInstaller::install(archive, release, base, configuration, {});
        double installTime = Bench::seconds(std::chrono::steady_clock::now() - start);
        const long peakKB = Bench::statusKilobytes("VmHWM");
        fs::remove_all(base);

        std::printf("round %d: unzip -q %.2f s, install %.2f s, ratio %.2f, peak memory above start %.1f MiB\n",
                    round + 1, unzipTime, installTime, installTime / unzipTime, double(peakKB - startKB) / 1024.0);
        bestUnzip = std::min(bestUnzip, unzipTime);
        bestInstall = std::min(bestInstall, installTime);
        peakAboveStartKB = std::max(peakAboveStartKB, peakKB - startKB);
    }
    std::printf("best: unzip -q %.2f s, install %.2f s, ratio %.2f (target <= 1.2); peak above start %.1f MiB "
                "(target < 64)\n",
                bestUnzip, bestInstall, bestInstall / bestUnzip, double(peakAboveStartKB) / 1024.0);
    fs::remove_all(work);
    return 0;
}
