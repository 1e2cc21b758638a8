// Delta update of a package in which a share of the chunks changed: bytes fetched against the
// changed chunks plus the manifest, assembly speed against a sequential read of the same disk
// (cold: pages dropped first, and warm), and the process's peak memory.
// Options: --megabytes=N (default 512), --percent=N changed chunks (default 10),
// --chunk-kib=N (default 1024), --dir=PATH.
#include "PackageHost.h"
#include "TestPlatform.h"

#include <LauncherKit/MacGameTransfer.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

long long argument(int argc, char** argv, const std::string& name, long long fallback)
{
    std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        std::string text(argv[i]);
        if (text.rfind(prefix, 0) == 0)
            return std::atoll(text.c_str() + prefix.size());
    }
    return fallback;
}

long peakKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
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
    EVP_MD_CTX* whole = EVP_MD_CTX_new();
    EVP_DigestInit_ex(whole, EVP_sha256(), nullptr);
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
        EVP_DigestUpdate(whole, chunk.data(), n);
        auto digest = MacGameTransfer::sha256(std::string_view(chunk.data(), n));
        index.chunks.push_back({MacGameTransfer::hexDigest(digest), std::int64_t(n)});
    }
    SHA256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(whole, digest.data(), &length);
    EVP_MD_CTX_free(whole);
    index.sha256 = MacGameTransfer::hexDigest(digest);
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
    const std::uint64_t size = std::uint64_t(argument(argc, argv, "megabytes", 512)) << 20;
    const long long percent = argument(argc, argv, "percent", 10);
    const std::size_t chunkSize = std::size_t(argument(argc, argv, "chunk-kib", 1024)) << 10;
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
                              [&](std::size_t i) { return percent > 0 && (i % std::size_t(100 / percent)) == 3; });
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
        response.set_content(std::move(bytes), "application/octet-stream");
    });

    GameRelease release;
    release.releaseID = 2;
    release.channel = "stable";
    release.version = "1.2.0";
    release.packageURL = *URL::parse(platform.url("/packages/unused.zip"));
    release.sha256 = next.index.sha256;
    release.size = std::int64_t(size);
    release.content = GameContentDescriptor{"1.2.0", MacGameTransfer::hexDigest(MacGameTransfer::sha256(next.manifest)),
                                            *URL::parse(platform.url(folder))};
    InstalledGame installed;
    installed.version = "1.1.0";
    installed.platform = GamePlatform::macOS;
    installed.packageHash = old.index.sha256;
    auto session = std::make_shared<HTTPSession>(platform.sessionOptions(std::chrono::seconds(60), std::chrono::seconds(90)));
    TransferSessions sessions{session, session};

    dropFromPageCache(oldArchive);
    const double coldRead = sequentialRead(oldArchive);
    const double warmRead = sequentialRead(oldArchive);
    dropFromPageCache(oldArchive);
    const double freshWrite = sequentialWrite(work / "write-test", size);

    const long startKB = peakKB();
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
    const double assembly = double(size) / 1048576.0 / elapsed;
    const std::int64_t fetchedBytes = served.load();

    // Again, straight through assembleDelta, timing the chunk fetches apart from the local work.
    fs::remove(result);
    dropFromPageCache(oldArchive);
    MacArchiveIndex newIndex = MacGameTransfer::loadManifest(release.content, release.sha256, release.version, cache);
    auto oldIndexTable = MacGameTransfer::chunkTable(old.index);
    double fetchSeconds = 0;
    ChunkFetcher fetcher = [&](std::string_view sha, std::int64_t chunkSize, std::stop_token stop) {
        auto begun = std::chrono::steady_clock::now();
        std::string bytes = MacGameTransfer::fetchChunk(sha, chunkSize, *release.content, stop, session);
        fetchSeconds += seconds(std::chrono::steady_clock::now() - begun);
        return bytes;
    };
    start = std::chrono::steady_clock::now();
    MacGameTransfer::assembleDelta(newIndex, oldArchive, oldIndexTable, result, {}, fetcher);
    const double second = seconds(std::chrono::steady_clock::now() - start);
    const double local = double(size) / 1048576.0 / (second - fetchSeconds);

    std::printf("changed chunks: %zu of %zu (%.1f MiB)\n", changedCount, next.index.chunks.size(),
                double(changedBytes) / 1048576.0);
    std::printf("bytes fetched: %lld; changed chunks + manifest: %lld (%s)\n", static_cast<long long>(fetchedBytes),
                static_cast<long long>(changedBytes + std::int64_t(manifest.size())),
                fetchedBytes == changedBytes + std::int64_t(manifest.size()) ? "equal" : "DIFFERENT");
    std::printf("sequential read of the old archive: cold %.1f MiB/s, warm %.1f MiB/s\n", coldRead, warmRead);
    std::printf("sequential write of a new file of that size: %.1f MiB/s\n", freshWrite);
    std::printf("delta update (cold old archive): %.2f s, %.1f MiB/s = %.2f of the cold read, %.2f of the warm read, %.2f of the write\n",
                elapsed, assembly, assembly / coldRead, assembly / warmRead, assembly / freshWrite);
    std::printf("second run: %.2f s, of which %.2f s waiting for %zu chunk fetches; local assembly %.1f MiB/s = %.2f "
                "of the cold read, %.2f of the warm read\n",
                second, fetchSeconds, changedCount, local, local / coldRead, local / warmRead);
    std::printf("peak resident memory: %ld KiB before the update, %ld KiB after (server in the same process)\n",
                startKB, peakKB());
    ::close(newFd);
    fs::remove_all(work);
    return 0;
}
