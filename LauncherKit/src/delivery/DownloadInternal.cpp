/*
 * Supplies the low-level pieces beneath the downloads: creation of libcurl handles and a
 * multi-handle loop that a stop token can interrupt, parsing of header lines and Content-Range
 * values, ranged flushes of written data, and two worker threads. Runner::perform drives one easy
 * handle per call on its own multi handle, polling in 100 ms slices so that a stop, or an idle
 * callback, gets its turn between transfer steps. removeInBackground moves files aside and deletes
 * them one after another on a single background thread. HelperThread runs one task at a time and
 * hands any exception back through wait().
 */
#include "DownloadInternal.h"

#include <utility>

#include <cerrno>
#include <charconv>
#include <deque>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace LauncherKit::DownloadInternal {

namespace fs = std::filesystem;

EasyHandle makeEasy()
{
    // libcurl's global init runs once per process, on the first call, through a function-local
    // static; a failed easy init is reported as bad_alloc.
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
    EasyHandle handle(curl_easy_init());
    if (!handle)
        throw std::bad_alloc();
    return handle;
}

Runner::Runner()
{
    // The easy handle returned here is destroyed at once; the call is made only for its global
    // initialisation.
    makeEasy(); // makes sure libcurl is initialised before the multi handle
    multi_ = curl_multi_init();
    if (!multi_)
        throw std::bad_alloc();
}

Runner::~Runner()
{
    curl_multi_cleanup(multi_);
}

// The flag is set before the poll is woken, so the loop sees it when curl_multi_poll returns. The
// flag is never cleared, so every later perform on this Runner returns nullopt straight away.
void Runner::interrupt() noexcept
{
    interrupted_.store(true);
    curl_multi_wakeup(multi_);
}

// Returns the easy handle's result when the transfer finishes, CURLE_FAILED_INIT when the multi
// interface itself fails, and nullopt when a stop or interrupt comes first. A handle that was
// added is always removed again before returning.
std::optional<CURLcode> Runner::perform(CURL* easy, const std::stop_token& stop, const std::function<void()>& idle)
{
    // The callback is registered before the flag check, so a stop requested before or during the
    // call interrupts it; it is unregistered when perform returns.
    std::stop_callback onStop(stop, [this] { interrupt(); });
    if (interrupted_.load())
        return std::nullopt;
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;

    std::optional<CURLcode> outcome;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            outcome = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            CURLcode result = CURLE_OK;
            int left = 0;
            // Drains every pending message. Only a DONE message for this handle sets the result,
            // so a finished transfer without one counts as CURLE_OK.
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    result = message->data.result;
            }
            outcome = result;
            break;
        }
        if (interrupted_.load())
            break;
        // The timeout bounds how late a stop is seen even if a wake-up were lost.
        int ready = 0;
        if (curl_multi_poll(multi_, nullptr, 0, 100, &ready) != CURLM_OK) {
            outcome = CURLE_FAILED_INIT;
            break;
        }
        // idle runs only after a poll that timed out with no activity, so roughly once per 100 ms
        // of silence.
        if (ready == 0 && idle)
            idle();
        if (interrupted_.load())
            break;
    }
    curl_multi_remove_handle(multi_, easy);
    return outcome;
}

// Folds case for ASCII letters only, which is enough for header names; every other byte must match
// exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) noexcept
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

namespace {

// Accepts plain decimal digits only, with no sign or spaces, and fails for values beyond int64.
// For example, "123" gives 123, while "+5" and "" give nothing.
std::optional<std::int64_t> parseDigits(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

// Takes one raw header line per call and returns true only at the blank line that ends a final
// response. A status line resets every field, so headers from a redirect or an interim response
// never carry into the next one.
bool ResponseHead::feed(std::string_view line)
{
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.remove_suffix(1);
    if (content.size() >= 5 && content.substr(0, 5) == "HTTP/") {
        *this = ResponseHead();
        auto space = content.find(' ');
        if (space != std::string_view::npos) {
            // Takes the three characters after the first space; for example, "HTTP/1.1 206 Partial
            // Content" gives 206, and an unparsable code gives 0.
            std::string_view code = content.substr(space + 1, 3);
            status = long(parseDigits(code).value_or(0));
        }
        return false;
    }
    // A blank line after a status of 0 also completes the head.
    if (content.empty()) {
        // Interim responses (1xx) are followed by the real one.
        if (status >= 200 || status == 0)
            complete = true;
        return complete;
    }
    // Lines without a colon and headers not named below are ignored, and a repeated header keeps
    // its last value.
    auto colon = content.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view name = trimmed(content.substr(0, colon));
    std::string_view value = trimmed(content.substr(colon + 1));
    if (equalsIgnoringCase(name, "etag"))
        etag = std::string(value);
    else if (equalsIgnoringCase(name, "last-modified"))
        lastModified = std::string(value);
    else if (equalsIgnoringCase(name, "content-range"))
        contentRange = std::string(value);
    else if (equalsIgnoringCase(name, "location"))
        location = std::string(value);
    else if (equalsIgnoringCase(name, "content-length"))
        contentLength = parseDigits(value);
    return false;
}

std::optional<std::int64_t> contentRangeStart(std::string_view value)
{
    auto range = parseContentRange(value);
    return range ? std::optional<std::int64_t>(range->start) : std::nullopt;
}

std::optional<ContentRange> parseContentRange(std::string_view value)
{
    value = trimmed(value);
    if (value.size() < 6 || !equalsIgnoringCase(value.substr(0, 6), "bytes "))
        return std::nullopt;
    value = trimmed(value.substr(6));
    auto dash = value.find('-');
    auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    auto start = parseDigits(value.substr(0, dash));
    auto end = parseDigits(value.substr(dash + 1, slash - dash - 1));
    if (!start || !end || *end < *start)
        return std::nullopt;
    return ContentRange{*start, *end};
}

namespace {

// Replaceable flush hooks held in a function-local static; while a hook is empty, the system calls
// below are used in its place.
RangeFlushes& rangeFlushes()
{
    static RangeFlushes replaced;
    return replaced;
}

} // namespace

// The hooks are replaced without any locking.
void setRangeFlushes(RangeFlushes flushes)
{
    rangeFlushes() = std::move(flushes);
}

// Begins write-back of the range without waiting for it. Any failure is ignored, including an
// exception thrown by a hook.
void startWriteback(int file, std::int64_t offset, std::int64_t length) noexcept
{
    if (length <= 0)
        return;
    if (rangeFlushes().start) {
        try {
            rangeFlushes().start(file, offset, length);
        } catch (...) {
        }
        return;
    }
    // Only a start: where it cannot be made, the flush that waits writes the range all the same.
    (void)::sync_file_range(file, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
}

// Waits until the range is written, retrying on EINTR; a zero or negative length counts as
// flushed.
bool flushRange(int file, std::int64_t offset, std::int64_t length) noexcept
{
    if (length <= 0)
        return true;
    if (rangeFlushes().wait) {
        try {
            return rangeFlushes().wait(file, offset, length);
        } catch (...) {
            return false;
        }
    }
    int result;
    do {
        result = ::sync_file_range(file, off_t(offset), off_t(length),
                                   SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    // File systems without ranged write-back.
    if (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == ESPIPE)
        return ::fdatasync(file) == 0;
    return false;
}

// Every error, including a path that does not exist, is absorbed through the error_code overload.
void removeQuietly(const fs::path& path) noexcept
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

namespace {

// The deletions that removeInBackground() hands off, done one after another on a thread of their
// own. The process waits for them before it ends (this object's destructor at exit, or
// waitForBackgroundRemovals() before that): a quit right after a pause would otherwise leave a
// body of gigabytes under a temporary name.
class BackgroundRemovals {
public:
    static BackgroundRemovals& instance()
    {
        static BackgroundRemovals removals;
        return removals;
    }

    // Takes the thread out under the lock and joins it outside, so the loop can finish the queued
    // removals first; the loop returns only once quitting is set and the queue is empty.
    ~BackgroundRemovals()
    {
        std::thread thread;
        {
            std::lock_guard guard(mutex_);
            quitting_ = true;
            thread = std::move(thread_);
        }
        changed_.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void setRemoval(std::function<void(const fs::path&)> removal)
    {
        std::lock_guard guard(mutex_);
        removal_ = std::move(removal);
    }

    // Starts the worker on the first removal. When already quitting, or when starting the thread
    // or queuing the path throws, the file is removed right here instead.
    void add(const fs::path& aside) noexcept
    {
        try {
            std::lock_guard guard(mutex_);
            if (!quitting_) {
                if (!thread_.joinable())
                    thread_ = std::thread([this] { loop(); });
                queue_.push_back(aside);
                changed_.notify_all();
                return;
            }
        } catch (...) {
        }
        removeQuietly(aside);
    }

    // Returns once the queue is empty and no removal is running; busy_ covers the gap between
    // popping a path and finishing its deletion.
    void wait()
    {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [&] { return queue_.empty() && !busy_; });
    }

private:
    void loop()
    {
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [&] { return quitting_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            const fs::path aside = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            // The hook is copied under the lock and called without it, so setRemoval and add never
            // wait on a slow deletion.
            const auto removal = removal_;
            guard.unlock();
            try {
                if (removal)
                    removal(aside);
                else
                    removeQuietly(aside);
            } catch (...) {
            }
            guard.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<fs::path> queue_;
    std::function<void(const fs::path&)> removal_;
    bool busy_ = false;
    bool quitting_ = false;
    std::thread thread_;
};

} // namespace

void setBackgroundRemoval(std::function<void(const fs::path&)> removal)
{
    BackgroundRemovals::instance().setRemoval(std::move(removal));
}

// Renames the file first so the original path is free at once; when it cannot be moved aside, it
// is deleted here synchronously.
void removeInBackground(const fs::path& path) noexcept
{
    const std::optional<fs::path> aside = moveAside(path);
    if (!aside) {
        removeQuietly(path);
        return;
    }
    BackgroundRemovals::instance().add(*aside);
}

void waitForBackgroundRemovals()
{
    BackgroundRemovals::instance().wait();
}

HelperThread::HelperThread() : thread_([this] { loop(); }) {}

// Sets quitting and joins. A task that is running finishes first, and a task not yet picked up
// still runs, because the loop tests task_ before it tests quitting.
HelperThread::~HelperThread()
{
    {
        std::lock_guard guard(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void HelperThread::start(std::function<void()> task)
{
    {
        std::lock_guard guard(mutex_);
        // task_ stays set while the task runs, and only the loop clears it.
        task_ = std::move(task);
    }
    changed_.notify_all();
}

// Returns once no task is pending or running. The last task's exception is rethrown once and then
// cleared.
void HelperThread::wait()
{
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return !task_; });
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
}

void HelperThread::loop()
{
    std::unique_lock guard(mutex_);
    for (;;) {
        changed_.wait(guard, [&] { return task_ || quitting_; });
        if (!task_)
            return;
        // The task runs without the lock held, so start and wait are not blocked by it.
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

} // namespace LauncherKit::DownloadInternal
