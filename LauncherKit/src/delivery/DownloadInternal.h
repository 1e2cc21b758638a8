#pragma once
// Private helpers shared by the full download and the chunk fetches: an interruptible
// libcurl runner, a helper thread, response-head parsing, the ranged flushes of the files they
// write and the removal of cache files.
#include "../core/FileOperations.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace LauncherKit::DownloadInternal {

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Makes an easy handle; throws std::bad_alloc when libcurl cannot.
EasyHandle makeEasy();

// Drives one easy handle through a private multi handle, so that another thread (a pause)
// or a stop request ends the transfer within one poll interval instead of at libcurl's
// next progress tick.
class Runner {
public:
    Runner();
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Thread-safe; may be called before, during or after perform().
    void interrupt() noexcept;
    bool interrupted() const noexcept { return interrupted_.load(); }

    // Runs the transfer to its end. Returns its result, or nullopt when it was interrupted
    // (by interrupt() or by the stop token); an interrupted transfer is abandoned. `idle`, when
    // given, runs on this thread whenever a wait for the peer ends without data.
    std::optional<CURLcode> perform(CURL* easy, const std::stop_token& stop,
                                    const std::function<void()>& idle = {});

private:
    CURLM* multi_ = nullptr;
    std::atomic<bool> interrupted_{false};
};

// A thread that runs one task at a time for its owner, which hands it work on a buffer that it
// holds and waits for it before it touches that buffer again.
class HelperThread {
public:
    HelperThread();
    // A task handed over runs to its end first: it uses the owner's buffer.
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Starts `task`; the previous one must have been waited for.
    void start(std::function<void()> task);
    // Waits until the task has ended; rethrows its failure (once).
    void wait();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    std::exception_ptr error_;
    bool quitting_ = false;
    std::thread thread_; // last: it starts at once
};

// What the header callback learnt about the current response. Reset at each status line,
// so interim responses (100 Continue) leave nothing behind.
struct ResponseHead {
    long status = 0;
    std::string etag;
    std::string lastModified;
    std::string contentRange;
    std::string location;
    std::optional<std::int64_t> contentLength;
    bool complete = false;

    // Feeds one raw header line (with its CR LF). Returns true when it ended the head.
    bool feed(std::string_view line);
};

// "bytes START-END/TOTAL" (TOTAL may be "*"): the first and last byte, or nullopt when the
// text is not of that form.
struct ContentRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
};
std::optional<ContentRange> parseContentRange(std::string_view value);
std::optional<std::int64_t> contentRangeStart(std::string_view value);

// ASCII helpers (no locale).
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;
std::string_view trimmed(std::string_view text) noexcept;

// Ranged write-back of a file written front to back (the partial body, the assembly file), so
// that a pause waits only for what was written last, not for the whole file. Neither flushes
// the file's own metadata: a power loss may leave the file shorter, which a resume counts from,
// or bytes wrong, which the package's digest catches.
// Starts writing the bytes [offset, offset + length) out without waiting for them; best effort.
void startWriteback(int file, std::int64_t offset, std::int64_t length) noexcept;
// Writes the bytes [offset, offset + length) out and waits for them (the whole file's data where
// the file system has no ranged write-back); false when they cannot be put on disk.
bool flushRange(int file, std::int64_t offset, std::int64_t length) noexcept;

// The two ranged flushes, replaceable so that tests see which ranges are flushed and when; an
// empty function stands for the system's own. Not to be called while a transfer runs.
struct RangeFlushes {
    std::function<void(int file, std::int64_t offset, std::int64_t length)> start;
    std::function<bool(int file, std::int64_t offset, std::int64_t length)> wait;
};
// Replaces them for the whole process; {} restores the system's.
void setRangeFlushes(RangeFlushes flushes);

// Deletes a file; every failure, a missing file included, is ignored.
void removeQuietly(const std::filesystem::path& path) noexcept;

// Deletes a file without waiting for it: freeing a body of gigabytes takes the file system most
// of a second. The file leaves its name at once (moved to a temporary name beside it, which the
// sweeps of temporary files delete should this process be killed first), then goes on a thread
// that the process waits for before it ends. Where it cannot be moved, it is deleted here. Every
// failure is ignored.
void removeInBackground(const std::filesystem::path& path) noexcept;
// Waits until every deletion handed to removeInBackground() so far has ended.
void waitForBackgroundRemovals();

// What removeInBackground() does with the file set aside, on its thread, replaceable so that
// tests can hold the deletion; {} restores removeQuietly. Not to be called while a transfer runs.
void setBackgroundRemoval(std::function<void(const std::filesystem::path&)> removal);

} // namespace LauncherKit::DownloadInternal
