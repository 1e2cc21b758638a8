// Full-package download over loopback HTTPS compared with the curl command-line tool fetching the
// same file from the same server in the same run. The server runs in a process of its own, and
// each side's every download runs in a fresh process of its own, timed from the start of that
// process to its end, so both pay for starting, loading their libraries and the TLS handshake as
// a user's download does.
// Each round runs both, in alternating order, into the same folder; each round gives one ratio
// (curl's time over ours), so a change of the machine's load between rounds touches both sides
// alike. The figures are the median and the range over the rounds (at least 5).
// Options: --megabytes=N (package size, default 512), --rounds=N (default 5), --dir=PATH.
//
// --pause-at-mb=N[,N...] measures a pause instead: each round runs our download until N MiB are
// received, then stops it as a player's pause (or a quit) does and prints how long the stopped
// download took to return, its resume data written. What was received is still in the page cache,
// as it is on a player's machine.
// --without-validators=1 serves the package with no ETag or Last-Modified, so a paused download
// cannot be resumed: its pause drops the partial body instead of writing resume data.
#include "BenchPackage.h"
#include "BenchSupport.h"
#include "PackageHost.h"
#include "TestPlatform.h"

#include <LauncherKit/DownloadService.h>
#include <LauncherKit/PackageInstaller.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

// Ours against curl, in throughput: at least 0.9 was asked for, 1.2 is the stretch.
constexpr double requiredRatio = 0.9;
constexpr double stretchRatio = 1.2;

// Writes `bytes` pseudo-random bytes in 1 MiB blocks and returns their SHA-256 text.
std::string writeRandomFile(const fs::path& path, std::uint64_t bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create package");
    std::string block(1 << 20, '\0');
    std::uint64_t state = 0x243F6A8885A308D3ull;
    std::uint64_t written = 0;
    while (written < bytes) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(block.data() + i, &state, 8);
        }
        std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), bytes - written));
        if (::write(fd, block.data(), n) != ssize_t(n))
            throw std::runtime_error("cannot write package");
        written += n;
    }
    // On disk before any round, so that its write-back does not share the disk with a round's.
    if (::fdatasync(fd) != 0)
        throw std::runtime_error("cannot flush package");
    ::close(fd);
    return PackageInstaller::hash(path);
}

Bench::Spread printSpread(const char* label, const std::vector<double>& values, const char* unit)
{
    const Bench::Spread s = Bench::spread(values);
    std::printf("  %-34s median %9.3f%s  range %.3f - %.3f\n", label, s.median, unit, s.low, s.high);
    return s;
}

// The package a measured child downloads, as its command line names it.
GameRelease benchRelease(int argc, char** argv)
{
    GameRelease release;
    release.releaseID = 1;
    release.channel = "stable";
    release.version = "1.0.0";
    release.packageURL = *URL::parse(Bench::textArgument(argc, argv, "url"));
    release.sha256 = Bench::textArgument(argc, argv, "sha");
    release.size = std::int64_t(Bench::argument(argc, argv, "size", 0));
    return release;
}

// The measured child: one download of the package into the cache folder, as the launcher makes
// it (the download's own session settings, trusting the bench server). Prints the number of
// progress reports.
int downloadOnce(int argc, char** argv)
{
    const GameRelease release = benchRelease(argc, argv);
    HTTPSessionOptions options = DownloadService::defaultSessionOptions();
    options.caFile = Bench::textArgument(argc, argv, "ca");
    std::size_t reports = 0;
    const fs::path result = DownloadService::download(
        release, Bench::textArgument(argc, argv, "cache"), [&](const TransferProgress&) { ++reports; }, {},
        std::make_shared<HTTPSession>(options));
    if (std::int64_t(fs::file_size(result)) != release.size)
        return 1;
    std::printf("%zu\n", reports);
    return 0;
}

// The measured child of a pause: downloads until --pause-at bytes are received, then stops.
// Prints "<seconds from the stop until the download returned> <bytes received then>".
int pauseOnce(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    const GameRelease release = benchRelease(argc, argv);
    const std::int64_t pauseAt = std::int64_t(Bench::argument(argc, argv, "pause-at", 0));
    HTTPSessionOptions options = DownloadService::defaultSessionOptions();
    options.caFile = Bench::textArgument(argc, argv, "ca");
    std::stop_source pause;
    Clock::time_point pausedAt;
    std::int64_t receivedAt = 0;
    try {
        DownloadService::download(
            release, Bench::textArgument(argc, argv, "cache"),
            [&](const TransferProgress& progress) {
                if (receivedAt == 0 && progress.received >= pauseAt) {
                    receivedAt = progress.received;
                    pausedAt = Clock::now();
                    pause.request_stop();
                }
            },
            pause.get_token(), std::make_shared<HTTPSession>(options));
        std::fprintf(stderr, "the download ended before the pause\n");
        return 1;
    } catch (const OperationCancelled&) {
    }
    std::printf("%.6f %lld\n", std::chrono::duration<double>(Clock::now() - pausedAt).count(),
                static_cast<long long>(receivedAt));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!Bench::textArgument(argc, argv, "run-download").empty())
        return downloadOnce(argc, argv);
    if (!Bench::textArgument(argc, argv, "run-pause").empty())
        return pauseOnce(argc, argv);

    const std::uint64_t size = std::uint64_t(Bench::argument(argc, argv, "megabytes", 512)) << 20;
    const int rounds = std::max(5, int(Bench::argument(argc, argv, "rounds", 5)));
    const fs::path work = fs::path(Bench::textArgument(argc, argv, "dir", fs::temp_directory_path().string()))
        / ("corvane-download-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path package = work / "package.zip";
    const bool withoutValidators = Bench::argument(argc, argv, "without-validators", 0) != 0;

    std::printf("writing a %llu MiB package...\n", static_cast<unsigned long long>(size >> 20));
    std::fflush(stdout);
    const std::string sha = writeRandomFile(package, size);

    // The server: a child process, forked before this process starts any thread. It serves the
    // package until this process is done with it.
    Bench::ServerProcess server([&](const Bench::ServerProcess::Announce& announce) {
        TestSupport::TestPlatform platform;
        TestSupport::PackageHost host(platform);
        TestSupport::ServeOptions options;
        options.pieceSize = 256 * 1024;
        options.sendValidators = !withoutValidators;
        host.serveFile("/packages/bench.zip", package, options);
        announce(platform.url("/packages/bench.zip"), platform.caFile().string());
    }); // the child's server and its certificate folder go when the lambda returns
    const std::string url = server.address();
    const std::string caFile = server.caFile().string();

    const fs::path curlOut = work / "curl.out";
    const fs::path cache = work / "cache";
    const fs::path archive = cache / (sha + ".zip");
    // Each side's result is checked once, after its timed run.
    auto check = [&](const fs::path& file, int round) {
        if (fs::file_size(file) != size || (round == 0 && PackageInstaller::hash(file) != sha))
            throw std::runtime_error("wrong download: " + file.string());
    };
    const std::vector<std::int64_t> pauses = Bench::mebibyteList(argc, argv, "pause-at-mb");
    for (const std::int64_t pauseAt : pauses) {
        if (std::uint64_t(pauseAt) >= size)
            throw std::runtime_error("a pause point lies beyond the package");
        std::vector<double> took;
        for (int round = 0; round < rounds; ++round) {
            fs::remove_all(cache);
            const Bench::TimedRun run = Bench::runTimed(
                {"/proc/self/exe", "--run-pause=1", "--url=" + url, "--ca=" + caFile, "--sha=" + sha,
                 "--size=" + std::to_string(size), "--cache=" + cache.string(), "--pause-at=" + std::to_string(pauseAt)});
            double seconds = 0;
            long long received = 0;
            if (std::sscanf(run.output.c_str(), "%lf %lld", &seconds, &received) != 2)
                throw std::runtime_error("the paused run printed no figures");
            if (fs::exists(DownloadService::resumeURL(archive)) == withoutValidators)
                throw std::runtime_error(withoutValidators ? "the paused run left resume data without a validator"
                                                           : "the paused run left no resume data");
            std::printf("  round %d: paused with %.0f MiB received: returned after %.3f s\n", round + 1,
                        double(received) / 1048576.0, seconds);
            std::fflush(stdout);
            took.push_back(seconds * 1000);
        }
        printSpread("pause until the download returned", took, " ms");
    }
    if (!pauses.empty()) {
        fs::remove_all(work);
        return 0;
    }

    std::vector<Bench::TimedRun> curlRuns, ourRuns;
    auto runOurs = [&](int round) {
        fs::remove_all(cache);
        ourRuns.push_back(Bench::runTimed({"/proc/self/exe", "--run-download=1", "--url=" + url, "--ca=" + caFile,
                                           "--sha=" + sha, "--size=" + std::to_string(size),
                                           "--cache=" + cache.string()}));
        check(archive, round);
        fs::remove_all(cache);
    };
    auto runCurl = [&](int round) {
        fs::remove(curlOut);
        curlRuns.push_back(Bench::runTimed({"curl", "-s", "-f", "--cacert", caFile, "-o", curlOut.string(), url}));
        check(curlOut, round);
        fs::remove(curlOut);
    };

    std::vector<double> ratios, cpuRatios;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            runCurl(round);
            runOurs(round);
        } else {
            runOurs(round);
            runCurl(round);
        }
        const Bench::TimedRun& tool = curlRuns.back();
        const Bench::TimedRun& ours = ourRuns.back();
        ratios.push_back(tool.seconds / ours.seconds);
        cpuRatios.push_back(tool.cpu / ours.cpu);
        std::printf("round %d (%s first): curl %.2f s, ours %.2f s, ratio %.3f; CPU: curl %.2f s, ours %.2f s\n",
                    round + 1, round % 2 == 0 ? "curl" : "ours", tool.seconds, ours.seconds, tool.seconds / ours.seconds,
                    tool.cpu, ours.cpu);
        std::fflush(stdout);
    }

    const double mib = double(size) / 1048576.0;
    auto column = [](const std::vector<Bench::TimedRun>& runs, auto field) {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(field(run));
        return values;
    };
    auto throughput = [&](const Bench::TimedRun& run) { return mib / run.seconds; };
    auto cpu = [](const Bench::TimedRun& run) { return run.cpu; };
    auto peak = [](const Bench::TimedRun& run) { return double(run.peakKB) / 1024.0; };

    std::printf("%d MiB, %d rounds, each download a fresh process, order alternating (median, range):\n", int(size >> 20),
                rounds);
    printSpread("curl", column(curlRuns, throughput), " MiB/s");
    printSpread("DownloadService.download", column(ourRuns, throughput), " MiB/s");
    const Bench::Spread ratio = printSpread("throughput ratio (ours / curl)", ratios, "");
    std::printf("  %-34s target at least %.1f (stretch; at least %.1f required): %s\n", "", stretchRatio, requiredRatio,
                ratio.median >= stretchRatio ? "met"
                    : ratio.median >= requiredRatio ? "required met, stretch NOT met"
                                                    : "NOT met");
    std::printf("process CPU seconds:\n");
    printSpread("curl", column(curlRuns, cpu), " s");
    printSpread("DownloadService.download", column(ourRuns, cpu), " s");
    printSpread("CPU efficiency (curl CPU / ours)", cpuRatios, "");
    std::printf("peak resident memory of each process:\n");
    printSpread("curl", column(curlRuns, peak), " MiB");
    printSpread("DownloadService.download", column(ourRuns, peak), " MiB");
    std::printf("progress reports in the last run: %s", ourRuns.back().output.c_str());
    fs::remove_all(work);
    return 0;
}
