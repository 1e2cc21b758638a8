// Delta update against a full download of the same new package, over a link with a round-trip
// time and a bandwidth, each measured from outside as a player meets them.
//
// The server runs in a process of its own, forked before this process starts any thread. It
// stands in for the platform at the far end of a link: every reply waits one round trip before
// its first byte (a new connection's first reply two more, for the TCP and TLS handshakes), and
// the bytes of all replies together pass through one paced link of --link-mbps MB/s. The update
// goes through sessions with the launcher's own limits: chunk requests 90 s each (as
// MacGameTransfer::contentSessionOptions() has it), the full download 24 h.
// Each round runs the whole update (manifest, chunk fetches, assembly; the installed package's
// archive cold on disk) and a full download of the new package, each in a fresh process, in an
// order that alternates from round to round; each round gives one paired ratio (update time over
// full-download time). The figures are the median and the range of those ratios, with the target
// beside them. The server counts the bytes it sent for each update, which must be exactly the
// changed chunks plus the new manifest; an update that falls back to the full download is
// reported with what it cost (the bytes of both paths), not counted as an update.
//
// Options: --megabytes=N (package size, default 512), --percent=N (changed chunks; default both
// 10 and 50), --rtt-ms=N (default 20), --link-mbps=N (default 100, fractions allowed; 0: unpaced),
// --chunk-kib=N (default 1024), --rounds=N (default 5), --dir=PATH (default the temporary folder),
// --request-timeout-s=N (each chunk request's limit; default the launcher's 90 s: a shorter one
// stands for a proportionally slower link).
//
// A line that faults, for every chunk and package reply alike: --cut-every-kb=N closes each reply's
// connection after N kB (1000 bytes) of its body; --stall-at-kib=N --stall-s=S holds each reply
// for S seconds once N KiB of its body are sent; with --stall-replies=K only the first K replies to
// get there are held (K=1: one request is stuck, or the line stalls once, and then carries on). A
// run that fails is reported as failed.
//
// --pause-at-mb=N[,N...] measures a pause instead: each round runs the update until N MiB are
// assembled, then stops it as a player's pause does and prints how long the stopped update took to
// return (the assembled part is still in the page cache, as it is on a player's machine).
#include "BenchSupport.h"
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
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace LauncherKit;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

using Bench::textArgument;

// One package on disk and its manifest.
struct Package {
    fs::path file;
    MacArchiveIndex index;
    std::string manifest;
};

// Streams a package to disk chunk by chunk, the chunks for which `changed` says so differing from
// the base pattern; never holds more than one chunk.
Package writePackage(const fs::path& path, std::uint64_t size, std::size_t chunkSize, std::string version,
                     int percent)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create package");
    Package package;
    package.file = path;
    auto& index = package.index;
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
        // Spread evenly: chunk i changes when the running share crosses a whole number.
        if ((number + 1) * std::size_t(percent) / 100 != number * std::size_t(percent) / 100)
            chunk[n / 2] ^= 0x5a;
        if (::write(fd, chunk.data(), n) != ssize_t(n))
            throw std::runtime_error("cannot write package");
        whole.update(chunk.data(), n);
        index.chunks.push_back({hexText(sha256(std::string_view(chunk.data(), n))), std::int64_t(n)});
    }
    index.sha256 = hexText(whole.finish());
    ::fsync(fd);
    ::close(fd);
    package.manifest = index.encode();
    return package;
}

void writeWhole(const fs::path& path, std::string_view bytes)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
        throw std::runtime_error("cannot write " + path.string());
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

double coldReadSeconds(const fs::path& path)
{
    dropFromPageCache(path);
    int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    auto start = Clock::now();
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    double took = seconds(Clock::now() - start);
    ::close(fd);
    dropFromPageCache(path);
    return took;
}

// The far end of the link, shared by every reply of the server process.
class Link {
public:
    Link(double bytesPerSecond, std::chrono::milliseconds roundTrip) : rate_(bytesPerSecond), roundTrip_(roundTrip) {}

    // Waits for the bytes' turn on the link: the replies' pieces pass one after another. A turn
    // missed by a late wake-up (a busy machine) is made up for within `catchUp`, as a link's
    // buffers would, so the link keeps its rate and the server's lateness does not slow a single
    // stream more than several.
    void pass(std::size_t bytes)
    {
        if (rate_ <= 0)
            return;
        constexpr auto catchUp = std::chrono::milliseconds(20);
        Clock::time_point when;
        {
            std::lock_guard guard(mutex_);
            free_ = std::max(free_, Clock::now() - catchUp)
                + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bytes) / rate_));
            when = free_;
        }
        std::this_thread::sleep_until(when);
    }

    // One round trip before a reply's first byte; a connection's first reply waits two more.
    void answerDelay(const httplib::Request& request)
    {
        int trips = 1;
        {
            std::lock_guard guard(mutex_);
            const auto connection = std::make_pair(request.ssl ? SSL_get_fd(request.ssl) : -1, request.remote_port);
            if (connections_.insert(connection).second)
                trips += 2;
        }
        std::this_thread::sleep_for(roundTrip_ * trips);
    }

private:
    const double rate_;
    const std::chrono::milliseconds roundTrip_;
    std::mutex mutex_;
    Clock::time_point free_{};
    std::set<std::pair<int, int>> connections_;
};

// What the line does to each reply besides pacing it.
struct LineFaults {
    std::size_t cutEvery = 0;                // close the connection after this many body bytes; 0: never
    std::size_t stallAt = 0;                 // hold the reply once this many body bytes are sent...
    std::chrono::seconds stall{0};           // ...for this long; 0: never
    // How many replies stall, the first ones to reach the point; the others pass (a line that
    // stalled once and carries on). Shared by every reply of the server.
    std::shared_ptr<std::atomic<std::int64_t>> stallsLeft;
};

// Sends `size` bytes of `fd` from `start` in paced pieces, counting them in `served`.
void sendPaced(httplib::Response& response, std::shared_ptr<int> fd, std::int64_t start, std::size_t size,
               Link& link, std::atomic<std::int64_t>& served, const LineFaults& faults)
{
    // Bytes of this reply's body sent so far (a range request's first offset is not 0), and
    // whether it has stalled.
    auto sent = std::make_shared<std::size_t>(0);
    auto stalled = std::make_shared<bool>(false);
    response.set_content_provider(size, "application/octet-stream",
                                  [fd, start, size, &link, &served, faults, sent, stalled](
                                      std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      std::size_t piece = std::min<std::size_t>(256 * 1024, size - offset);
                                      if (faults.cutEvery > 0) {
                                          if (*sent >= faults.cutEvery)
                                              return false;
                                          piece = std::min(piece, faults.cutEvery - *sent);
                                      }
                                      if (faults.stall.count() > 0 && !*stalled) {
                                          if (*sent >= faults.stallAt) {
                                              *stalled = true;
                                              if (!faults.stallsLeft || --*faults.stallsLeft >= 0)
                                                  std::this_thread::sleep_for(faults.stall);
                                          } else {
                                              piece = std::min(piece, faults.stallAt - *sent);
                                          }
                                      }
                                      std::string bytes(piece, '\0');
                                      if (::pread(*fd, bytes.data(), piece, off_t(start + std::int64_t(offset)))
                                          != ssize_t(piece))
                                          return false;
                                      link.pass(piece);
                                      // Counted once the client could have it: a piece whose turn
                                      // came after the client left (a request cut by its limit)
                                      // is not sent.
                                      if (!sink.write(bytes.data(), piece))
                                          return false;
                                      served += std::int64_t(piece);
                                      *sent += piece;
                                      return true;
                                  });
}

struct Served {
    std::atomic<std::int64_t> updateBytes{0}; // manifests and chunks
    std::atomic<std::int64_t> packageBytes{0};
};

// The server process: publishes each new package's manifest, chunks and whole file, announces
// its address and certificate, and serves until the bench is done.
void runServer(const std::vector<Package>& packages, Served& served, double bytesPerSecond,
               std::chrono::milliseconds roundTrip, const LineFaults& faults,
               const Bench::ServerProcess::Announce& announce)
{
    {
        Link link(bytesPerSecond, roundTrip); // outlives the server's threads
        TestSupport::TestPlatform platform;
        for (std::size_t i = 0; i < packages.size(); ++i) {
            const Package& package = packages[i];
            auto fd = std::shared_ptr<int>(new int(::open(package.file.c_str(), O_RDONLY | O_CLOEXEC)), [](int* p) {
                ::close(*p);
                delete p;
            });
            auto chunks = std::make_shared<std::map<std::string, std::pair<std::int64_t, std::int64_t>>>();
            std::int64_t offset = 0;
            for (const auto& chunk : package.index.chunks) {
                (*chunks)[chunk.sha256] = {offset, chunk.size};
                offset += chunk.size;
            }
            const std::string folder = "/content/" + std::to_string(i) + "/";
            const std::string manifest = package.manifest;
            platform.on("GET", folder + "manifest", [&, manifest](const httplib::Request& request, httplib::Response& response) {
                link.answerDelay(request);
                link.pass(manifest.size());
                served.updateBytes += std::int64_t(manifest.size());
                response.set_content(manifest, "application/json");
            });
            platform.onPrefix("GET", folder + "objects/", [&, folder, chunks, fd](const httplib::Request& request,
                                                                                httplib::Response& response) {
                link.answerDelay(request);
                auto found = chunks->find(request.path.substr(folder.size() + 8));
                if (found == chunks->end()) {
                    response.status = 404;
                    return;
                }
                sendPaced(response, fd, found->second.first, std::size_t(found->second.second), link,
                          served.updateBytes, faults);
            });
            const std::size_t size = std::size_t(package.index.size);
            platform.on("GET", "/packages/" + std::to_string(i) + ".zip",
                        [&, fd, size](const httplib::Request& request, httplib::Response& response) {
                            link.answerDelay(request);
                            sendPaced(response, fd, 0, size, link, served.packageBytes, faults);
                        });
        }
        announce(platform.baseURL(), platform.caFile().string());
    } // the server and its certificate folder go away here
}

// What a measuring child needs to know, as its command line carries it.
struct RunSpec {
    std::string kind; // "delta" or "full"
    std::string base; // the server's address
    fs::path ca;
    fs::path cache;
    int package = 0;
    std::string sha, version, digest, oldSHA;
    std::int64_t size = 0;
    std::int64_t pauseAt = 0; // bytes assembled when the update is paused; 0: not paused
    std::int64_t requestTimeoutSeconds = 0; // a chunk request's limit; 0: the launcher's own

    std::vector<std::string> arguments(const std::string& self) const
    {
        return {self, "--run=" + kind, "--base=" + base, "--ca=" + ca.string(), "--cache=" + cache.string(),
                "--package=" + std::to_string(package), "--sha=" + sha, "--version=" + version,
                "--digest=" + digest, "--old-sha=" + oldSHA, "--size=" + std::to_string(size),
                "--pause-at=" + std::to_string(pauseAt),
                "--request-timeout-s=" + std::to_string(requestTimeoutSeconds)};
    }

    static RunSpec parse(int argc, char** argv)
    {
        RunSpec spec;
        spec.kind = textArgument(argc, argv, "run");
        spec.base = textArgument(argc, argv, "base");
        spec.ca = textArgument(argc, argv, "ca");
        spec.cache = textArgument(argc, argv, "cache");
        spec.package = int(Bench::argument(argc, argv, "package", 0));
        spec.sha = textArgument(argc, argv, "sha");
        spec.version = textArgument(argc, argv, "version");
        spec.digest = textArgument(argc, argv, "digest");
        spec.oldSHA = textArgument(argc, argv, "old-sha");
        spec.size = std::int64_t(Bench::argument(argc, argv, "size", 0));
        spec.pauseAt = std::int64_t(Bench::argument(argc, argv, "pause-at", 0));
        spec.requestTimeoutSeconds = std::int64_t(Bench::argument(argc, argv, "request-timeout-s", 0));
        return spec;
    }
};

// The measuring child: one update or one full download, timed from the call to its return.
// Prints "<seconds> <seconds until the assembly's first report> <fell back: 0/1> <failed: 0/1>".
int runMeasured(const RunSpec& spec)
{
    GameRelease release;
    release.releaseID = 2;
    release.channel = "stable";
    release.version = spec.version;
    release.packageURL = *URL::parse(spec.base + "/packages/" + std::to_string(spec.package) + ".zip");
    release.sha256 = spec.sha;
    release.size = spec.size;
    release.content = GameContentDescriptor{spec.version, spec.digest,
                                            *URL::parse(spec.base + "/content/" + std::to_string(spec.package) + "/")};
    InstalledGame installed;
    installed.version = "1.1.0";
    installed.platform = GamePlatform::macOS;
    installed.packageHash = spec.oldSHA;
    // The launcher's own limits: the content session's for manifests and chunks, the full
    // download's for the package.
    HTTPSessionOptions contentOptions = MacGameTransfer::contentSessionOptions();
    contentOptions.caFile = spec.ca;
    if (spec.requestTimeoutSeconds > 0)
        contentOptions.requestTimeout = std::chrono::seconds(spec.requestTimeoutSeconds);
    HTTPSessionOptions downloadOptions = DownloadService::defaultSessionOptions();
    downloadOptions.caFile = spec.ca;
    const TransferSessions sessions{std::make_shared<HTTPSession>(contentOptions),
                                    std::make_shared<HTTPSession>(downloadOptions)};

    bool fellBack = false;
    double firstChunk = 0;
    const auto start = Clock::now();
    fs::path made;
    if (spec.kind == "pause") {
        // Prints "<seconds from the pause until the update returned> <bytes assembled then>".
        std::stop_source pause;
        Clock::time_point pausedAt;
        std::int64_t assembledAt = 0;
        try {
            MacGameTransfer::download(
                release, installed, spec.cache,
                [&](const TransferProgress& progress) {
                    if (progress.stage == deltaFallbackStage)
                        throw std::runtime_error("the delta update fell back to the full download");
                    if (assembledAt == 0 && progress.stage == deltaAssemblyStage && progress.received >= spec.pauseAt) {
                        assembledAt = progress.received;
                        pausedAt = Clock::now();
                        pause.request_stop();
                    }
                },
                pause.get_token(), sessions);
            throw std::runtime_error("the update ended before the pause");
        } catch (const OperationCancelled&) {
        }
        std::printf("%.6f %lld\n", seconds(Clock::now() - pausedAt), static_cast<long long>(assembledAt));
        return 0;
    }
    try {
        if (spec.kind == "delta") {
            made = MacGameTransfer::download(
                release, installed, spec.cache,
                [&](const TransferProgress& progress) {
                    if (progress.stage == deltaFallbackStage)
                        fellBack = true;
                    if (firstChunk == 0 && progress.stage == deltaAssemblyStage)
                        firstChunk = seconds(Clock::now() - start);
                },
                {}, sessions);
        } else {
            made = DownloadService::download(release, spec.cache, {}, {}, sessions.download);
        }
    } catch (const LauncherError& error) {
        // A faulty line may end the full download, and so an update that fell back to it.
        std::fprintf(stderr, "%s run failed: %s\n", spec.kind.c_str(), error.message.c_str());
        std::printf("%.6f %.6f %d 1\n", seconds(Clock::now() - start), firstChunk, fellBack ? 1 : 0);
        return 0;
    }
    const double took = seconds(Clock::now() - start);
    if (std::int64_t(fs::file_size(made)) != spec.size)
        throw std::runtime_error("the result has the wrong size");
    std::printf("%.6f %.6f %d 0\n", took, firstChunk, fellBack ? 1 : 0);
    return 0;
}

struct Measured {
    double seconds = 0;
    double firstChunk = 0;
    bool fellBack = false;
    bool failed = false;
    double cpu = 0;      // the child's user + system seconds
    long peakKB = 0;     // the child's peak resident memory
};

Measured spawnMeasured(const RunSpec& spec)
{
    const Bench::TimedRun run = Bench::runTimed(spec.arguments("/proc/self/exe"));
    Measured measured;
    int fell = 0;
    int failed = 0;
    if (std::sscanf(run.output.c_str(), "%lf %lf %d %d", &measured.seconds, &measured.firstChunk, &fell, &failed) != 4)
        throw std::runtime_error("the " + spec.kind + " run printed no figures");
    measured.fellBack = fell != 0;
    measured.failed = failed != 0;
    measured.cpu = run.cpu;
    measured.peakKB = run.peakKB;
    return measured;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(), values.back()};
}

void printSpread(const char* label, const std::vector<double>& values, const char* unit)
{
    if (values.empty()) {
        std::printf("  %-46s no run without a failure\n", label);
        return;
    }
    Spread s = spread(values);
    std::printf("  %-46s median %8.3f%s  range %.3f - %.3f\n", label, s.median, unit, s.low, s.high);
}

} // namespace

int main(int argc, char** argv)
{
    if (!textArgument(argc, argv, "run").empty())
        return runMeasured(RunSpec::parse(argc, argv));

    const std::uint64_t size = std::uint64_t(Bench::argument(argc, argv, "megabytes", 512)) << 20;
    const std::size_t chunkSize = std::size_t(Bench::argument(argc, argv, "chunk-kib", 1024)) << 10;
    const auto roundTrip = std::chrono::milliseconds(Bench::argument(argc, argv, "rtt-ms", 20));
    const double linkMBps = std::strtod(textArgument(argc, argv, "link-mbps", "100").c_str(), nullptr);
    const std::int64_t requestTimeoutSeconds = std::int64_t(Bench::argument(argc, argv, "request-timeout-s", 0));
    const int rounds = std::max(1, int(Bench::argument(argc, argv, "rounds", 5)));
    std::vector<int> percents = {10, 50};
    if (!textArgument(argc, argv, "percent").empty())
        percents = {int(std::clamp<std::uint64_t>(Bench::argument(argc, argv, "percent", 10), 0, 100))};
    LineFaults faults;
    faults.cutEvery = std::size_t(Bench::argument(argc, argv, "cut-every-kb", 0)) * 1000;
    faults.stallAt = std::size_t(Bench::argument(argc, argv, "stall-at-kib", 0)) << 10;
    faults.stall = std::chrono::seconds(Bench::argument(argc, argv, "stall-s", 0));
    if (!textArgument(argc, argv, "stall-replies").empty())
        faults.stallsLeft = std::make_shared<std::atomic<std::int64_t>>(
            std::int64_t(Bench::argument(argc, argv, "stall-replies", 0)));
    fs::path work = fs::path(textArgument(argc, argv, "dir", fs::temp_directory_path().string()))
        / ("corvane-delta-bench-" + std::to_string(getpid()));
    fs::create_directories(work);

    std::printf("writing a %llu MiB installed package and its successors (%zu KiB chunks)...\n",
                static_cast<unsigned long long>(size >> 20), chunkSize >> 10);
    if (faults.cutEvery > 0)
        std::printf("the line closes each reply's connection after %zu bytes of its body\n", faults.cutEvery);
    if (faults.stall.count() > 0)
        std::printf("the line holds %s for %lld s once %zu KiB of its body are sent\n",
                    faults.stallsLeft ? ("the first " + std::to_string(faults.stallsLeft->load()) + " replies").c_str()
                                      : "each reply",
                    static_cast<long long>(faults.stall.count()), faults.stallAt >> 10);
    std::fflush(stdout);
    Package old = writePackage(work / "old.zip", size, chunkSize, "1.1.0", 0);
    std::vector<Package> next;
    for (int percent : percents)
        next.push_back(writePackage(work / ("new-" + std::to_string(percent) + ".zip"), size, chunkSize, "1.2.0", percent));
    // The installed package's archive and manifest, as an install leaves them in the cache.
    const fs::path cache = work / "cache";
    fs::create_directories(cache);
    const fs::path oldArchive = cache / (old.index.sha256 + ".zip");
    fs::rename(old.file, oldArchive);
    writeWhole(cache / (old.index.sha256 + ".manifest.json"), old.manifest);

    // Counters that the server process writes and this one reads.
    void* shared = ::mmap(nullptr, sizeof(Served), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("cannot map the counters");
    Served& served = *new (shared) Served;

    Bench::ServerProcess server([&](const Bench::ServerProcess::Announce& announce) {
        runServer(next, served, linkMBps * 1e6, roundTrip, faults, announce);
    });
    const std::string base = server.address();
    const fs::path caFile = server.caFile();

    const std::vector<std::int64_t> pausePoints = Bench::mebibyteList(argc, argv, "pause-at-mb");
    // The run of the update to next[p] (its kind and cache still to be set).
    auto specFor = [&](std::size_t p) {
        const Package& package = next[p];
        RunSpec spec;
        spec.base = base;
        spec.ca = caFile;
        spec.package = int(p);
        spec.sha = package.index.sha256;
        spec.version = package.index.version;
        spec.digest = hexText(sha256(package.manifest));
        spec.oldSHA = old.index.sha256;
        spec.size = package.index.size;
        spec.requestTimeoutSeconds = requestTimeoutSeconds;
        return spec;
    };
    for (const std::int64_t pauseAt : pausePoints) {
        for (std::size_t p = 0; p < next.size(); ++p) {
            const Package& package = next[p];
            RunSpec spec = specFor(p);
            spec.kind = "pause";
            spec.cache = cache;
            spec.pauseAt = pauseAt;
            std::vector<double> pauses;
            for (int round = 0; round < rounds; ++round) {
                for (const fs::path& file : DownloadService::cacheFiles(package.index.sha256, cache))
                    fs::remove(file);
                const Bench::TimedRun run = Bench::runTimed(spec.arguments("/proc/self/exe"));
                double took = 0;
                long long assembled = 0;
                if (std::sscanf(run.output.c_str(), "%lf %lld", &took, &assembled) != 2)
                    throw std::runtime_error("the paused run printed no figures");
                const bool listed =
                    fs::exists(DownloadService::assemblyResumeURL(cache / (package.index.sha256 + ".zip")));
                std::printf("  %d %%, round %d: paused with %.0f MiB assembled%s: returned after %.3f s\n",
                            percents[p], round + 1, double(assembled) / 1048576.0,
                            listed ? " and chunks cut" : ", no chunk cut", took);
                std::fflush(stdout);
                pauses.push_back(took * 1000);
            }
            printSpread("pause until the update returned", pauses, " ms");
        }
    }
    if (!pausePoints.empty()) {
        fs::remove_all(work);
        return 0;
    }

    const auto oldTable = MacGameTransfer::chunkTable(old.index);
    char linkText[64];
    std::snprintf(linkText, sizeof linkText, "%g MB/s shared by all replies", linkMBps);
    // The link each verdict was reached on, which the options may have changed from the default.
    char verdictLink[64];
    if (linkMBps > 0)
        std::snprintf(verdictLink, sizeof verdictLink, "%lld ms round trip, %g MB/s",
                      static_cast<long long>(roundTrip.count()), linkMBps);
    else
        std::snprintf(verdictLink, sizeof verdictLink, "%lld ms round trip, unpaced",
                      static_cast<long long>(roundTrip.count()));
    std::printf("link: round trip %lld ms per request (a new connection's first request 3), %s; chunk requests "
                "%lld s each; %d rounds, each run in a fresh process, order alternating\n",
                static_cast<long long>(roundTrip.count()), linkMBps > 0 ? linkText : "unpaced",
                static_cast<long long>(requestTimeoutSeconds > 0 ? requestTimeoutSeconds : 90), rounds);
    bool allEqual = true;
    for (std::size_t p = 0; p < next.size(); ++p) {
        bool equal = true;
        const Package& package = next[p];
        std::int64_t changedBytes = 0;
        std::size_t changedCount = 0;
        for (const auto& chunk : package.index.chunks) {
            if (!oldTable.count(chunk.sha256)) {
                changedBytes += chunk.size;
                ++changedCount;
            }
        }
        const std::int64_t expectedBytes = changedBytes + std::int64_t(package.manifest.size());
        RunSpec spec = specFor(p);
        const fs::path fullCache = work / "full-cache";

        std::vector<double> ratios, updateTimes, fullTimes, firstChunks, updateCPU, fullCPU, reads;
        long updatePeak = 0, fullPeak = 0;
        int fallbacks = 0;
        int failures = 0; // rounds in which the update or the full download failed
        auto runUpdate = [&] {
            for (const fs::path& file : DownloadService::cacheFiles(package.index.sha256, cache))
                fs::remove(file);
            dropFromPageCache(oldArchive);
            served.updateBytes = 0;
            served.packageBytes = 0;
            spec.kind = "delta";
            spec.cache = cache;
            Measured measured = spawnMeasured(spec);
            std::printf("  update sent %.2f MiB of chunks and manifest, %.2f MiB of the full package%s%s\n",
                        double(served.updateBytes.load()) / 1048576.0, double(served.packageBytes.load()) / 1048576.0,
                        measured.fellBack ? ": FELL BACK to the full download" : "",
                        measured.failed ? ", and FAILED" : "");
            if (measured.fellBack)
                ++fallbacks;
            if (served.updateBytes.load() != expectedBytes)
                equal = false;
            fs::remove(cache / (package.index.sha256 + ".zip"));
            return measured;
        };
        auto runFull = [&] {
            fs::remove_all(fullCache);
            spec.kind = "full";
            spec.cache = fullCache;
            Measured measured = spawnMeasured(spec);
            fs::remove_all(fullCache);
            return measured;
        };
        for (int round = 0; round < rounds; ++round) {
            Measured update, full;
            if (round % 2 == 0) {
                update = runUpdate();
                full = runFull();
            } else {
                full = runFull();
                update = runUpdate();
            }
            reads.push_back(coldReadSeconds(oldArchive));
            // A failed run's figures are left out; the other run's stay.
            if (!update.failed) {
                updateTimes.push_back(update.seconds);
                firstChunks.push_back(update.firstChunk);
                updateCPU.push_back(update.cpu);
                updatePeak = std::max(updatePeak, update.peakKB);
            }
            if (!full.failed) {
                fullTimes.push_back(full.seconds);
                fullCPU.push_back(full.cpu);
                fullPeak = std::max(fullPeak, full.peakKB);
            }
            if (update.failed || full.failed) {
                ++failures;
                std::printf("  %d %%, round %d: update %.2f s%s, full download %.2f s%s\n", percents[p], round + 1,
                            update.seconds, update.failed ? " (failed)" : "", full.seconds,
                            full.failed ? " (failed)" : "");
            } else {
                ratios.push_back(update.seconds / full.seconds);
                std::printf("  %d %%, round %d: update %.2f s, full download %.2f s, ratio %.3f\n", percents[p],
                            round + 1, update.seconds, full.seconds, update.seconds / full.seconds);
            }
            std::fflush(stdout);
        }
        const double target = percents[p] <= 10 ? 0.4 : percents[p] <= 50 ? 1.0 : 0;
        std::printf("%d %% of the chunks changed: %zu of %zu (%.1f MiB)\n", percents[p], changedCount,
                    package.index.chunks.size(), double(changedBytes) / 1048576.0);
        printSpread("delta update time / full download time", ratios, "");
        if (target > 0 && !ratios.empty())
            std::printf("  %-46s target at most %.1f (%s): %s\n", "", target, verdictLink,
                        spread(ratios).median <= target ? "met" : "NOT met");
        if (fallbacks > 0)
            std::printf("  %-46s %d of %d\n", "updates that fell back to the full download", fallbacks, rounds);
        if (failures > 0)
            std::printf("  %-46s %d of %d\n", "rounds with a failed run (figures left out)", failures, rounds);
        if (linkMBps > 0) {
            // The full download also writes and flushes the package; against the link alone the
            // update cannot look better than it is.
            const double linkSeconds = double(package.index.size) / (linkMBps * 1e6);
            std::vector<double> overLink;
            for (double t : updateTimes)
                overLink.push_back(t / linkSeconds);
            std::printf("  %-46s %.3f s\n", "the whole package's time on the link alone", linkSeconds);
            printSpread("delta update time / that link time", overLink, "");
        }
        printSpread("delta update", updateTimes, " s");
        printSpread("  of which until the assembly's first report", firstChunks, " s");
        printSpread("full download", fullTimes, " s");
        printSpread("cold sequential read of the installed archive", reads, " s");
        printSpread("CPU of the update process", updateCPU, " s");
        printSpread("CPU of the full-download process", fullCPU, " s");
        std::printf("  bytes sent for each update: %s changed chunks + manifest (%lld)\n",
                    equal ? "exactly the" : "NOT the", static_cast<long long>(expectedBytes));
        allEqual = allEqual && equal;
        std::printf("  peak resident memory: update %ld KiB, full download %ld KiB\n", updatePeak, fullPeak);
        std::fflush(stdout);
    }

    fs::remove_all(work);
    return allEqual ? 0 : 1;
}
