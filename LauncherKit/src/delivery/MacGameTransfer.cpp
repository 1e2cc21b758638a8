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
#include <utility>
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
// How far ahead of the assembly the old archive is read from disk, in chunks.
constexpr std::size_t readAheadChunks = 16;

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

// A thread that runs one task at a time for the assembling thread, which hands it work on the
// buffer that it holds and waits for it before it touches that buffer again.
class Assistant {
public:
    Assistant() : thread_([this] { loop(); }) {}

    ~Assistant()
    {
        {
            std::lock_guard guard(mutex_);
            quitting_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    Assistant(const Assistant&) = delete;
    Assistant& operator=(const Assistant&) = delete;

    void start(std::function<void()> task)
    {
        {
            std::lock_guard guard(mutex_);
            task_ = std::move(task);
        }
        changed_.notify_all();
    }

    // Waits until the task has ended; rethrows its failure.
    void wait()
    {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [&] { return !task_; });
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    void loop()
    {
        std::unique_lock guard(mutex_);
        for (;;) {
            // A task handed over runs even when the owner is going: it uses the owner's buffer,
            // which stays until this thread has been joined.
            changed_.wait(guard, [&] { return task_ || quitting_; });
            if (!task_)
                return;
            guard.unlock();
            std::exception_ptr error;
            try {
                task_();
            } catch (...) {
                error = std::current_exception();
            }
            guard.lock();
            task_ = nullptr;
            error_ = error;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    std::exception_ptr error_;
    bool quitting_ = false;
    std::thread thread_; // last: it starts at once
};

// Fetches chunk `number` and streams it into its place in the assembly file, checking its size
// and digest on the way; nothing of it is held in memory. A chunk that arrives longer than its
// size is refused before a byte lands beyond its place.
void fetchIntoPlace(const MacArchiveIndex::Chunk& chunk, std::int64_t offset, const ChunkFetcher& fetch, int fd,
                    const fs::path& path, std::stop_token stop)
{
    SHA256Context digest;
    std::int64_t received = 0;
    fetch(chunk.sha256, chunk.size,
          [&](std::string_view piece) {
              if (received + std::int64_t(piece.size()) > chunk.size)
                  throw LauncherError(std::string(chunkRejected));
              writeAt(fd, reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), offset + received, path);
              digest.update(piece);
              received += std::int64_t(piece.size());
          },
          stop);
    if (received != chunk.size || hexText(digest.finish()) != chunk.sha256)
        throw LauncherError(std::string(chunkRejected));
}

// Fetches ahead of the assembly the chunks that no local source can give (their hash is not in
// the old archive and the assembly file does not reach them), so that several requests are in
// flight at once: a fixed set of workers, each taking the next such chunk in package order as
// its last request ends. Every chunk goes straight to disk (fetchIntoPlace). After a failure, or
// once the caller stops, no request is issued; the ones in flight are cancelled and waited for
// before the object goes, so no write lands after the assembly has ended, and what was fetched
// completely stays in the file.
class ChunkPrefetch {
public:
    ChunkPrefetch(const MacArchiveIndex& index, const std::vector<std::int64_t>& offsets, std::vector<std::size_t> wanted,
                  const ChunkFetcher& fetch, int fd, const fs::path& path, std::stop_token stop)
        : index_(index)
        , offsets_(offsets)
        , wanted_(std::move(wanted))
        , done_(wanted_.size(), false)
        , fetch_(fetch)
        , fd_(fd)
        , path_(path)
        , relay_(stop, Relay{this})
    {
        try {
            for (std::size_t i = 0; i < std::min(MacGameTransfer::chunkRequestWindow, wanted_.size()); ++i)
                workers_.emplace_back([this] { work(); });
        } catch (...) {
            shutdown();
            throw;
        }
    }

    ~ChunkPrefetch() { shutdown(); }
    ChunkPrefetch(const ChunkPrefetch&) = delete;
    ChunkPrefetch& operator=(const ChunkPrefetch&) = delete;

    bool covers(std::size_t chunk) const { return std::binary_search(wanted_.begin(), wanted_.end(), chunk); }

    // Waits until `chunk` (one that covers() names) is in place. Rethrows the first failure of
    // any fetch; throws OperationCancelled once the caller's stop was requested.
    void await(std::size_t chunk)
    {
        const std::size_t position =
            std::size_t(std::lower_bound(wanted_.begin(), wanted_.end(), chunk) - wanted_.begin());
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [&] { return done_[position] || failure_ || aborted_; });
        if (failure_)
            std::rethrow_exception(failure_);
        if (!done_[position])
            throw OperationCancelled();
    }

private:
    struct Relay {
        ChunkPrefetch* self;
        void operator()() const noexcept { self->abort(); }
    };

    void abort() noexcept
    {
        {
            std::lock_guard guard(mutex_);
            aborted_ = true;
        }
        cancel_.request_stop();
        changed_.notify_all();
    }

    void shutdown() noexcept
    {
        abort();
        for (auto& worker : workers_) {
            if (worker.joinable())
                worker.join();
        }
    }

    void work()
    {
        for (;;) {
            std::size_t position = 0;
            {
                std::lock_guard guard(mutex_);
                if (aborted_ || next_ == wanted_.size())
                    return;
                position = next_++;
            }
            const std::size_t chunk = wanted_[position];
            std::exception_ptr error;
            try {
                fetchIntoPlace(index_.chunks[chunk], offsets_[chunk], fetch_, fd_, path_, cancel_.get_token());
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard guard(mutex_);
                if (!error)
                    done_[position] = true;
                else if (!aborted_)
                    failure_ = error; // the first failure; what the abort then cancels is no failure
            }
            if (error)
                abort();
            else
                changed_.notify_all();
        }
    }

    const MacArchiveIndex& index_;
    const std::vector<std::int64_t>& offsets_;
    const std::vector<std::size_t> wanted_; // chunk numbers, ascending
    std::vector<bool> done_;                // by position in wanted_
    const ChunkFetcher& fetch_;
    const int fd_;
    const fs::path& path_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    bool aborted_ = false;
    std::exception_ptr failure_;
    std::stop_source cancel_;
    std::vector<std::thread> workers_;
    std::stop_callback<Relay> relay_; // last member: it may run abort() as soon as it exists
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
    // The old archive is mostly read in order.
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

    // The chunks that only the platform can give: fetched ahead.
    std::vector<std::size_t> wanted;
    std::size_t largestChunk = 0;
    for (std::size_t number = 0; number < index.chunks.size(); ++number) {
        const auto& chunk = index.chunks[number];
        largestChunk = std::max(largestChunk, std::size_t(chunk.size));
        if (!oldTable.count(chunk.sha256) && existing < offsets[number] + chunk.size)
            wanted.push_back(number);
    }

    const auto start = std::chrono::steady_clock::now();
    std::int64_t offset = 0;
    std::int64_t reused = 0;
    std::int64_t fetched = 0;
    SHA256Context whole;
    SHA256Context beforeChunk;
    // The one chunk held in memory.
    std::vector<unsigned char> buffer(largestChunk);
    {
        // Both go (their tasks ended) before the buffer and the files.
        Assistant hasher;
        Assistant writer;
        // Reads a local source's bytes for the chunk at `offset` and checks their digest. Meanwhile
        // the package's hash takes them on trust (undone when they do not match) and, with
        // `place`, they are written to their place in the assembly file: harmless when they do not
        // match, for then that place held no valid chunk and the source that matches rewrites it.
        // Returns the length taken, 0 when the source does not give the chunk.
        auto takeLocal = [&](int fd, const fs::path& path, std::int64_t from, const MacArchiveIndex::Chunk& chunk,
                             bool place) -> std::size_t {
            const std::size_t length = readAt(fd, buffer.data(), std::size_t(chunk.size), from, path);
            if (length == 0)
                return 0;
            hasher.start([&, length] {
                beforeChunk.assign(whole);
                whole.update(buffer.data(), length);
            });
            if (place)
                writer.start([&, length] { writeAt(file.get(), buffer.data(), length, offset, assembly); });
            std::exception_ptr error;
            bool matched = false;
            try {
                matched = matches(buffer.data(), length, chunk.sha256);
            } catch (...) {
                error = std::current_exception();
            }
            hasher.wait();
            if (place)
                writer.wait();
            if (error)
                std::rethrow_exception(error);
            if (!matched)
                whole.assign(beforeChunk);
            return matched ? length : 0;
        };

        // Destroyed (its requests cancelled and waited for) before the files close, on every path.
        ChunkPrefetch prefetch(index, offsets, std::move(wanted), fetch, file.get(), assembly, stop);
        // The old archive's next chunks are asked of the disk ahead of their turn, so its reads
        // overlap the hashing and writing (they land in the page cache, not in this process).
        std::size_t advised = 0;
        for (std::size_t number = 0; number < index.chunks.size(); ++number) {
            const auto& chunk = index.chunks[number];
            throwIfCancelled(stop);
            for (; advised < std::min(index.chunks.size(), number + readAheadChunks); ++advised) {
                if (auto found = oldTable.find(index.chunks[advised].sha256); found != oldTable.end())
                    ::posix_fadvise(old.get(), off_t(found->second), off_t(index.chunks[advised].size),
                                    POSIX_FADV_WILLNEED);
            }
            std::size_t length = 0;
            bool fromPlatform = prefetch.covers(number);
            if (fromPlatform) {
                prefetch.await(number);
            } else if (existing >= offset + chunk.size
                       && (length = takeLocal(file.get(), assembly, offset, chunk, false))) {
                // Already in place from an earlier attempt.
            } else if (auto found = oldTable.find(chunk.sha256);
                       found != oldTable.end() && (length = takeLocal(old.get(), oldArchive, found->second, chunk, true))) {
                // Written to its place.
            } else {
                // A local source that did not match: fetched now, in package order.
                fetchIntoPlace(chunk, offset, fetch, file.get(), assembly, stop);
                fromPlatform = true;
            }
            if (fromPlatform) {
                // Checked on its way in; read back for the package's hash.
                length = readAt(file.get(), buffer.data(), std::size_t(chunk.size), offset, assembly);
                whole.update(buffer.data(), length);
                fetched += chunk.size;
            } else {
                reused += std::int64_t(length);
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
    }
    const SHA256Digest packageDigest = whole.finish();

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
        ChunkFetcher fetcher = [&](std::string_view sha, std::int64_t size, const ChunkSink& sink,
                                   std::stop_token chunkStop) {
            fetchChunk(sha, size, descriptor, sink, chunkStop, sessions.content);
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
