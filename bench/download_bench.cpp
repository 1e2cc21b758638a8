// Full-package download over loopback HTTPS compared with the curl command-line tool fetching the
// same file from the same server in the same run, and the process's peak memory. The server runs
// in a process of its own, so neither side's figures carry its work.
// Each round runs both, in alternating order, into the same folder; each round gives one ratio
// (curl's time over ours), so a change of the machine's load between rounds touches both sides
// alike. The figures are the median and the range over the rounds.
// Options: --megabytes=N (package size, default 512), --rounds=N (default 5), --dir=PATH.
#include "BenchSupport.h"
#include "PackageHost.h"
#include "TestPlatform.h"

#include <LauncherKit/ChunkManifest.h>
#include <LauncherKit/DownloadService.h>
#include <LauncherKit/PackageInstaller.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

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
    ::close(fd);
    return PackageInstaller::hash(path);
}

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// CPU seconds (user and system) of this process, every thread included.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Prints the median and range; returns the median.
double printSpread(const char* label, std::vector<double> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    std::printf("  %-34s median %8.3f%s  range %.3f - %.3f\n", label, median, unit, values.front(), values.back());
    return median;
}

double runCurl(const std::string& url, const fs::path& ca, const fs::path& output, double& childCPU)
{
    std::vector<std::string> args = {"curl", "-s", "-f", "--cacert", ca.string(), "-o", output.string(), url};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start curl");
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    double elapsed = seconds(std::chrono::steady_clock::now() - start);
    childCPU = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("curl failed");
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t size = std::uint64_t(Bench::argument(argc, argv, "megabytes", 512)) << 20;
    const int rounds = std::max(1, int(Bench::argument(argc, argv, "rounds", 5)));
    fs::path work = fs::temp_directory_path() / ("corvane-download-bench-" + std::to_string(getpid()));
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--dir=", 0) == 0)
            work = fs::path(argv[i] + 6) / ("corvane-download-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path package = work / "package.zip";

    std::printf("writing a %llu MiB package...\n", static_cast<unsigned long long>(size >> 20));
    std::fflush(stdout);
    const std::string sha = writeRandomFile(package, size);
    const long startKB = Bench::peakKilobytes();

    // The server: a child process, forked before this process starts any thread. It serves the
    // package until this process is done with it.
    Bench::ServerProcess server([&](const Bench::ServerProcess::Announce& announce) {
        TestSupport::TestPlatform platform;
        TestSupport::PackageHost host(platform);
        TestSupport::ServeOptions options;
        options.pieceSize = 256 * 1024;
        host.serveFile("/packages/bench.zip", package, options);
        announce(platform.url("/packages/bench.zip"), platform.caFile().string());
    }); // the child's server and its certificate folder go when the lambda returns
    const std::string url = server.address();
    const fs::path caFile = server.caFile();

    GameRelease release;
    release.releaseID = 1;
    release.channel = "stable";
    release.version = "1.0.0";
    release.packageURL = *URL::parse(url);
    release.sha256 = sha;
    release.size = std::int64_t(size);
    HTTPSessionOptions sessionOptions;
    sessionOptions.caFile = caFile;
    sessionOptions.idleTimeout = std::chrono::seconds(60);
    sessionOptions.requestTimeout = std::chrono::seconds(86400);
    auto session = std::make_shared<HTTPSession>(sessionOptions);

    std::vector<double> curlTimes, ourTimes, ratios, curlCPU, ourCPU, cpuRatios;
    std::size_t reports = 0;
    const fs::path curlOut = work / "curl.out";
    const fs::path cache = work / "cache";
    auto runOurs = [&](int round) {
        fs::remove_all(cache);
        reports = 0;
        const double cpuBefore = cpuSeconds();
        auto start = std::chrono::steady_clock::now();
        fs::path result = DownloadService::download(
            release, cache, [&](const TransferProgress&) { ++reports; }, {}, session);
        double elapsed = seconds(std::chrono::steady_clock::now() - start);
        ourCPU.push_back(cpuSeconds() - cpuBefore);
        if (fs::file_size(result) != size)
            throw std::runtime_error("wrong size");
        if (round == 0 && PackageInstaller::hash(result) != sha)
            throw std::runtime_error("wrong content");
        fs::remove_all(cache);
        return elapsed;
    };
    auto runTool = [&] {
        fs::remove(curlOut);
        double child = 0;
        double elapsed = runCurl(url, caFile, curlOut, child);
        curlCPU.push_back(child);
        if (fs::file_size(curlOut) != size)
            throw std::runtime_error("curl: wrong size");
        fs::remove(curlOut);
        return elapsed;
    };
    for (int round = 0; round < rounds; ++round) {
        double ours = 0, tool = 0;
        if (round % 2 == 0) {
            tool = runTool();
            ours = runOurs(round);
        } else {
            ours = runOurs(round);
            tool = runTool();
        }
        cpuRatios.push_back(curlCPU.back() / ourCPU.back());
        curlTimes.push_back(tool);
        ourTimes.push_back(ours);
        ratios.push_back(tool / ours);
        std::printf("round %d: curl %.2f s, DownloadService %.2f s, ratio %.3f; client CPU: curl %.2f s, ours %.2f s\n",
                    round + 1, tool, ours, tool / ours, curlCPU.back(), ourCPU.back());
        std::fflush(stdout);
    }
    const double mib = double(size) / 1048576.0;
    auto throughput = [&](std::vector<double> times) {
        for (double& t : times)
            t = mib / t;
        return times;
    };
    std::printf("over %d rounds (median, range):\n", rounds);
    printSpread("curl", throughput(curlTimes), " MiB/s");
    printSpread("DownloadService.download", throughput(ourTimes), " MiB/s");
    const double ratio = printSpread("throughput ratio (ours / curl)", ratios, "");
    std::printf("  %-34s target at least 1.2 (stretch): %s\n", "", ratio >= 1.2 ? "met" : "NOT met");
    std::printf("client CPU seconds (curl: the child's; ours: this process's):\n");
    printSpread("curl", curlCPU, " s");
    printSpread("DownloadService.download", ourCPU, " s");
    printSpread("CPU efficiency (curl CPU / ours)", cpuRatios, "");
    std::printf("progress reports in the last run: %zu\n", reports);
    std::printf("peak resident memory of the client: %ld KiB at start, %ld KiB at the end\n", startKB,
                Bench::peakKilobytes());
    fs::remove_all(work);
    return 0;
}
