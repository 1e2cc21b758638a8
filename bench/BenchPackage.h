#pragma once
// Shared by the install and verify benchmarks: a generated game package of mixed file sizes,
// built in a child process so its memory never counts against the measured process.
#include "BenchSupport.h"
#include "PackageBuilder.h"

#include <LauncherKit/GameRelease.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/URLSafety.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Bench {

struct PackageShape {
    std::uint64_t totalBytes = 1ULL << 30;
    int fileCount = 4000;
    int linkCount = 0; // links beside the files, each to a file of its own folder
    std::string version = "2.0.0";
};

inline std::uint64_t nextRandom(std::uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Sizes: most files small, some medium, a few large; scaled so they add up to totalBytes.
// Contents: one file in three is random (stored, as compressed assets are), the rest text-like
// and deflated.
inline TestSupport::PackageBuilder generatedPackage(const PackageShape& shape)
{
    TestSupport::PackageBuilder builder = TestSupport::gamePackage({shape.version});
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::vector<double> weights;
    double sum = 0;
    for (int i = 0; i < shape.fileCount; ++i) {
        std::uint64_t r = nextRandom(state) % 1000;
        double w = r < 900 ? 1 + double(nextRandom(state) % 64) : r < 990 ? 256 + double(nextRandom(state) % 2048)
                                                                         : 20000 + double(nextRandom(state) % 60000);
        weights.push_back(w);
        sum += w;
    }
    const std::string words = "grid power city substation transformer load demand supply 澜川能城 ";
    for (int i = 0; i < shape.fileCount; ++i) {
        auto size = static_cast<std::size_t>(double(shape.totalBytes) * weights[std::size_t(i)] / sum);
        std::string data(size, '\0');
        bool random = i % 3 == 0;
        if (random) {
            for (std::size_t k = 0; k + 8 <= size; k += 8) {
                std::uint64_t v = nextRandom(state);
                std::memcpy(data.data() + k, &v, 8);
            }
        } else {
            for (std::size_t k = 0; k < size; ++k)
                data[k] = words[(k * 7 + k / 4096 + std::size_t(i)) % words.size()];
        }
        TestSupport::PackageEntry entry;
        entry.path = "Ampervale/Data/pack" + std::to_string(i % 40) + "/asset" + std::to_string(i) + ".bin";
        entry.data = std::move(data);
        entry.permissions = 0644;
        entry.compress = !random;
        builder.add(std::move(entry));
    }
    for (int i = 0; i < shape.linkCount && i < shape.fileCount; ++i)
        builder.symlink("Ampervale/Data/pack" + std::to_string(i % 40) + "/link" + std::to_string(i),
                        "asset" + std::to_string(i) + ".bin");
    return builder;
}

// Writes the package in a child process; the caller's memory stays as it was.
inline void writeInChild(const PackageShape& shape, const std::filesystem::path& archive)
{
    pid_t child = fork();
    if (child == 0) {
        try {
            generatedPackage(shape).write(archive);
            _exit(0);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "package: %s\n", error.what());
            _exit(1);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "could not build the package\n");
        std::exit(1);
    }
}

inline LauncherKit::LauncherConfiguration configuration()
{
    LauncherKit::LauncherConfiguration c;
    c.apiBaseURL = LauncherKit::URLSafety::https("https://api.example.com/");
    c.gameReleasePath = "/wp-json/tarvo/v1/launcher/game-release";
    c.packagePlatform = LauncherKit::GamePlatform::macOS;
    c.macApplicationName = "Ampervale.app";
    c.versionFile = "versions/Ampervale_versions.dll";
    return c;
}

inline LauncherKit::GameRelease release(const std::filesystem::path& archive, const std::string& version)
{
    LauncherKit::GameRelease r;
    r.releaseID = 1;
    r.channel = "stable";
    r.version = version;
    r.packageURL = LauncherKit::URLSafety::https("https://api.example.com/p.zip");
    r.sha256 = TestSupport::sha256OfFile(archive);
    r.size = static_cast<std::int64_t>(std::filesystem::file_size(archive));
    return r;
}

inline double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs a shell command line made by this program (no outside input) and returns its wall time.
inline double timeCommand(const std::string& command)
{
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    auto elapsed = seconds(std::chrono::steady_clock::now() - start);
    if (status != 0) {
        std::fprintf(stderr, "command failed: %s\n", command.c_str());
        std::exit(1);
    }
    return elapsed;
}

// Kilobytes from /proc/self/status ("VmRSS", "VmHWM").
inline long statusKilobytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0 && line.size() > std::strlen(field) && line[std::strlen(field)] == ':')
            return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
    return -1;
}

// Resets the peak resident size to the current one (Linux clear_refs, value 5).
inline void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Median, smallest and largest of a series of paired runs.
struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

inline void printSpread(const char* what, const std::vector<double>& values, const char* unit)
{
    const auto s = spread(values);
    std::printf("  %-34s median %8.2f%s  range %.2f-%.2f%s\n", what, s.median, unit, s.low, s.high, unit);
}

// Runs `work` in a child process, so that its peak memory is its own and nothing it leaves
// behind (allocator caches, page tables) carries over to the next run. Returns the child's wall
// time and its peak resident size above its size at the start, in MiB.
template <typename Work>
std::pair<double, double> timeInChild(Work work)
{
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        double result[2] = {0, 0};
        try {
            const long startKB = statusKilobytes("VmRSS");
            auto start = std::chrono::steady_clock::now();
            work();
            result[0] = seconds(std::chrono::steady_clock::now() - start);
            result[1] = double(statusKilobytes("VmHWM") - startKB) / 1024.0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
            _exit(1);
        }
        if (write(channel[1], result, sizeof result) != sizeof result)
            _exit(1);
        _exit(0);
    }
    close(channel[1]);
    double result[2] = {0, 0};
    const bool read = ::read(channel[0], result, sizeof result) == sizeof result;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the measured run failed\n");
        std::exit(1);
    }
    return {result[0], result[1]};
}

} // namespace Bench
