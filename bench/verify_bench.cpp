// Verifies an installed generated game and compares the throughput, round by round, with
// coreutils `sha256sum` over the same files, both with a warm page cache. Each verification
// runs in a fresh process, as a player's first verification after a start does (thread pool,
// buffers and the hashing library all start cold), and the order of the pair alternates from
// round to round. Prints medians and ranges of the paired runs; asserts nothing.
// Options: --megabytes=N (default 1024), --files=N (default 5000), --rounds=N (default 5),
// --dir=PATH. The many-small-files case: --files=199994 --megabytes=256 (200,000 entries with
// the game's own six).
#include "BenchPackage.h"

#include <LauncherKit/PackageInstaller.h>

#include <algorithm>
#include <cstdio>

using namespace LauncherKit;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    // The measured process: one verification of the game folder named, then exit.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--verify-once=", 0) == 0) {
            try {
                PackageInstaller::verify(argv[i] + 14, {});
                return 0;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "verify: %s\n", error.what());
                return 1;
            }
        }

    Bench::PackageShape shape;
    shape.totalBytes = Bench::argument(argc, argv, "megabytes", 1024) << 20;
    shape.fileCount = int(Bench::argument(argc, argv, "files", 5000));
    const int rounds = int(Bench::argument(argc, argv, "rounds", 5));
    fs::path work = fs::temp_directory_path() / ("corvane-verify-bench-" + std::to_string(getpid()));
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--dir=", 0) == 0)
            work = fs::path(argv[i] + 6) / ("corvane-verify-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path archive = work / "package.zip";
    Bench::writeInChild(shape, archive);
    const auto configuration = Bench::configuration();
    const fs::path base = work / "games";
    auto installed = PackageInstaller::install(archive, Bench::release(archive, shape.version), base, configuration, {});
    fs::remove(archive);
    const fs::path game = PackageInstaller::gameRoot(base, configuration.packagePlatform);

    std::uint64_t bytes = 0;
    for (const auto& [path, value] : installed.files)
        if (!value.starts_with("symlink:"))
            bytes += fs::file_size(game / path);
    const double megabytes = double(bytes) / 1048576.0;
    std::printf("installed: %zu receipt entries, %.1f MiB\n", installed.files.size(), megabytes);

    const std::string sha256sum = "cd '" + game.string()
        + "' && find . -type f ! -name .corvane-install.json -print0 | xargs -0 sha256sum > /dev/null";
    const std::string verifyOnce = "'" + fs::read_symlink("/proc/self/exe").string() + "' '--verify-once="
        + game.string() + "'";
    Bench::timeCommand(sha256sum); // warms the page cache for both
    Bench::timeCommand(verifyOnce);

    std::vector<double> toolTimes, verifyTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        double tool = 0, verify = 0;
        if (round % 2 == 0) {
            tool = Bench::timeCommand(sha256sum);
            verify = Bench::timeCommand(verifyOnce);
        } else {
            verify = Bench::timeCommand(verifyOnce);
            tool = Bench::timeCommand(sha256sum);
        }
        std::printf("round %d (%s first): sha256sum %.2f s (%.0f MiB/s), verify %.2f s (%.0f MiB/s), x%.2f\n",
                    round + 1, round % 2 == 0 ? "sha256sum" : "verify", tool, megabytes / tool, verify,
                    megabytes / verify, tool / verify);
        std::fflush(stdout);
        toolTimes.push_back(tool);
        verifyTimes.push_back(verify);
        ratios.push_back(tool / verify);
    }
    std::printf("%d paired rounds, %zu entries, %.0f MiB, each verification in a fresh process:\n", rounds,
                installed.files.size(), megabytes);
    Bench::printSpread("sha256sum", toolTimes, " s");
    Bench::printSpread("verify", verifyTimes, " s");
    Bench::printSpread("throughput verify / sha256sum", ratios, "");
    std::printf("  targets: >= 3 x at 200,000 small files; >= 5 x at 1 GiB in 5,000 files\n");
    fs::remove_all(work);
    return 0;
}
