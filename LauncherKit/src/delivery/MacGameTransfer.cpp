#include <LauncherKit/MacGameTransfer.h>
#include <LauncherKit/HexText.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SHA256.h>

#include "DownloadInternal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace LauncherKit {

namespace fs = std::filesystem;
using namespace DownloadInternal;

namespace {

constexpr std::string_view cannotCreateDelta = "无法创建增量下载缓存。";
constexpr std::string_view chunkRejected = "macOS 更新块校验失败。";
constexpr std::string_view packageMismatch = "增量重组后的游戏包与官网 SHA-256 不一致。";
constexpr std::string_view manifestSizeMismatch = "macOS 更新包大小与发行记录不符。";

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
    return hexText(sha256(std::string_view(reinterpret_cast<const char*>(data), size))) == expected;
}

fs::path withExtension(const fs::path& path, std::string_view extension)
{
    fs::path result = path;
    result += extension;
    return result;
}

// The assembly's two SHA-256 computations run on different threads: a few verifiers check
// upcoming chunks against the local sources (the assembly file, then the old archive), while a
// hasher feeds the chunks that the assembly has settled, in package order, to the package's
// hash. The assembling thread keeps every decision, fetch and write in package order, and a
// chunk read ahead never overlaps one still to be written, so the assembly file and the results
// are those of a one-thread assembly. Memory: one chunk per slot, verifiers + 3 slots.
class AssemblyPipeline {
public:
    enum class Source { none, assembly, archive };

    struct Slot {
        enum class State { free, verifying, verified, hashing };
        State state = State::free;
        std::size_t chunk = 0;
        Source source = Source::none;
        std::vector<unsigned char> buffer; // bytes read from a local source
        std::string fetched;               // bytes from the platform, when no local source matched
        const unsigned char* data = nullptr;
        std::size_t length = 0;
        std::exception_ptr error;
    };

    AssemblyPipeline(const MacArchiveIndex& index, const std::vector<std::int64_t>& offsets, std::int64_t existing,
                     const std::unordered_map<std::string, std::int64_t>& oldTable, int assemblyFd,
                     const fs::path& assemblyPath, int oldFd, const fs::path& oldPath)
        : index_(index)
        , offsets_(offsets)
        , existing_(existing)
        , oldTable_(oldTable)
        , assemblyFd_(assemblyFd)
        , assemblyPath_(assemblyPath)
        , oldFd_(oldFd)
        , oldPath_(oldPath)
    {
        for (const auto& chunk : index.chunks)
            largestChunk_ = std::max(largestChunk_, std::size_t(chunk.size));
        const std::size_t verifiers = std::min<std::size_t>(verifierCount(), index.chunks.size());
        slots_.resize(verifiers + 3);
        try {
            threads_.emplace_back([this] { hashLoop(); });
            for (std::size_t i = 0; i < verifiers; ++i)
                threads_.emplace_back([this] { verifyLoop(); });
        } catch (...) {
            shutdown();
            throw;
        }
    }

    ~AssemblyPipeline() { shutdown(); }
    AssemblyPipeline(const AssemblyPipeline&) = delete;
    AssemblyPipeline& operator=(const AssemblyPipeline&) = delete;

    // Waits until the local sources of `chunk` have been checked. The slot belongs to the
    // caller until handOver(); a read failure of a local source is rethrown here, in order.
    Slot& awaitVerified(std::size_t chunk)
    {
        std::unique_lock guard(mutex_);
        Slot& slot = slots_[chunk % slots_.size()];
        changed_.wait(guard, [&] { return slot.chunk == chunk && slot.state == Slot::State::verified; });
        if (slot.error)
            std::rethrow_exception(slot.error);
        return slot;
    }

    // Passes the slot's settled bytes (`data`, `length`) on to the package hash.
    void handOver(std::size_t chunk)
    {
        {
            std::lock_guard guard(mutex_);
            slots_[chunk % slots_.size()].state = Slot::State::hashing;
        }
        changed_.notify_all();
    }

    // Waits for the package hash to take every chunk and returns it.
    SHA256Digest finish()
    {
        {
            std::unique_lock guard(mutex_);
            changed_.wait(guard, [&] { return nextToHash_ == index_.chunks.size() || hashError_; });
            if (hashError_)
                std::rethrow_exception(hashError_);
        }
        shutdown();
        return whole_.finish();
    }

private:
    static std::size_t verifierCount()
    {
        unsigned cores = std::thread::hardware_concurrency();
        return std::clamp<std::size_t>(cores / 2, 1, 3);
    }

    void shutdown() noexcept
    {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_) {
            if (thread.joinable())
                thread.join();
        }
    }

    // Reads up to `size` bytes of `fd` at `from` into the slot and tells whether their digest
    // is `expected`.
    bool readMatching(Slot& slot, int fd, const fs::path& path, std::int64_t from, std::size_t size,
                      const std::string& expected)
    {
        if (slot.buffer.size() < largestChunk_)
            slot.buffer.resize(largestChunk_);
        std::size_t got = readAt(fd, slot.buffer.data(), size, from, path);
        if (got == 0 || !matches(slot.buffer.data(), got, expected))
            return false;
        slot.data = slot.buffer.data();
        slot.length = got;
        return true;
    }

    void verify(Slot& slot)
    {
        const auto& chunk = index_.chunks[slot.chunk];
        const std::int64_t offset = offsets_[slot.chunk];
        const std::size_t size = std::size_t(chunk.size);
        if (existing_ >= offset + chunk.size && readMatching(slot, assemblyFd_, assemblyPath_, offset, size, chunk.sha256)) {
            slot.source = Source::assembly;
            return;
        }
        auto found = oldTable_.find(chunk.sha256);
        if (found != oldTable_.end() && readMatching(slot, oldFd_, oldPath_, found->second, size, chunk.sha256)) {
            slot.source = Source::archive;
            return;
        }
        slot.source = Source::none;
    }

    void verifyLoop()
    {
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [&] {
                return stopping_
                    || (nextToVerify_ < index_.chunks.size()
                        && slots_[nextToVerify_ % slots_.size()].state == Slot::State::free);
            });
            if (stopping_)
                return;
            Slot& slot = slots_[nextToVerify_ % slots_.size()];
            slot.state = Slot::State::verifying;
            slot.chunk = nextToVerify_++;
            slot.source = Source::none;
            slot.data = nullptr;
            slot.length = 0;
            slot.error = nullptr;
            guard.unlock();
            try {
                verify(slot);
            } catch (...) {
                slot.error = std::current_exception();
            }
            guard.lock();
            slot.state = Slot::State::verified;
            changed_.notify_all();
        }
    }

    void hashLoop()
    {
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [&] {
                if (stopping_)
                    return true;
                if (nextToHash_ >= index_.chunks.size())
                    return false;
                const Slot& slot = slots_[nextToHash_ % slots_.size()];
                return slot.chunk == nextToHash_ && slot.state == Slot::State::hashing;
            });
            if (stopping_)
                return;
            Slot& slot = slots_[nextToHash_ % slots_.size()];
            const bool failed = bool(hashError_);
            guard.unlock();
            std::exception_ptr error;
            try {
                if (!failed)
                    whole_.update(slot.data, slot.length);
            } catch (...) {
                error = std::current_exception();
            }
            std::string().swap(slot.fetched);
            guard.lock();
            if (error)
                hashError_ = error;
            slot.state = Slot::State::free;
            ++nextToHash_;
            changed_.notify_all();
        }
    }

    const MacArchiveIndex& index_;
    const std::vector<std::int64_t>& offsets_;
    const std::int64_t existing_;
    const std::unordered_map<std::string, std::int64_t>& oldTable_;
    const int assemblyFd_;
    const fs::path& assemblyPath_;
    const int oldFd_;
    const fs::path& oldPath_;
    std::size_t largestChunk_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t nextToVerify_ = 0;
    std::size_t nextToHash_ = 0;
    bool stopping_ = false;
    std::exception_ptr hashError_;
    SHA256Context whole_;
    std::vector<std::thread> threads_;
};

} // namespace

namespace MacGameTransfer {

fs::path assembleDelta(const MacArchiveIndex& index, const fs::path& oldArchive,
                       const std::unordered_map<std::string, std::int64_t>& oldTable, const fs::path& destination,
                       const TransferProgressHandler& progress, const ChunkFetcher& fetch, std::stop_token stop)
{
    const fs::path assembly = withExtension(destination, ".delta");
    const FileDescriptor old = openFile(oldArchive, O_RDONLY | O_CLOEXEC);
    if (!old)
        throwSystemError("cannot open installed archive", oldArchive, errno);
    if (!fs::exists(assembly)) {
        const FileDescriptor created = openFile(assembly, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (!created)
            throw LauncherError(std::string(cannotCreateDelta));
    }
    FileDescriptor file = openFile(assembly, O_RDWR | O_CLOEXEC);
    if (!file)
        throwSystemError("cannot open assembly file", assembly, errno);
    off_t end = ::lseek(file.get(), 0, SEEK_END);
    if (end < 0)
        throwSystemError("cannot seek assembly file", assembly, errno);
    const std::int64_t existing = end;
    // The old archive is mostly read in order; a larger read-ahead keeps the verifiers fed.
    ::posix_fadvise(old.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    std::vector<std::int64_t> offsets;
    offsets.reserve(index.chunks.size());
    {
        std::int64_t running = 0;
        for (const auto& chunk : index.chunks) {
            offsets.push_back(running);
            running += chunk.size;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    std::int64_t offset = 0;
    std::int64_t reused = 0;
    std::int64_t fetched = 0;
    SHA256Digest packageDigest{};
    {
        // Destroyed (its threads joined) before the files close, on every path.
        AssemblyPipeline pipeline(index, offsets, existing, oldTable, file.get(), assembly, old.get(), oldArchive);
        for (std::size_t number = 0; number < index.chunks.size(); ++number) {
            const auto& chunk = index.chunks[number];
            throwIfCancelled(stop);
            AssemblyPipeline::Slot& slot = pipeline.awaitVerified(number);
            if (slot.source == AssemblyPipeline::Source::none) {
                std::string downloaded = fetch(chunk.sha256, chunk.size, stop);
                auto bytes = reinterpret_cast<const unsigned char*>(downloaded.data());
                if (downloaded.size() != std::size_t(chunk.size) || !matches(bytes, downloaded.size(), chunk.sha256))
                    throw LauncherError(std::string(chunkRejected));
                writeAt(file.get(), bytes, downloaded.size(), offset, assembly);
                fetched += std::int64_t(downloaded.size());
                slot.fetched = std::move(downloaded);
                slot.data = reinterpret_cast<const unsigned char*>(slot.fetched.data());
                slot.length = slot.fetched.size();
            } else {
                // Bytes from the assembly file are already in place.
                if (slot.source == AssemblyPipeline::Source::archive)
                    writeAt(file.get(), slot.data, slot.length, offset, assembly);
                reused += std::int64_t(slot.length);
            }
            pipeline.handOver(number);

            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (progress) {
                TransferProgress report(offset + chunk.size, index.size, double(fetched) / std::max(seconds, 0.1));
                report.reused = reused;
                report.stage = std::string(deltaAssemblyStage);
                progress(report);
            }
            offset += chunk.size;
        }
        packageDigest = pipeline.finish();
    }

    if (offset != index.size || hexText(packageDigest) != index.sha256)
        throw LauncherError(std::string(packageMismatch));
    // Not flushed: the installer checks the archive's SHA-256 again before it unpacks it.
    if (::ftruncate(file.get(), off_t(index.size)) != 0)
        throwSystemError("cannot finish assembly file", assembly, errno);
    if (file.close() != 0)
        throwSystemError("cannot close assembly file", assembly, errno);
    throwIfCancelled(stop);
    renameWithoutReplacing(assembly, destination, NoReplaceFallback::hardLink);
    return destination;
}

fs::path download(const GameRelease& release, const std::optional<InstalledGame>& installed, const fs::path& cache,
                  const TransferProgressHandler& progress, std::stop_token stop, const TransferSessions& sessions)
{
    fs::create_directories(cache);
    DownloadService::sweepTemporaryFiles(release.sha256, cache);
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
        DownloadService::sweepTemporaryFiles(earlier->packageHash, cache);
    } catch (...) {
        // Pruning is best effort.
    }
}

} // namespace MacGameTransfer

} // namespace LauncherKit
