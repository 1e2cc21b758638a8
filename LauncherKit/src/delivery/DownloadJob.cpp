#include <LauncherKit/DownloadService.h>
#include "../net/CurlOption.h"
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/URLSafety.h>

#include "DownloadInternal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <functional>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace LauncherKit {

namespace fs = std::filesystem;
using namespace DownloadInternal;

namespace {

constexpr std::string_view unsafeRedirectMessage = "下载地址重定向到了不安全的位置。";
constexpr std::string_view oversizeMessage = "下载内容超过发布包大小，已停止下载。";
constexpr std::string_view rejectedMessage = "下载服务器拒绝请求，请稍后重试。";
constexpr std::string_view sizeMismatchMessage = "下载文件大小不一致，请重新下载。";
constexpr std::string_view interruptedMessage = "下载中断，请点击继续下载；若服务器支持，将从断点恢复。";
constexpr int maximumRedirects = 10;
constexpr long receiveBufferBytes = 512 * 1024;
// TLS hands the body over one record (16 KiB) at a time; gathering the pieces into larger
// writes saves most of the system calls and copies from a buffer that stays in cache.
constexpr std::size_t writeBlockBytes = 256 * 1024;
// The body goes to the disk in stretches of this size while it arrives, so that a pause waits
// for the last three at most, not for the gigabytes the kernel would otherwise still hold.
constexpr std::int64_t writebackStretchBytes = 4 << 20;

std::string packageAddress(const GameRelease& release)
{
    return release.packageURL.text();
}

std::optional<std::int64_t> fileSize(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return std::int64_t(info.st_size);
}

// Only a strong validator makes a range request safe: a weak one may match changed bytes.
std::string strongEntityTag(std::string_view tag)
{
    tag = trimmed(tag);
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"')
        return {};
    return std::string(tag);
}

// Puts the body on disk as it grows. Each stretch's write-back is started once it is written, and
// only the stretch two before it is waited for then: the disk has had two stretches' time for it,
// so the thread that receives the body seldom waits, and a pause still waits for three stretches
// at most.
class BodyWriteback {
public:
    // Nothing of the body is known to be on disk: it starts again, or another run wrote it.
    void restart()
    {
        started_ = flushed_ = 0;
        unwaited_ = 0;
    }

    // The body is written up to `end`.
    void wrote(int file, std::int64_t end)
    {
        if (end - started_ < writebackStretchBytes)
            return;
        startWriteback(file, started_, end - started_);
        if (unwaited_ == unwaitedStretches) {
            // The oldest stretch still on its way: everything before its end is waited for.
            const std::int64_t oldest = stretchEnds_[0];
            if (flushRange(file, flushed_, oldest - flushed_))
                flushed_ = oldest;
            std::copy(stretchEnds_.begin() + 1, stretchEnds_.end(), stretchEnds_.begin());
            --unwaited_;
        }
        stretchEnds_[unwaited_++] = end;
        started_ = end;
    }

    // Waits until the body up to `end` is on disk; false when it cannot be put there.
    bool flush(int file, std::int64_t end)
    {
        if (!flushRange(file, flushed_, end - flushed_))
            return false;
        flushed_ = std::max(flushed_, end);
        return true;
    }

private:
    // Stretches whose write-back was started but not waited for.
    static constexpr std::size_t unwaitedStretches = 2;

    std::int64_t started_ = 0; // write-back started for the bytes before this
    std::int64_t flushed_ = 0; // the bytes before this are on disk
    std::array<std::int64_t, unwaitedStretches> stretchEnds_{};
    std::size_t unwaited_ = 0;
};

} // namespace

// ----- DownloadResumeData -----

std::string DownloadResumeData::ifRange() const
{
    if (!etag.empty())
        return etag;
    return lastModified;
}

std::string DownloadResumeData::encode() const
{
    JSONObject object;
    object["address"] = JSONValue::string(address);
    object["etag"] = JSONValue::string(etag);
    object["lastModified"] = JSONValue::string(lastModified);
    object["offset"] = JSONValue::fromLong(offset);
    return LauncherKit::encode(object);
}

std::optional<DownloadResumeData> DownloadResumeData::decode(std::string_view bytes)
{
    auto object = decodeObject(bytes);
    if (!object)
        return std::nullopt;
    auto stringMember = [&](std::string_view key) -> std::optional<std::string> {
        auto found = object->find(key);
        if (found == object->end() || found->second.kind() != JSONValue::Kind::string)
            return std::nullopt;
        return found->second.text();
    };
    auto address = stringMember("address");
    auto etag = stringMember("etag");
    auto lastModified = stringMember("lastModified");
    auto offsetValue = object->find("offset");
    if (!address || !etag || !lastModified || offsetValue == object->end())
        return std::nullopt;
    auto offset = offsetValue->second.integer();
    if (!offset || *offset < 0)
        return std::nullopt;
    return DownloadResumeData{*address, *etag, *lastModified, *offset};
}

// ----- the transfer -----

struct DownloadJob::Transfer {
    enum class Mode { undecided, body, redirect, rejected, restart };

    explicit Transfer(DownloadJob& job) : job(job) {}

    DownloadJob& job;
    Runner runner;
    FileDescriptor file;             // the partial body, positioned at its end
    std::int64_t offset = 0;         // bytes of the partial body before the current response
    std::int64_t written = 0;        // bytes of the current response taken (on disk or pending)
    std::vector<char> pending;       // taken bytes not yet handed to the writer, about writeBlockBytes
    std::vector<char> writing;       // the block that the writer puts into the file
    bool requestedRange = false;
    ResponseHead head;
    Mode mode = Mode::undecided;
    std::string etag;                // validators of the bytes in the partial body
    std::string lastModified;
    std::optional<LauncherError> recordedError;
    std::exception_ptr failure;      // a file error or a throwing progress sink
    std::string url;                 // the current request's address: the package or a redirect's target
    int redirects = 0;
    bool restarted = false;          // the body was started over once after a refused range
    std::string range;               // the current request's range and If-Range header
    HeaderList headers;
    std::int64_t handedOver = 0;     // where the body ends once the writer is done
    BodyWriteback writeback;         // used by the writer, and by others only after waiting for it
    // Writes the blocks, so that receiving and decrypting the next block overlaps copying the
    // last one into the file. After `file`: it goes (joined) before the file closes.
    HelperThread writer;

    // Bytes of the body once the pending ones are written; flushPending() runs after every
    // attempt, before anything reads the file or records its length.
    std::int64_t onDisk() const { return offset + written; }

    // Hands the pending bytes to the writer; a failure is kept in `failure`.
    bool handOver()
    {
        try {
            writer.wait();
            writing.swap(pending);
            pending.clear();
            handedOver += std::int64_t(writing.size());
            writer.start([this, end = handedOver] {
                writeAll(file.get(), std::string_view(writing.data(), writing.size()), job.partialURL_);
                writeback.wrote(file.get(), end);
            });
            return true;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    }

    // Puts every taken byte into the file and waits for it; a failure is kept in `failure`.
    bool flushPending()
    {
        if (!pending.empty() && !handOver())
            return false;
        try {
            writer.wait();
            return true;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    }

    DownloadResumeData record() const
    {
        return DownloadResumeData{packageAddress(job.release_), etag, lastModified, onDisk()};
    }

    bool resumable() const { return onDisk() > 0 && !record().ifRange().empty(); }

    void truncateToZero()
    {
        writer.wait();
        if (::ftruncate(file.get(), 0) != 0 || ::lseek(file.get(), 0, SEEK_SET) != 0)
            throwSystemError("cannot reset partial download", job.partialURL_, errno);
        offset = 0;
        written = 0;
        handedOver = 0;
        writeback.restart();
        pending.clear();
        etag.clear();
        lastModified.clear();
    }

    // Decides what to do with the response once its head is complete; false aborts it.
    bool decide()
    {
        long status = head.status;
        if (status >= 300 && status <= 399) {
            mode = Mode::redirect;
            return false;
        }
        if (status == 416 && requestedRange) {
            mode = Mode::restart;
            return false;
        }
        if (status < 200 || status > 299) {
            mode = Mode::rejected;
            return false;
        }
        if (status == 206) {
            // Only a range that starts exactly where our bytes end may be appended.
            auto start = contentRangeStart(head.contentRange);
            if (!start || *start != offset) {
                mode = requestedRange ? Mode::restart : Mode::rejected;
                return false;
            }
            if (requestedRange) {
                job.lastBytes_ = offset;
                job.lastTime_ = std::chrono::steady_clock::now();
            }
        } else if (offset > 0) {
            // A whole body although we asked for a range: the file changed or the server
            // ignores ranges. Start over from zero.
            try {
                truncateToZero();
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        }
        mode = Mode::body;
        std::string newTag = strongEntityTag(head.etag);
        if (!newTag.empty() || !head.lastModified.empty() || status == 200) {
            etag = newTag;
            lastModified = head.lastModified;
        }
        // Written now, before any body byte, so that a killed launcher resumes from what
        // reaches the disk.
        if (!record().ifRange().empty())
            job.writeResumeData(record());
        else
            removeQuietly(job.resumeURL_);
        return true;
    }

    // Continues from the partial body of an earlier attempt when a record for the same address
    // that names a strong validator goes with it; otherwise starts an empty body. Returns
    // whether there was something to continue.
    bool openBody()
    {
        const std::string address = packageAddress(job.release_);
        auto saved = readFileBounded(job.resumeURL_, 65536);
        auto record = saved ? DownloadResumeData::decode(*saved) : std::nullopt;
        auto partialSize = fileSize(job.partialURL_);
        const bool continuing = record && record->address == address && !record->ifRange().empty() && partialSize
            && *partialSize > 0 && *partialSize <= job.release_.size;

        file = openFile(job.partialURL_, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (!file)
            throwSystemError("cannot open partial download", job.partialURL_, errno);
        if (continuing) {
            // What reached the disk counts, also when the record is older than the body
            // because the launcher was killed.
            offset = *partialSize;
            etag = record->etag;
            lastModified = record->lastModified;
            if (::lseek(file.get(), offset, SEEK_SET) != offset)
                throwSystemError("cannot seek partial download", job.partialURL_, errno);
            handedOver = offset;
            // An earlier run's bytes may still wait in the kernel (a killed launcher's do): the
            // first flush covers them too, at no cost where they are on disk already.
            writeback.restart();
        } else {
            truncateToZero();
            removeQuietly(job.resumeURL_);
        }
        return continuing;
    }

    // The record goes first, so that a body left by a kill in between is never continued; the
    // body itself leaves its name at once and is deleted off the ending's path.
    void discardPartial()
    {
        file.reset();
        removeQuietly(job.resumeURL_);
        removeInBackground(job.partialURL_);
        // What was shown as received is gone: the next download starts from the first byte.
        if (job.progress_)
            job.progress_(TransferProgress(0, job.release_.size, 0));
    }

    // Pause and broken-off endings: keep what is on disk when it can be continued. The written
    // stretches went to the disk while they arrived, so only the last ones are waited for here;
    // a body that cannot be continued is not waited for at all.
    void keepForResume()
    {
        if (resumable() && writeback.flush(file.get(), onDisk())) {
            file.reset();
            job.writeResumeData(record());
        } else {
            discardPartial();
        }
    }

    // The finished archive is not flushed before the move: the installer checks its size and
    // SHA-256 before use and deletes an archive that a power loss left torn.
    fs::path finish()
    {
        if (file.close() != 0)
            throwSystemError("cannot close download", job.partialURL_, errno);
        renameWithoutReplacing(job.partialURL_, job.destination_, NoReplaceFallback::hardLink);
        removeQuietly(job.resumeURL_);
        return job.destination_;
    }

    // Requests until the body is complete or the download ends otherwise: redirects are
    // followed by hand, and a range the server will not serve restarts the body once.
    fs::path fetch(const HTTPSession& session, std::stop_token stop)
    {
        url = packageAddress(job.release_);
        for (;;) {
            const std::optional<CURLcode> result = request(session, stop);
            settle(result);
            switch (mode) {
            case Mode::redirect:
                url = redirectTarget();
                continue;
            case Mode::rejected:
                throw LauncherError(std::string(rejectedMessage));
            case Mode::restart:
                if (restarted)
                    throw LauncherError(std::string(rejectedMessage));
                restarted = true;
                truncateToZero();
                removeQuietly(job.resumeURL_);
                url = packageAddress(job.release_);
                redirects = 0;
                continue;
            case Mode::undecided:
            case Mode::body:
                break;
            }
            return complete(*result);
        }
    }

    // One request for the rest of the body. Returns its result, or nullopt when it was
    // interrupted; every byte it took is then handed to the writer and waited for.
    std::optional<CURLcode> request(const HTTPSession& session, std::stop_token stop)
    {
        head = ResponseHead();
        mode = Mode::undecided;
        offset += written;
        written = 0;
        requestedRange = offset > 0;

        EasyHandle easy = makeEasy();
        configure(easy.get(), session);
        // A stalled server must not keep taken bytes from the disk, where a killed launcher
        // resumes from.
        std::optional<CURLcode> result = runner.perform(easy.get(), stop, [this] {
            if (!failure)
                flushPending();
        });
        if (!failure && !recordedError)
            flushPending();
        // Nothing is written after this point, whatever the ending: the file may be closed.
        try {
            writer.wait();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        return result;
    }

    void configure(CURL* handle, const HTTPSession& session)
    {
        session.configureHandle(handle);
        const auto& options = session.options();
        long idleSeconds = std::max<long>(1, long(std::chrono::ceil<std::chrono::seconds>(options.idleTimeout).count()));
        setCurlOption(handle, CURLOPT_URL, url.c_str());
        setCurlOption(handle, CURLOPT_HTTPGET, 1L);
        setCurlOption(handle, CURLOPT_FOLLOWLOCATION, 0L);
        setCurlOption(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        setCurlOption(handle, CURLOPT_LOW_SPEED_TIME, idleSeconds);
        setCurlOption(handle, CURLOPT_TIMEOUT_MS, long(options.requestTimeout.count()));
        setCurlOption(handle, CURLOPT_BUFFERSIZE, receiveBufferBytes);
        setCurlOption(handle, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        setCurlOption(handle, CURLOPT_HEADERDATA, this);
        setCurlOption(handle, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        setCurlOption(handle, CURLOPT_WRITEDATA, this);
        headers.reset();
        if (requestedRange) {
            range = std::to_string(offset) + "-";
            setCurlOption(handle, CURLOPT_RANGE, range.c_str());
            std::string condition = "If-Range: " + record().ifRange();
            headers.reset(curl_slist_append(nullptr, condition.c_str()));
            if (!headers)
                throw std::bad_alloc();
            setCurlOption(handle, CURLOPT_HTTPHEADER, headers.get());
        }
    }

    // Turns the endings that stop the download into their failure: a file error, a recorded
    // error (the body is dropped), an interruption (the body is kept for a resume).
    void settle(const std::optional<CURLcode>& result)
    {
        if (failure) {
            file.reset();
            std::rethrow_exception(failure);
        }
        if (recordedError) {
            discardPartial();
            throw *recordedError;
        }
        if (!result) {
            keepForResume();
            throw OperationCancelled();
        }
    }

    // Where the redirect reply points, checked like the first address.
    std::string redirectTarget()
    {
        if (head.location.empty())
            throw LauncherError(std::string(rejectedMessage));
        auto current = URL::parse(url);
        auto next = current ? current->resolve(head.location) : std::nullopt;
        if (!next || !URLSafety::httpsIfValid(next->text()))
            throw LauncherError(std::string(unsafeRedirectMessage));
        // A chain longer than the limit is answered like a redirect that is not followed.
        if (++redirects > maximumRedirects)
            throw LauncherError(std::string(rejectedMessage));
        return next->text();
    }

    // The body's reply has ended: a whole body of the release's size becomes the archive.
    fs::path complete(CURLcode result)
    {
        if (result != CURLE_OK || mode != Mode::body) {
            keepForResume();
            throw LauncherError(std::string(interruptedMessage), "download_interrupted");
        }
        if (onDisk() != job.release_.size) {
            // A complete reply of the wrong length cannot be continued into the right one.
            discardPartial();
            throw LauncherError(std::string(sizeMismatchMessage));
        }
        return finish();
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* self = static_cast<Transfer*>(user);
        std::size_t length = size * count;
        if (self->head.feed(std::string_view(data, length)) && !self->decide())
            return 0;
        return length;
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* self = static_cast<Transfer*>(user);
        std::size_t length = size * count;
        if (self->mode != Mode::body || self->failure)
            return 0;
        // The cap is tested on every write, before anything beyond it reaches the disk.
        if (self->onDisk() + std::int64_t(length) > self->job.release_.size) {
            self->recordedError = LauncherError(std::string(oversizeMessage));
            return 0;
        }
        auto& pending = self->pending;
        if (pending.size() + length > writeBlockBytes && !pending.empty() && !self->handOver())
            return 0;
        pending.insert(pending.end(), data, data + length);
        if (pending.size() >= writeBlockBytes && !self->handOver())
            return 0;
        self->written += std::int64_t(length);
        try {
            self->job.reportProgress(self->onDisk());
        } catch (...) {
            self->failure = std::current_exception();
            return 0;
        }
        return length;
    }
};

// ----- DownloadJob -----

DownloadJob::DownloadJob(GameRelease release, fs::path destination, TransferProgressHandler progress,
                         std::shared_ptr<const HTTPSession> session)
    : release_(std::move(release))
    , destination_(std::move(destination))
    , progress_(std::move(progress))
    , session_(std::move(session))
    , lastTime_(std::chrono::steady_clock::now())
{
    resumeURL_ = DownloadService::resumeURL(destination_);
    partialURL_ = DownloadService::partialURL(destination_);
}

DownloadJob::~DownloadJob() = default;

void DownloadJob::pause() noexcept
{
    std::lock_guard guard(lock_);
    paused_ = true;
    if (transfer_)
        transfer_->runner.interrupt();
}

void DownloadJob::writeResumeData(const std::optional<DownloadResumeData>& data) noexcept
{
    if (!data)
        return;
    try {
        writeFileAtomically(resumeURL_, data->encode(), FilePermissions{0644, true});
    } catch (...) {
        // The record only saves time; the download goes on without it.
    }
}

void DownloadJob::reportProgress(std::int64_t number)
{
    auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - lastTime_).count();
    if (seconds < 0.25 && number != release_.size)
        return;
    double bytes = double(std::max<std::int64_t>(0, number - lastBytes_));
    rate_ = bytes / std::max(seconds, 0.01);
    lastTime_ = now;
    lastBytes_ = number;
    if (progress_)
        progress_(TransferProgress(number, release_.size, rate_));
}

fs::path DownloadJob::run(std::stop_token stop)
{
    Transfer transfer(*this);
    transfer.pending.reserve(writeBlockBytes);
    {
        std::lock_guard guard(lock_);
        if (started_)
            throw std::logic_error("a download job runs once");
        started_ = true;
        if (paused_)
            throw OperationCancelled();
        transfer_ = &transfer;
    }
    struct Detach {
        DownloadJob& job;
        ~Detach()
        {
            std::lock_guard guard(job.lock_);
            job.transfer_ = nullptr;
        }
    } detach{*this};
    std::stop_callback onStop(stop, [this] { pause(); });
    if (transfer.runner.interrupted())
        throw OperationCancelled(); // stopped before the start: no request, the cache untouched

    std::shared_ptr<const HTTPSession> session = session_;
    if (!session)
        session = std::make_shared<HTTPSession>(DownloadService::defaultSessionOptions());
    const bool continuing = transfer.openBody();

    // An attempt that ends without a byte on disk leaves no empty body behind.
    struct DropEmptyPartial {
        const fs::path& partial;
        ~DropEmptyPartial()
        {
            auto size = fileSize(partial);
            if (size && *size == 0)
                removeQuietly(partial);
        }
    } dropEmptyPartial{partialURL_};

    if (continuing && transfer.offset == release_.size) {
        // Killed after the last byte but before the move: nothing left to fetch.
        reportProgress(transfer.offset);
        return transfer.finish();
    }
    return transfer.fetch(*session, stop);
}

// ----- DownloadService -----

namespace DownloadService {

fs::path archiveURL(const GameRelease& release, const fs::path& cache)
{
    return cache / (release.sha256 + ".zip");
}

namespace {

fs::path withSuffix(const fs::path& archive, std::string_view suffix)
{
    fs::path result = archive;
    result += suffix;
    return result;
}

} // namespace

fs::path resumeURL(const fs::path& archive)
{
    return withSuffix(archive, ".resume");
}

fs::path partialURL(const fs::path& archive)
{
    return withSuffix(archive, ".partial");
}

fs::path assemblyURL(const fs::path& archive)
{
    return withSuffix(archive, ".delta");
}

fs::path assemblyResumeURL(const fs::path& archive)
{
    return withSuffix(archive, ".delta.resume");
}

std::vector<fs::path> cacheFiles(std::string_view sha256, const fs::path& cache)
{
    const fs::path archive = cache / (std::string(sha256) + ".zip");
    return {archive, cache / (std::string(sha256) + ".manifest.json"), resumeURL(archive), partialURL(archive),
            assemblyURL(archive), assemblyResumeURL(archive)};
}

namespace {

// Deletes the files of the cache that `temporary` names; every failure is ignored.
void sweep(const fs::path& cache, const std::function<bool(std::string_view name)>& temporary) noexcept
{
    std::error_code error;
    for (fs::directory_iterator entry(cache, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code kind;
        if (temporary(name) && entry->is_regular_file(kind))
            removeQuietly(entry->path());
    }
}

// "<prefix>…tmp-…": a temporary file or a set-aside body of the file named "<prefix>…".
bool temporaryOf(std::string_view name, std::string_view prefix)
{
    return name.starts_with(prefix) && name.find(".tmp-", prefix.size()) != std::string_view::npos;
}

} // namespace

void sweepTemporaryFiles(std::string_view sha256, const fs::path& cache) noexcept
{
    if (sha256.empty())
        return;
    const std::string prefix = std::string(sha256) + ".";
    sweep(cache, [&](std::string_view name) { return temporaryOf(name, prefix); });
}

void sweepAllTemporaryFiles(const fs::path& cache) noexcept
{
    sweep(cache, [](std::string_view name) {
        constexpr std::size_t digits = 64;
        return name.size() > digits && name[digits] == '.'
            && std::all_of(name.begin(), name.begin() + digits, [](char c) { return std::isxdigit((unsigned char)c); })
            && temporaryOf(name, name.substr(0, digits + 1));
    });
}

void waitForDroppedBodies()
{
    waitForBackgroundRemovals();
}

HTTPSessionOptions defaultSessionOptions()
{
    HTTPSessionOptions options;
    options.idleTimeout = std::chrono::seconds(60);
    options.requestTimeout = std::chrono::seconds(86400);
    return options;
}

namespace {

// The destinations that a download of this process is working on. Two downloads of one package
// would write the same partial body and resume record; the second waits here for the first and
// then finds its archive (or, after a pause or failure, continues from what it left).
class DestinationLocks {
public:
    class Hold {
    public:
        Hold(DestinationLocks& owner, fs::path destination) : owner_(owner), destination_(std::move(destination)) {}
        ~Hold() { owner_.release(destination_); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        DestinationLocks& owner_;
        fs::path destination_;
    };

    // Waits until no other download holds `destination`, then holds it. Throws
    // OperationCancelled when `stop` is requested while waiting.
    std::unique_ptr<Hold> acquire(const fs::path& destination, std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        if (!released_.wait(lock, stop, [&] { return !held_.contains(destination); }))
            throw OperationCancelled();
        held_.insert(destination);
        return std::make_unique<Hold>(*this, destination);
    }

private:
    void release(const fs::path& destination)
    {
        {
            std::lock_guard lock(mutex_);
            held_.erase(destination);
        }
        released_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable_any released_;
    std::set<fs::path> held_;
};

DestinationLocks& destinationLocks()
{
    static DestinationLocks locks;
    return locks;
}

} // namespace

fs::path download(const GameRelease& release, const fs::path& cache, const TransferProgressHandler& progress,
                  std::stop_token stop, std::shared_ptr<const HTTPSession> session)
{
    fs::create_directories(cache);
    fs::path archive = archiveURL(release, cache);
    // One spelling per file, so that two spellings of one cache folder share the lock.
    const auto hold = destinationLocks().acquire(fs::weakly_canonical(archive), stop);
    sweepTemporaryFiles(release.sha256, cache);
    if (fs::exists(archive)) {
        // A complete archive makes an interrupted attempt's leftovers useless.
        if (fileSize(archive) == release.size) {
            removeQuietly(resumeURL(archive));
            removeQuietly(partialURL(archive));
        }
        return archive;
    }
    DownloadJob job(release, archive, progress, std::move(session));
    return job.run(stop);
}

} // namespace DownloadService

} // namespace LauncherKit
