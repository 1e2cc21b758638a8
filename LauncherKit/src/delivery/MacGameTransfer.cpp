#include <LauncherKit/MacGameTransfer.h>
#include <LauncherKit/HexText.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SHA256.h>

#include "CutChunkRecord.h"
#include "DownloadInternal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace LauncherKit {

namespace fs = std::filesystem;
using namespace DownloadInternal;
using CutChunkRecord::CutChunk;

namespace {

constexpr std::string_view cannotCreateDelta = "无法创建增量下载缓存。";
constexpr std::string_view chunkRejected = "macOS 更新块校验失败。";
constexpr std::string_view packageMismatch = "增量重组后的游戏包与官网 SHA-256 不一致。";
constexpr std::string_view manifestSizeMismatch = "macOS 更新包大小与发行记录不符。";
// How far ahead of the assembly the old archive is read from disk, in chunks.
constexpr std::size_t readAheadChunks = 16;
// What of a cut chunk is in place is hashed in blocks of this size.
constexpr std::int64_t hashBlockBytes = 64 * 1024;
// While the assembly waits for a chunk from the platform, what arrives meanwhile is reported at
// most this often, as the full download's reports are.
constexpr auto waitingReportInterval = std::chrono::milliseconds(250);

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

// The assembly file, open for reading and writing, with the length that an earlier attempt
// left; and the place of its list of cut chunks.
struct AssemblyFile {
    fs::path path;
    fs::path record;
    FileDescriptor file;
    std::int64_t existing = 0;
};

AssemblyFile openAssembly(const fs::path& destination)
{
    AssemblyFile assembly;
    assembly.path = DownloadService::assemblyURL(destination);
    assembly.record = DownloadService::assemblyResumeURL(destination);
    if (!fs::exists(assembly.path)) {
        const FileDescriptor created = openFile(assembly.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (!created)
            throw LauncherError(std::string(cannotCreateDelta));
    }
    assembly.file = openFile(assembly.path, O_RDWR | O_CLOEXEC);
    if (!assembly.file)
        throwSystemError("cannot open assembly file", assembly.path, errno);
    const off_t end = ::lseek(assembly.file.get(), 0, SEEK_END);
    if (end < 0)
        throwSystemError("cannot seek assembly file", assembly.path, errno);
    assembly.existing = end;
    return assembly;
}

std::vector<std::int64_t> chunkOffsets(const MacArchiveIndex& index)
{
    std::vector<std::int64_t> offsets;
    offsets.reserve(index.chunks.size());
    std::int64_t running = 0;
    for (const auto& chunk : index.chunks) {
        offsets.push_back(running);
        running += chunk.size;
    }
    return offsets;
}

// The chunks that only the platform can give, and how much of each is in place already.
struct PlatformPlan {
    std::vector<std::size_t> wanted;  // chunk numbers, ascending
    std::vector<std::int64_t> placed; // by chunk number
};

// Whether the assembly file holds the chunk whole in its place.
bool wholeInPlace(const AssemblyFile& assembly, std::int64_t offset, const MacArchiveIndex::Chunk& chunk,
                  std::vector<unsigned char>& buffer)
{
    if (assembly.existing < offset + chunk.size)
        return false;
    buffer.resize(std::size_t(chunk.size));
    const std::size_t length = readAt(assembly.file.get(), buffer.data(), buffer.size(), offset, assembly.path);
    return length == buffer.size() && matches(buffer.data(), length, chunk.sha256);
}

// A chunk is wanted from the platform when the old archive does not hold it and the assembly
// file either does not reach its end or holds only part of it (by the saved list, whose
// entries count only where they fit this manifest and the file). A listed chunk that is whole
// in the file is kept: a later run finished it and ended (killed) before it saved a new list.
PlatformPlan planPlatformChunks(const MacArchiveIndex& index, const std::vector<std::int64_t>& offsets,
                                const std::unordered_map<std::string, std::int64_t>& oldTable,
                                const AssemblyFile& assembly)
{
    PlatformPlan plan;
    plan.placed.assign(index.chunks.size(), 0);
    std::vector<bool> listed(index.chunks.size(), false);
    std::vector<bool> cut(index.chunks.size(), false);
    std::vector<unsigned char> buffer;
    for (const CutChunk& entry : CutChunkRecord::read(assembly.record)) {
        auto at = std::lower_bound(offsets.begin(), offsets.end(), entry.offset);
        if (at == offsets.end() || *at != entry.offset)
            continue;
        const std::size_t number = std::size_t(at - offsets.begin());
        const auto& chunk = index.chunks[number];
        // Each chunk is looked at once, however often a damaged list names it.
        if (listed[number] || oldTable.count(chunk.sha256) || chunk.sha256 != entry.sha256 || chunk.size != entry.size
            || entry.received < 0 || entry.received >= chunk.size || entry.offset + entry.received > assembly.existing)
            continue;
        listed[number] = true;
        if (wholeInPlace(assembly, entry.offset, chunk, buffer))
            continue;
        cut[number] = true;
        plan.placed[number] = entry.received;
    }
    for (std::size_t number = 0; number < index.chunks.size(); ++number) {
        const auto& chunk = index.chunks[number];
        if (oldTable.count(chunk.sha256))
            continue;
        if (cut[number] || assembly.existing < offsets[number] + chunk.size)
            plan.wanted.push_back(number);
    }
    return plan;
}

// Whether a fetch ended because the line gave out (a time-out, a connection cut short) rather than
// because its reply was wrong.
bool lineGaveOut(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LauncherError& failure) {
        return failure.code == "network";
    } catch (...) {
        return false;
    }
}

// The chunks that come from the platform. Those of the plan are fetched ahead of the assembly,
// so that several requests are in flight at once: a fixed set of workers, each taking the first
// wanted chunk in package order as its last request ends. Every chunk goes straight to its place
// in the file; a chunk of which part is in place already is asked for from there on and checked
// whole. The requests share one line: on a slow one each gets a share too small to finish a chunk
// within a request's time limit, and a line may stall for a while or close connections. So a
// request that gives out keeps what arrived, and its chunk is asked for again from there. Each
// request that gives out while sharing halves how many go out at once, down to one. A request
// that brought nothing counts against its chunk, which ends the assembly at the
// emptyChunkRequests-th: every retry either brings bytes or uses up one of a bounded number.
// After a failure, or once the caller stops, no request is issued; the ones in flight are
// cancelled and waited for (stop()), so no write lands after the assembly has ended, and
// cutChunks() then tells what arrived of each chunk that is not whole.
class PlatformChunks {
public:
    PlatformChunks(const MacArchiveIndex& index, const std::vector<std::int64_t>& offsets, PlatformPlan plan,
                   const ChunkFetcher& fetch, const AssemblyFile& assembly, std::stop_token callerStop)
        : index_(index)
        , offsets_(offsets)
        , wanted_(std::move(plan.wanted))
        , queue_(wanted_.begin(), wanted_.end())
        , placed_(std::move(plan.placed))
        , state_(index.chunks.size(), State::local)
        , fetched_(index.chunks.size(), 0)
        , emptyRequests_(index.chunks.size(), 0)
        , window_(std::min(MacGameTransfer::chunkRequestWindow, wanted_.size()))
        , fetch_(fetch)
        , assembly_(assembly)
        , relay_(callerStop, Relay{this})
    {
        for (std::size_t number : wanted_)
            state_[number] = State::pending;
        for (std::int64_t bytes : placed_)
            placedSum_ += bytes;
        try {
            for (std::size_t i = 0; i < window_; ++i)
                workers_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }

    ~PlatformChunks() { stop(); }
    PlatformChunks(const PlatformChunks&) = delete;
    PlatformChunks& operator=(const PlatformChunks&) = delete;

    bool covers(std::size_t number) const { return std::binary_search(wanted_.begin(), wanted_.end(), number); }

    // Waits until `number` (one that covers() names) is whole in place, calling `waiting` every
    // waitingReportInterval meanwhile; returns the bytes that came over the network for it.
    // Rethrows the first failure of any fetch; throws OperationCancelled once the caller's stop
    // was requested.
    std::int64_t await(std::size_t number, const std::function<void()>& waiting)
    {
        std::unique_lock guard(mutex_);
        const auto ready = [&] { return state_[number] == State::whole || failure_ || aborted_; };
        while (!changed_.wait_for(guard, waitingReportInterval, ready)) {
            guard.unlock();
            waiting();
            guard.lock();
        }
        if (failure_)
            std::rethrow_exception(failure_);
        if (state_[number] != State::whole)
            throw OperationCancelled();
        return fetched_[number];
    }

    // Fetches a chunk that a local source was expected to give but did not, on the calling
    // thread; returns the bytes that came over the network for it.
    std::int64_t fetchNow(std::size_t number)
    {
        {
            std::lock_guard guard(mutex_);
            state_[number] = State::pending;
            setPlaced(number, 0);
        }
        // Outside the window: the line is taken to be its own. Each request asked again brought
        // bytes or used up one of the chunk's empty requests, so this ends.
        while (!fetchIntoPlace(number, cancel_.get_token())) {
        }
        std::lock_guard guard(mutex_);
        return fetched_[number];
    }

    // What has arrived in this assembly: the bytes in place of every chunk the platform gives
    // (whole or not, a cut chunk's kept part included), and the bytes that came over the network.
    struct Arrived {
        std::int64_t placed = 0;
        std::int64_t fetched = 0;
    };
    Arrived arrived() const
    {
        std::lock_guard guard(mutex_);
        return Arrived{placedSum_, fetchedSum_};
    }

    // Ends every request and waits for the workers; idempotent.
    void stop() noexcept
    {
        abort();
        for (auto& worker : workers_) {
            if (worker.joinable())
                worker.join();
        }
    }

    // After stop(): the platform's chunks that are not whole and start within the file's first
    // `length` bytes (later ones are wanted again anyway, as the file does not reach them).
    std::vector<CutChunk> cutChunks(std::int64_t length) const
    {
        std::lock_guard guard(mutex_);
        std::vector<CutChunk> cut;
        for (std::size_t number = 0; number < state_.size(); ++number) {
            if (state_[number] == State::pending && offsets_[number] < length)
                cut.push_back(CutChunk{offsets_[number], index_.chunks[number].sha256, index_.chunks[number].size,
                                       placed_[number]});
        }
        return cut;
    }

private:
    enum class State : unsigned char { local, pending, whole };

    struct Relay {
        PlatformChunks* self;
        void operator()() const noexcept { self->abort(); }
    };

    // Under mutex_.
    void setPlaced(std::size_t number, std::int64_t bytes)
    {
        placedSum_ += bytes - placed_[number];
        placed_[number] = bytes;
    }

    void abort() noexcept
    {
        {
            std::lock_guard guard(mutex_);
            aborted_ = true;
        }
        cancel_.request_stop();
        changed_.notify_all();
    }

    void work()
    {
        for (;;) {
            std::size_t number = 0;
            std::size_t window = 0;
            {
                std::unique_lock guard(mutex_);
                // A chunk asked for again may come back to the queue while requests are in flight.
                changed_.wait(guard, [&] {
                    return aborted_ || (queue_.empty() && inFlight_ == 0) || (!queue_.empty() && inFlight_ < window_);
                });
                if (aborted_ || queue_.empty())
                    return;
                number = *queue_.begin();
                queue_.erase(queue_.begin());
                window = window_;
                ++inFlight_;
            }
            std::exception_ptr error;
            bool whole = false;
            try {
                whole = fetchIntoPlace(number, cancel_.get_token());
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard guard(mutex_);
                --inFlight_;
                if (error) {
                    if (!aborted_)
                        failure_ = error; // the first failure; what the abort then cancels is no failure
                } else if (!whole) {
                    // Half as many requests as went out with it, at least one.
                    window_ = std::min(window_, std::max<std::size_t>(1, window / 2));
                    queue_.insert(number);
                }
            }
            if (error)
                abort();
            else
                changed_.notify_all();
        }
    }

    // Feeds the chunk's first `length` bytes, as they lie in place, to `digest`.
    void hashPlaced(SHA256Context& digest, std::size_t number, std::int64_t length) const
    {
        std::vector<unsigned char> block(std::size_t(std::min<std::int64_t>(length, hashBlockBytes)));
        for (std::int64_t done = 0; done < length;) {
            const std::size_t want = std::size_t(std::min<std::int64_t>(length - done, std::int64_t(block.size())));
            const std::size_t got =
                readAt(assembly_.file.get(), block.data(), want, offsets_[number] + done, assembly_.path);
            if (got == 0)
                throw LauncherError(std::string(chunkRejected));
            digest.update(block.data(), got);
            done += std::int64_t(got);
        }
    }

    // Streams the chunk into its place, checking its size and digest on the way; nothing of it
    // is held in memory, and a chunk that arrives longer than its size is refused before a byte
    // lands beyond its place. When part of it was in place, only the rest is asked for; if that
    // reply is of no use, or the whole then does not give the chunk's digest, that part is dropped
    // and the chunk fetched whole once more. Returns true once the chunk is whole; false when the
    // line gave out and the chunk is to be asked for again: what arrived stays in place, to be
    // asked for from there.
    bool fetchIntoPlace(std::size_t number, std::stop_token stop)
    {
        const auto& chunk = index_.chunks[number];
        const std::int64_t offset = offsets_[number];
        std::int64_t from = 0;
        {
            std::lock_guard guard(mutex_);
            from = placed_[number];
        }
        for (;;) {
            SHA256Context digest;
            std::int64_t position = from;
            bool resumed = from > 0;
            try {
                if (resumed)
                    hashPlaced(digest, number, from);
                fetch_(chunk.sha256, chunk.size, from,
                       [&](std::int64_t at, std::string_view piece) {
                           if (at != position) {
                               if (at != 0)
                                   throw LauncherError(std::string(chunkRejected));
                               // The whole chunk after all: it is written over what was in place.
                               digest.finish();
                               position = 0;
                               resumed = false;
                           }
                           if (position + std::int64_t(piece.size()) > chunk.size)
                               throw LauncherError(std::string(chunkRejected));
                           writeAt(assembly_.file.get(), reinterpret_cast<const unsigned char*>(piece.data()),
                                   piece.size(), offset + position, assembly_.path);
                           digest.update(piece);
                           position += std::int64_t(piece.size());
                           std::lock_guard guard(mutex_);
                           setPlaced(number, position);
                           fetched_[number] += std::int64_t(piece.size());
                           fetchedSum_ += std::int64_t(piece.size());
                       },
                       stop);
            } catch (...) {
                if (stop.stop_requested())
                    throw;
                if (lineGaveOut(std::current_exception())) {
                    // What arrived is kept (placed_ says how much) and asked for again from there.
                    // A line that stalls now and then carries on: a request that brought nothing
                    // is tried again, but only so often per chunk.
                    if (position > from)
                        return false;
                    std::lock_guard guard(mutex_);
                    if (++emptyRequests_[number] < MacGameTransfer::emptyChunkRequests)
                        return false;
                    throw;
                }
                // A rest that cannot be had costs this chunk, not the update: it is asked for
                // whole once, and only a failure of that ends the assembly.
                if (!resumed)
                    throw;
                position = -1;
            }
            if (position == chunk.size && hexText(digest.finish()) == chunk.sha256) {
                std::lock_guard guard(mutex_);
                state_[number] = State::whole;
                return true;
            }
            {
                // What is in place does not give the chunk: none of it is kept.
                std::lock_guard guard(mutex_);
                setPlaced(number, 0);
            }
            if (!resumed)
                throw LauncherError(std::string(chunkRejected));
            from = 0;
        }
    }

    const MacArchiveIndex& index_;
    const std::vector<std::int64_t>& offsets_;
    const std::vector<std::size_t> wanted_;
    std::set<std::size_t> queue_;       // wanted chunks not yet asked for (again), in package order
    std::vector<std::int64_t> placed_;  // by chunk: bytes in place, in order from its start
    std::vector<State> state_;          // by chunk
    std::vector<std::int64_t> fetched_; // by chunk: bytes that came over the network
    std::vector<unsigned> emptyRequests_; // by chunk: requests that gave out bringing nothing
    std::int64_t placedSum_ = 0;        // of placed_
    std::int64_t fetchedSum_ = 0;       // of fetched_
    std::size_t window_;                // requests that may be in flight at once
    std::size_t inFlight_ = 0;
    const ChunkFetcher& fetch_;
    const AssemblyFile& assembly_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool aborted_ = false;
    std::exception_ptr failure_;
    std::stop_source cancel_;
    std::vector<std::thread> workers_;
    std::stop_callback<Relay> relay_; // last member: it may run abort() as soon as it exists
};

// Takes the package's chunks into the assembly file in package order, each from the first source
// that gives its digest: the file itself (an earlier attempt), the old archive, the platform.
// The package's hash is computed as the chunks pass, and every chunk is reported; so are the
// bytes that arrive from the platform while the assembly waits for one, so that a slow line
// shows its progress before the first chunk it brings is whole.
class InOrderAssembly {
public:
    InOrderAssembly(const MacArchiveIndex& index, int oldArchive,
                    const fs::path& oldPath, const std::unordered_map<std::string, std::int64_t>& oldTable,
                    const AssemblyFile& assembly, PlatformChunks& platform, const TransferProgressHandler& progress)
        : index_(index)
        , old_(oldArchive)
        , oldPath_(oldPath)
        , oldTable_(oldTable)
        , assembly_(assembly)
        , platform_(platform)
        , progress_(progress)
    {
        std::size_t largest = 0;
        for (const auto& chunk : index.chunks)
            largest = std::max(largest, std::size_t(chunk.size));
        buffer_.resize(largest);
    }

    // Returns the digest of the whole package.
    SHA256Digest run(std::stop_token stop)
    {
        start_ = std::chrono::steady_clock::now();
        for (std::size_t number = 0; number < index_.chunks.size(); ++number) {
            throwIfCancelled(stop);
            adviseReadAhead(number);
            take(number);
            offset_ += index_.chunks[number].size;
            report(false);
        }
        return whole_.finish();
    }

    std::int64_t assembled() const { return offset_; }

private:
    void take(std::size_t number)
    {
        const auto& chunk = index_.chunks[number];
        std::size_t length = 0;
        std::optional<std::int64_t> network;
        if (platform_.covers(number)) {
            network = platform_.await(number, [this] { report(true); });
        } else if (assembly_.existing >= offset_ + chunk.size
                   && (length = takeLocal(assembly_.file.get(), assembly_.path, offset_, chunk, false))) {
            // Already in place from an earlier attempt.
        } else if (auto found = oldTable_.find(chunk.sha256);
                   found != oldTable_.end() && (length = takeLocal(old_, oldPath_, found->second, chunk, true))) {
            // Written to its place.
        } else {
            // A local source that did not match: fetched now, in package order.
            network = platform_.fetchNow(number);
        }
        if (network) {
            // Checked on its way in; read back for the package's hash. What an earlier attempt
            // had put in place of it was taken from the file.
            length = readAt(assembly_.file.get(), buffer_.data(), std::size_t(chunk.size), offset_, assembly_.path);
            whole_.update(buffer_.data(), length);
            platformTaken_ += chunk.size;
            reused_ += std::max<std::int64_t>(0, chunk.size - *network);
        } else {
            reused_ += std::int64_t(length);
        }
    }

    // The old archive's next chunks are asked of the disk ahead of their turn, so its reads
    // overlap the hashing and writing (they land in the page cache, not in this process).
    void adviseReadAhead(std::size_t number)
    {
        for (; advised_ < std::min(index_.chunks.size(), number + readAheadChunks); ++advised_) {
            if (auto found = oldTable_.find(index_.chunks[advised_].sha256); found != oldTable_.end())
                ::posix_fadvise(old_, off_t(found->second), off_t(index_.chunks[advised_].size), POSIX_FADV_WILLNEED);
        }
    }

    // Reads a local source's bytes for the chunk at the running offset and checks their digest.
    // Meanwhile the package's hash takes them on trust (undone when they do not match) and, with
    // `place`, they are written to their place in the assembly file: harmless when they do not
    // match, for then that place held no valid chunk and the source that matches rewrites it.
    // Returns the length taken, 0 when the source does not give the chunk.
    std::size_t takeLocal(int fd, const fs::path& path, std::int64_t from, const MacArchiveIndex::Chunk& chunk,
                          bool place)
    {
        const std::size_t length = readAt(fd, buffer_.data(), std::size_t(chunk.size), from, path);
        if (length == 0)
            return 0;
        hasher_.start([this, length] {
            beforeChunk_.assign(whole_);
            whole_.update(buffer_.data(), length);
        });
        if (place) {
            writer_.start([this, length] {
                writeAt(assembly_.file.get(), buffer_.data(), length, offset_, assembly_.path);
            });
        }
        std::exception_ptr error;
        bool matched = false;
        try {
            matched = matches(buffer_.data(), length, chunk.sha256);
        } catch (...) {
            error = std::current_exception();
        }
        hasher_.wait();
        if (place)
            writer_.wait();
        if (error)
            std::rethrow_exception(error);
        if (!matched)
            whole_.assign(beforeChunk_);
        return matched ? length : 0;
    }

    // `received` counts the chunks taken in order and what is in place of the platform's chunks
    // further on. It never falls, though a cut chunk's part that proves wrong goes from the file.
    // While waiting, only a rise is reported.
    void report(bool waiting)
    {
        if (!progress_)
            return;
        const PlatformChunks::Arrived arrived = platform_.arrived();
        const std::int64_t received = std::max(received_, offset_ + arrived.placed - platformTaken_);
        if (waiting && received == received_)
            return;
        received_ = received;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        TransferProgress report(received, index_.size, double(arrived.fetched) / std::max(seconds, 0.1));
        report.reused = reused_;
        report.stage = std::string(deltaAssemblyStage);
        progress_(report);
    }

    const MacArchiveIndex& index_;
    const int old_;
    const fs::path& oldPath_;
    const std::unordered_map<std::string, std::int64_t>& oldTable_;
    const AssemblyFile& assembly_;
    PlatformChunks& platform_;
    const TransferProgressHandler& progress_;

    std::chrono::steady_clock::time_point start_;
    std::int64_t offset_ = 0;
    std::int64_t reused_ = 0;
    std::int64_t platformTaken_ = 0; // bytes of the chunks taken so far that the platform gave
    std::int64_t received_ = 0;      // as last reported
    std::size_t advised_ = 0;
    SHA256Context whole_;
    SHA256Context beforeChunk_;
    std::vector<unsigned char> buffer_; // the one chunk held in memory
    // Last: they go (their tasks ended) before the buffer and the hashes they use.
    HelperThread hasher_;
    HelperThread writer_;
};

// Checks the assembled package and moves it into place. Not flushed: the installer checks the
// archive's SHA-256 again before it unpacks it.
void finishAssembly(const MacArchiveIndex& index, std::int64_t assembled, const SHA256Digest& digest,
                    AssemblyFile& assembly, const fs::path& destination, std::stop_token stop)
{
    if (assembled != index.size || hexText(digest) != index.sha256)
        throw LauncherError(std::string(packageMismatch));
    if (::ftruncate(assembly.file.get(), off_t(index.size)) != 0)
        throwSystemError("cannot finish assembly file", assembly.path, errno);
    if (assembly.file.close() != 0)
        throwSystemError("cannot close assembly file", assembly.path, errno);
    throwIfCancelled(stop);
    renameWithoutReplacing(assembly.path, destination, NoReplaceFallback::hardLink);
}

} // namespace

namespace MacGameTransfer {

fs::path assembleDelta(const MacArchiveIndex& index, const fs::path& oldArchive,
                       const std::unordered_map<std::string, std::int64_t>& oldTable, const fs::path& destination,
                       const TransferProgressHandler& progress, const ChunkFetcher& fetch, std::stop_token stop)
{
    const FileDescriptor old = openFile(oldArchive, O_RDONLY | O_CLOEXEC);
    if (!old)
        throwSystemError("cannot open installed archive", oldArchive, errno);
    AssemblyFile assembly = openAssembly(destination);
    // The old archive is mostly read in order.
    ::posix_fadvise(old.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::vector<std::int64_t> offsets = chunkOffsets(index);
    PlatformChunks platform(index, offsets, planPlatformChunks(index, offsets, oldTable, assembly), fetch, assembly,
                            stop);
    SHA256Digest digest{};
    std::int64_t assembled = 0;
    try {
        InOrderAssembly inOrder(index, old.get(), oldArchive, oldTable, assembly, platform, progress);
        digest = inOrder.run(stop);
        assembled = inOrder.assembled();
    } catch (...) {
        platform.stop();
        struct stat info {};
        const std::int64_t length = ::fstat(assembly.file.get(), &info) == 0 ? std::int64_t(info.st_size) : 0;
        CutChunkRecord::keep(assembly.file.get(), assembly.record, platform.cutChunks(length));
        throw;
    }
    platform.stop();
    // Every chunk is whole in the file now.
    removeQuietly(assembly.record);
    finishAssembly(index, assembled, digest, assembly, destination, stop);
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
        ChunkFetcher fetcher = [&](std::string_view sha, std::int64_t size, std::int64_t from, const ChunkSink& sink,
                                   std::stop_token chunkStop) {
            fetchChunk(sha, size, from, descriptor, sink, chunkStop, sessions.content);
        };
        return assembleDelta(manifest, oldArchive, table, archive, progress, fetcher, stop);
    };

    try {
        if (auto assembled = deltaAttempt()) {
            // What an earlier fallback's interrupted full download left is of no more use.
            removeQuietly(DownloadService::resumeURL(archive));
            removeQuietly(DownloadService::partialURL(archive));
            return *assembled;
        }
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
    // The chunk update's files are of no more use.
    removeQuietly(DownloadService::assemblyURL(archive));
    removeQuietly(DownloadService::assemblyResumeURL(archive));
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
