#include <LauncherKit/MacGameTransfer.h>
#include <LauncherKit/LauncherError.h>

#include "DownloadInternal.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace LauncherKit {

namespace fs = std::filesystem;
using namespace DownloadInternal;

namespace {

constexpr std::string_view cannotCreateDelta = "无法创建增量下载缓存。";
constexpr std::string_view chunkRejected = "macOS 更新块校验失败。";
constexpr std::string_view packageMismatch = "增量重组后的游戏包与官网 SHA-256 不一致。";
constexpr std::size_t pieceSize = 128 * 1024;
constexpr std::string_view manifestSizeMismatch = "macOS 更新包大小与发行记录不符。";

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    DigestContext()
    {
        if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    // A copy that continues from where `other` stands.
    explicit DigestContext(const DigestContext& other) : context(EVP_MD_CTX_new())
    {
        if (!context || EVP_MD_CTX_copy_ex(context, other.context) != 1)
            throw std::bad_alloc();
    }
    ~DigestContext() { EVP_MD_CTX_free(context); }
    void adopt(DigestContext& other) noexcept { std::swap(context, other.context); }
    DigestContext& operator=(const DigestContext&) = delete;

    void update(const void* data, std::size_t size)
    {
        if (EVP_DigestUpdate(context, data, size) != 1)
            throw std::bad_alloc();
    }
    SHA256Digest finish()
    {
        SHA256Digest digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1)
            throw std::bad_alloc();
        return digest;
    }
};

// Reads up to `size` bytes at `offset`; fewer at the end of the file.
std::size_t readAt(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset, const fs::path& path)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, buffer + done, size - done, off_t(offset + std::int64_t(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("cannot read", path, errno);
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

void writeAt(int fd, const unsigned char* data, std::size_t size, std::int64_t offset, const fs::path& path)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, off_t(offset + std::int64_t(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("cannot write", path, errno);
        }
        done += std::size_t(n);
    }
}

bool matches(const unsigned char* data, std::size_t size, const std::string& expected)
{
    SHA256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    return MacGameTransfer::hexDigest(digest) == expected;
}

fs::path withExtension(const fs::path& path, std::string_view extension)
{
    fs::path result = path;
    result += extension;
    return result;
}

} // namespace

namespace MacGameTransfer {

fs::path assembleDelta(const MacArchiveIndex& index, const fs::path& oldArchive,
                       const std::unordered_map<std::string, std::int64_t>& oldTable, const fs::path& destination,
                       const TransferProgressHandler& progress, const ChunkFetcher& fetch, std::stop_token stop)
{
    const fs::path assembly = withExtension(destination, ".delta");
    FileHandle old(::open(oldArchive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!old)
        throwSystemError("cannot open installed archive", oldArchive, errno);
    if (!fs::exists(assembly)) {
        FileHandle created(::open(assembly.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!created)
            throw LauncherError(std::string(cannotCreateDelta));
    }
    FileHandle file(::open(assembly.c_str(), O_RDWR | O_CLOEXEC));
    if (!file)
        throwSystemError("cannot open assembly file", assembly, errno);
    off_t end = ::lseek(file.get(), 0, SEEK_END);
    if (end < 0)
        throwSystemError("cannot seek assembly file", assembly, errno);
    const std::int64_t existing = end;

    const auto start = std::chrono::steady_clock::now();
    DigestContext whole;
    std::int64_t offset = 0;
    std::int64_t reused = 0;
    std::int64_t fetched = 0;
    // Chunks from files pass in pieces small enough to stay in the processor's cache between
    // the read, both hashes and the write; a fetched chunk is the one chunk held whole.
    std::vector<unsigned char> piece(pieceSize);

    // Streams `size` bytes at `from` of `source` through the chunk's hash and a tentative copy
    // of the package hash, copying them to the assembly file at `offset` when `copy` is set.
    // Adopts the package hash and returns the byte count when the chunk's digest matches.
    auto streamChunk = [&](int source, const fs::path& sourcePath, std::int64_t from, std::size_t size,
                           const std::string& expected, bool copy) -> std::optional<std::size_t> {
        DigestContext chunkDigest;
        DigestContext tentative(whole);
        std::size_t done = 0;
        while (done < size) {
            std::size_t want = std::min(piece.size(), size - done);
            std::size_t got = readAt(source, piece.data(), want, from + std::int64_t(done), sourcePath);
            if (got == 0)
                break;
            chunkDigest.update(piece.data(), got);
            tentative.update(piece.data(), got);
            if (copy)
                writeAt(file.get(), piece.data(), got, offset + std::int64_t(done), assembly);
            done += got;
            if (got < want)
                break;
        }
        if (done == 0 || hexDigest(chunkDigest.finish()) != expected)
            return std::nullopt;
        whole.adopt(tentative);
        return done;
    };

    for (const auto& chunk : index.chunks) {
        throwIfCancelled(stop);
        const std::size_t size = std::size_t(chunk.size);
        std::optional<std::size_t> taken;

        if (existing >= offset + chunk.size)
            taken = streamChunk(file.get(), assembly, offset, size, chunk.sha256, false);
        if (!taken) {
            auto found = oldTable.find(chunk.sha256);
            if (found != oldTable.end())
                taken = streamChunk(old.get(), oldArchive, found->second, size, chunk.sha256, true);
        }
        if (taken) {
            reused += std::int64_t(*taken);
        } else {
            std::string downloaded = fetch(chunk.sha256, chunk.size, stop);
            auto bytes = reinterpret_cast<const unsigned char*>(downloaded.data());
            if (downloaded.size() != size || !matches(bytes, downloaded.size(), chunk.sha256))
                throw LauncherError(std::string(chunkRejected));
            writeAt(file.get(), bytes, downloaded.size(), offset, assembly);
            whole.update(bytes, downloaded.size());
            fetched += std::int64_t(downloaded.size());
        }

        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (progress) {
            TransferProgress report(offset + chunk.size, index.size, double(fetched) / std::max(seconds, 0.1));
            report.reused = reused;
            report.stage = std::string(deltaAssemblyStage);
            progress(report);
        }
        offset += chunk.size;
    }

    if (offset != index.size || hexDigest(whole.finish()) != index.sha256)
        throw LauncherError(std::string(packageMismatch));
    // Not flushed: the installer checks the archive's SHA-256 again before it unpacks it.
    if (::ftruncate(file.get(), off_t(index.size)) != 0)
        throwSystemError("cannot finish assembly file", assembly, errno);
    if (::close(file.release()) != 0)
        throwSystemError("cannot close assembly file", assembly, errno);
    throwIfCancelled(stop);
    moveWithoutReplacing(assembly, destination);
    return destination;
}

fs::path download(const GameRelease& release, const std::optional<InstalledGame>& installed, const fs::path& cache,
                  const TransferProgressHandler& progress, std::stop_token stop, const TransferSessions& sessions)
{
    fs::create_directories(cache);
    const fs::path archive = DownloadService::archiveURL(release, cache);
    if (fs::exists(archive))
        return archive;

    auto deltaAttempt = [&]() -> std::optional<fs::path> {
        if (!release.content)
            return std::nullopt;
        MacArchiveIndex manifest =
            loadManifest(release.content, release.sha256, release.version, cache, stop, sessions.content);
        if (manifest.size != release.size)
            throw LauncherError(std::string(manifestSizeMismatch));
        if (!installed || installed->platform != GamePlatform::macOS || !GameRelease::validHash(installed->packageHash))
            return std::nullopt;
        const fs::path oldArchive = cache / (installed->packageHash + ".zip");
        if (!fs::exists(oldArchive))
            return std::nullopt;
        MacArchiveIndex previous = loadManifest(release.previousContent, installed->packageHash, installed->version,
                                                cache, stop, sessions.content);
        auto table = chunkTable(previous);
        bool shared = std::any_of(manifest.chunks.begin(), manifest.chunks.end(),
                                  [&](const MacArchiveIndex::Chunk& chunk) { return table.count(chunk.sha256) > 0; });
        if (!shared)
            return std::nullopt;
        const GameContentDescriptor descriptor = *release.content;
        ChunkFetcher fetcher = [&](std::string_view sha, std::int64_t size, std::stop_token chunkStop) {
            return fetchChunk(sha, size, descriptor, chunkStop, sessions.content);
        };
        return assembleDelta(manifest, oldArchive, table, archive, progress, fetcher, stop);
    };

    try {
        if (auto assembled = deltaAttempt())
            return *assembled;
    } catch (const OperationCancelled&) {
        throw;
    } catch (...) {
        // A cancellation stays a cancellation, also when it surfaced as a failed fetch.
        if (stop.stop_requested())
            throw OperationCancelled();
        if (progress) {
            TransferProgress report(0, release.size, 0);
            report.stage = std::string(deltaFallbackStage);
            progress(report);
        }
    }

    throwIfCancelled(stop);
    fs::path result = DownloadService::download(release, cache, progress, stop, sessions.download);
    removeQuietly(withExtension(archive, ".delta"));
    return result;
}

void discardSupersededCache(const std::optional<InstalledGame>& earlier, const InstalledGame& now,
                            const fs::path& cache) noexcept
{
    if (!earlier || earlier->platform != GamePlatform::macOS || !GameRelease::validHash(earlier->packageHash)
        || earlier->packageHash == now.packageHash)
        return;
    try {
        for (const fs::path& file : DownloadService::cacheFiles(earlier->packageHash, cache))
            removeQuietly(file);
    } catch (...) {
        // Pruning is best effort.
    }
}

} // namespace MacGameTransfer

} // namespace LauncherKit
