// Delta update of a package in which a share of the chunks changed: bytes fetched against the
// changed chunks plus the manifest, assembly speed against a sequential read of the same disk,
// and the process's peak memory.
// The disk's speed is the cold sequential read of the old archive (its pages dropped first),
// measured in every round right before an assembly that also starts from a cold old archive;
// the rounds alternate the two so that the machine's changing load touches both alike, and the
// figures are the median and range of the per-round ratios. The warm read (page cache) is shown
// for reference only: it is memory speed, not the disk's.
// Each round also runs the whole update as the launcher does (manifests, fetches, assembly) and,
// in alternating order, a full download of the new package from the same server, and prints
// the time of the one over the other.
// On loopback the network costs next to nothing, so a full download is bounded by the disk while
// the delta also reads and hashes; --link-mbps=N paces both servers to N MB/s, the way a player's
// link bounds both, so the saving on the wire shows.
// Options: --megabytes=N (default 512), --percent=N changed chunks (default 10), --link-mbps=N
// (default 0: unpaced),
// --chunk-kib=N (default 1024), --rounds=N (default 5), --dir=PATH.
#include "BenchSupport.h"
#include "PackageHost.h"
#include "TestPlatform.h"

#include <LauncherKit/DownloadService.h>
#include <LauncherKit/HexText.h>
#include <LauncherKit/MacGameTransfer.h>
#include <LauncherKit/SHA256.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// CPU seconds (user and system) of the whole process, every thread included.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Samples the CPU time of every thread of this process (from /proc) while it lives, so that the
// busiest thread of a run can be found: on a machine with a free core for each thread, that
// thread's CPU time is the run's critical path. The machine these benches share is often far
// busier than its cores, where wall times mostly measure the wait for a core.
class ThreadClock {
public:
    ThreadClock() : base_(sample()), thread_([this] { loop(); }) {}
    ~ThreadClock() { stop(); }

    // Stops sampling and returns the largest CPU time (seconds) that one thread spent meanwhile.
    double busiestThread()
    {
        stop();
        double busiest = 0;
        for (const auto& [tid, ticks] : last_) {
            auto before = base_.find(tid);
            long used = ticks - (before == base_.end() ? 0 : before->second);
            busiest = std::max(busiest, double(used) / double(sysconf(_SC_CLK_TCK)));
        }
        return busiest;
    }

private:
    static std::map<long, long> sample()
    {
        std::map<long, long> ticks;
        for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
            std::ifstream in(entry.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(in)), {});
            auto close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            long utime = 0, stime = 0;
            for (int i = 0; i < 13 && fields >> field; ++i) {
                if (i == 11)
                    utime = std::atol(field.c_str());
                if (i == 12)
                    stime = std::atol(field.c_str());
            }
            ticks[std::atol(entry.path().filename().c_str())] = utime + stime;
        }
        return ticks;
    }

    void loop()
    {
        self_.store(long(::gettid()));
        while (!done_.load()) {
            for (const auto& [tid, ticks] : sample()) {
                if (tid != self_)
                    last_[tid] = ticks;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void stop()
    {
        done_.store(true);
        if (thread_.joinable())
            thread_.join();
    }

    std::map<long, long> base_;
    std::map<long, long> last_;
    std::atomic<bool> done_{false};
    std::atomic<long> self_{0};
    std::thread thread_;
};

std::string cpuPressure()
{
    std::ifstream in("/proc/pressure/cpu");
    std::string line;
    std::getline(in, line);
    auto at = line.find("avg60=");
    return at == std::string::npos ? "unknown" : line.substr(at + 6, line.find(' ', at) - at - 6) + "%";
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    Spread result;
    result.low = values.front();
    result.high = values.back();
    std::size_t n = values.size();
    result.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return result;
}

void printSpread(const char* label, const std::vector<double>& values, const char* unit)
{
    Spread s = spread(values);
    std::printf("  %-44s median %8.2f%s  range %8.2f - %.2f\n", label, s.median, unit, s.low, s.high);
}

struct Built {
    MacArchiveIndex index;
    std::string manifest;
};

// Streams a package to disk chunk by chunk: `changed(i)` says whether chunk i differs from the
// base pattern. Returns the manifest, never holding more than one chunk.
Built writePackage(const fs::path& path, std::uint64_t size, std::size_t chunkSize, std::string version,
                   const std::function<bool(std::size_t)>& changed)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create package");
    Built built;
    auto& index = built.index;
    index.schema = 2;
    index.platform = "macos";
    index.product = "Ampervale";
    index.version = std::move(version);
    index.size = std::int64_t(size);
    SHA256Context whole;
    std::string chunk(chunkSize, '\0');
    std::uint64_t state = 0x13198A2E03707344ull;
    std::size_t number = 0;
    for (std::uint64_t offset = 0; offset < size; offset += chunkSize, ++number) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(chunkSize, size - offset));
        for (std::size_t i = 0; i < n; i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(chunk.data() + i, &state, std::min<std::size_t>(8, n - i));
        }
        if (changed(number))
            chunk[n / 2] ^= 0x5a;
        if (::write(fd, chunk.data(), n) != ssize_t(n))
            throw std::runtime_error("cannot write package");
        whole.update(chunk.data(), n);
        index.chunks.push_back({hexText(sha256(std::string_view(chunk.data(), n))), std::int64_t(n)});
    }
    index.sha256 = hexText(whole.finish());
    ::fsync(fd);
    ::close(fd);
    built.manifest = index.encode();
    return built;
}

void dropFromPageCache(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double sequentialRead(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    auto start = std::chrono::steady_clock::now();
    std::uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        total += std::uint64_t(n);
    }
    double elapsed = seconds(std::chrono::steady_clock::now() - start);
    ::close(fd);
    return double(total) / 1048576.0 / elapsed;
}

// Writes a new file of `size` bytes in 1 MiB blocks (not flushed), as the assembly must.
double sequentialWrite(const fs::path& path, std::uint64_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(1 << 20, 'w');
    auto start = std::chrono::steady_clock::now();
    for (std::uint64_t done = 0; done < size; done += buffer.size())
        if (::write(fd, buffer.data(), buffer.size()) < 0)
            break;
    double elapsed = seconds(std::chrono::steady_clock::now() - start);
    ::close(fd);
    ::unlink(path.c_str());
    return double(size) / 1048576.0 / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t size = std::uint64_t(Bench::argument(argc, argv, "megabytes", 512)) << 20;
    const long long percent = Bench::argument(argc, argv, "percent", 10);
    const std::size_t chunkSize = std::size_t(Bench::argument(argc, argv, "chunk-kib", 1024)) << 10;
    const long long linkMBps = Bench::argument(argc, argv, "link-mbps", 0);
    // The time `bytes` take on the paced link.
    auto linkTime = [linkMBps](std::size_t bytes) {
        return linkMBps > 0 ? std::chrono::microseconds(std::int64_t(bytes) / linkMBps) : std::chrono::microseconds(0);
    };
    fs::path work = fs::temp_directory_path() / ("corvane-delta-bench-" + std::to_string(getpid()));
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--dir=", 0) == 0)
            work = fs::path(argv[i] + 6) / ("corvane-delta-bench-" + std::to_string(getpid()));
    const fs::path cache = work / "cache";
    fs::create_directories(cache);

    std::printf("writing two %llu MiB packages, %lld%% of %zu KiB chunks changed...\n",
                static_cast<unsigned long long>(size >> 20), percent, chunkSize >> 10);
    std::fflush(stdout);
    const fs::path oldFile = work / "old.zip";
    const fs::path newFile = work / "new.zip";
    Built old = writePackage(oldFile, size, chunkSize, "1.1.0", [](std::size_t) { return false; });
    Built next = writePackage(newFile, size, chunkSize, "1.2.0",
                              [&](std::size_t i) {
                                  // Spread evenly: chunk i changes when the running share crosses a whole number.
                                  const auto p = std::size_t(std::clamp<long long>(percent, 0, 100));
                                  return (i + 1) * p / 100 != i * p / 100;
                              });
    // The installed package's archive and manifest, as an install leaves them in the cache.
    fs::rename(oldFile, cache / (old.index.sha256 + ".zip"));
    {
        FILE* out = std::fopen((cache / (old.index.sha256 + ".manifest.json")).c_str(), "wb");
        std::fwrite(old.manifest.data(), 1, old.manifest.size(), out);
        std::fclose(out);
    }
    const fs::path oldArchive = cache / (old.index.sha256 + ".zip");

    std::unordered_map<std::string, std::int64_t> oldTable = MacGameTransfer::chunkTable(old.index);
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> newChunks;
    std::int64_t changedBytes = 0;
    std::size_t changedCount = 0;
    {
        std::int64_t offset = 0;
        for (const auto& chunk : next.index.chunks) {
            newChunks[chunk.sha256] = {offset, chunk.size};
            if (!oldTable.count(chunk.sha256)) {
                changedBytes += chunk.size;
                ++changedCount;
            }
            offset += chunk.size;
        }
    }

    TestSupport::TestPlatform platform;
    std::atomic<std::int64_t> served{0};
    const std::string folder = "/content/macos/1.2.0/";
    const std::string manifest = next.manifest;
    platform.on("GET", folder + "manifest", [&](const httplib::Request&, httplib::Response& response) {
        served += std::int64_t(manifest.size());
        response.set_content(manifest, "application/json");
    });
    const int newFd = ::open(newFile.c_str(), O_RDONLY);
    platform.onPrefix("GET", folder + "objects/", [&](const httplib::Request& request, httplib::Response& response) {
        auto found = newChunks.find(request.path.substr(folder.size() + 8));
        if (found == newChunks.end()) {
            response.status = 404;
            return;
        }
        std::string bytes(std::size_t(found->second.second), '\0');
        if (::pread(newFd, bytes.data(), bytes.size(), found->second.first) != ssize_t(bytes.size())) {
            response.status = 500;
            return;
        }
        served += std::int64_t(bytes.size());
        std::this_thread::sleep_for(linkTime(bytes.size()));
        response.set_content(std::move(bytes), "application/octet-stream");
    });

    TestSupport::PackageHost host(platform);
    TestSupport::ServeOptions serveOptions;
    serveOptions.pieceSize = 256 * 1024;
    serveOptions.pieceDelay = std::chrono::duration_cast<std::chrono::milliseconds>(linkTime(serveOptions.pieceSize));
    host.serveFile("/packages/new.zip", newFile, serveOptions);

    GameRelease release;
    release.releaseID = 2;
    release.channel = "stable";
    release.version = "1.2.0";
    release.packageURL = *URL::parse(platform.url("/packages/new.zip"));
    release.sha256 = next.index.sha256;
    release.size = std::int64_t(size);
    release.content = GameContentDescriptor{"1.2.0", hexText(sha256(next.manifest)),
                                            *URL::parse(platform.url(folder))};
    InstalledGame installed;
    installed.version = "1.1.0";
    installed.platform = GamePlatform::macOS;
    installed.packageHash = old.index.sha256;
    auto session = std::make_shared<HTTPSession>(platform.sessionOptions(std::chrono::seconds(60), std::chrono::seconds(90)));
    TransferSessions sessions{session, session};

    const int rounds = std::max(1, int(Bench::argument(argc, argv, "rounds", 5)));
    const double mib = double(size) / 1048576.0;

    // First the whole transfer once, as the launcher runs it: manifests, then the assembly.
    dropFromPageCache(oldArchive);
    const long startKB = Bench::peakKilobytes();
    bool fellBack = false;
    auto start = std::chrono::steady_clock::now();
    fs::path result = MacGameTransfer::download(
        release, installed, cache,
        [&](const TransferProgress& progress) {
            if (progress.stage == deltaFallbackStage)
                fellBack = true;
        },
        {}, sessions);
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    if (fellBack || fs::file_size(result) != size)
        throw std::runtime_error("the delta update did not assemble");
    const std::int64_t fetchedBytes = served.load();
    const long transferKB = Bench::peakKilobytes();

    // Then rounds of: cold read of the old archive, warm read, cold assembly (assembleDelta itself,
    // the chunk fetches timed apart from the local work).
    MacArchiveIndex newIndex = MacGameTransfer::loadManifest(release.content, release.sha256, release.version, cache, {}, session);
    auto oldIndexTable = MacGameTransfer::chunkTable(old.index);
    std::vector<double> coldReads, warmReads, writes, wholeRates, localRates, wholeRatios, localRatios, cpuPerGiB;
    std::vector<double> recheckRates, recheckRatios, busiest, recheckBusiest;
    const fs::path assemblyFile = fs::path(result) += ".delta";
    std::vector<double> updateTimes, fullTimes, updateOverFull;
    const fs::path fullCache = work / "full-cache";
    auto wholeUpdate = [&] {
        fs::remove(result);
        fs::remove(assemblyFile);
        dropFromPageCache(oldArchive);
        bool fell = false;
        auto begun = std::chrono::steady_clock::now();
        fs::path made = MacGameTransfer::download(
            release, installed, cache,
            [&](const TransferProgress& progress) {
                if (progress.stage == deltaFallbackStage)
                    fell = true;
            },
            {}, sessions);
        const double took = seconds(std::chrono::steady_clock::now() - begun);
        if (fell || fs::file_size(made) != size)
            throw std::runtime_error("the delta update did not assemble");
        return took;
    };
    auto fullDownload = [&] {
        fs::remove_all(fullCache);
        auto begun = std::chrono::steady_clock::now();
        fs::path made = DownloadService::download(release, fullCache, {}, {}, session);
        const double took = seconds(std::chrono::steady_clock::now() - begun);
        if (fs::file_size(made) != size)
            throw std::runtime_error("the full download is incomplete");
        fs::remove_all(fullCache);
        return took;
    };
    for (int round = 0; round < rounds; ++round) {
        fs::remove(result);
        dropFromPageCache(oldArchive);
        coldReads.push_back(sequentialRead(oldArchive));
        warmReads.push_back(sequentialRead(oldArchive));
        dropFromPageCache(oldArchive);
        double fetchSeconds = 0;
        std::mutex fetchLock;
        ChunkFetcher fetcher = [&](std::string_view sha, std::int64_t chunkBytes, const ChunkSink& sink,
                                   std::stop_token stop) {
            auto begun = std::chrono::steady_clock::now();
            MacGameTransfer::fetchChunk(sha, chunkBytes, *release.content, sink, stop, session);
            // Fetches run on several of the assembly's threads at once.
            std::lock_guard guard(fetchLock);
            fetchSeconds += seconds(std::chrono::steady_clock::now() - begun);
        };
        const double cpuBefore = cpuSeconds();
        std::optional<ThreadClock> clock(std::in_place);
        start = std::chrono::steady_clock::now();
        MacGameTransfer::assembleDelta(newIndex, oldArchive, oldIndexTable, result, {}, fetcher);
        const double wall = seconds(std::chrono::steady_clock::now() - start);
        busiest.push_back(mib / clock->busiestThread());
        clock.reset();
        // The server runs in this process: its share (the fetched chunks) is in the CPU figure too.
        cpuPerGiB.push_back((cpuSeconds() - cpuBefore) / (mib / 1024.0));
        wholeRates.push_back(mib / wall);
        localRates.push_back(mib / (wall - fetchSeconds));
        wholeRatios.push_back(wholeRates.back() / coldReads.back());
        localRatios.push_back(localRates.back() / coldReads.back());

        // A resumed assembly that finds every chunk in its file: reads and both hashes, no writes.
        fs::rename(result, assemblyFile);
        dropFromPageCache(assemblyFile);
        clock.emplace();
        start = std::chrono::steady_clock::now();
        MacGameTransfer::assembleDelta(newIndex, oldArchive, oldIndexTable, result, {}, fetcher);
        recheckRates.push_back(mib / seconds(std::chrono::steady_clock::now() - start));
        recheckBusiest.push_back(mib / clock->busiestThread());
        clock.reset();
        recheckRatios.push_back(recheckRates.back() / coldReads.back());

        // Writing a new file of the package's size, which the assembly must do as well.
        writes.push_back(sequentialWrite(work / "write-test", size));

        // The whole update against a full download of the new package, in alternating order.
        double update = 0, full = 0;
        if (round % 2 == 0) {
            update = wholeUpdate();
            full = fullDownload();
        } else {
            full = fullDownload();
            update = wholeUpdate();
        }
        updateTimes.push_back(update);
        fullTimes.push_back(full);
        updateOverFull.push_back(update / full);
    }

    std::printf("changed chunks: %zu of %zu (%.1f MiB)\n", changedCount, next.index.chunks.size(),
                double(changedBytes) / 1048576.0);
    std::printf("bytes fetched: %lld; changed chunks + manifest: %lld (%s)\n", static_cast<long long>(fetchedBytes),
                static_cast<long long>(changedBytes + std::int64_t(manifest.size())),
                fetchedBytes == changedBytes + std::int64_t(manifest.size()) ? "equal" : "DIFFERENT");
    std::printf("whole delta update (manifests + assembly, cold old archive): %.2f s, %.1f MiB/s\n", elapsed,
                mib / elapsed);
    std::printf("%d rounds of the whole delta update against a full download of the new package:\n", rounds);
    printSpread("whole delta update", updateTimes, " s");
    printSpread("full download of the new package", fullTimes, " s");
    printSpread("delta update time / full download time", updateOverFull, "");
    std::printf("  target: at most 1.0 with 50 %% of the chunks changed, at most 0.4 with 10 %% (this run: %lld %%, "
                "link %s)\n",
                percent, linkMBps > 0 ? (std::to_string(linkMBps) + " MB/s").c_str() : "unpaced loopback");
    std::printf("%d rounds of cold read, warm read, cold assembly:\n", rounds);
    printSpread("cold sequential read of the old archive", coldReads, " MiB/s");
    printSpread("warm read (page cache, reference only)", warmReads, " MiB/s");
    printSpread("assembly, chunk fetches included", wholeRates, " MiB/s");
    printSpread("assembly, local work (summed fetch waits excluded)", localRates, " MiB/s");
    printSpread("assembly / cold read, fetches included", wholeRatios, "");
    printSpread("assembly / cold read, local work", localRatios, "");
    printSpread("CPU seconds per GiB assembled (all threads)", cpuPerGiB, " s");
    printSpread("re-check of a complete assembly file (cold)", recheckRates, " MiB/s");
    printSpread("re-check / cold read", recheckRatios, "");
    std::printf("with a free core per thread (MiB per CPU second of the busiest thread, an estimate):\n");
    printSpread("assembly", busiest, " MiB/s");
    printSpread("re-check of a complete assembly file", recheckBusiest, " MiB/s");
    std::printf("CPU pressure now (share of time some task waited for a core): %s\n", cpuPressure().c_str());
    printSpread("sequential write of a new file (page cache)", writes, " MiB/s");
    std::printf("peak resident memory: %ld KiB before the update, %ld KiB after it, %ld KiB at the end "
                "(server in the same process)\n",
                startKB, transferKB, Bench::peakKilobytes());
    ::close(newFd);
    fs::remove_all(work);
    return 0;
}
