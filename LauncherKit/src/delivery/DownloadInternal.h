#pragma once
// Private helpers shared by the full download and the chunk fetches: an interruptible
// libcurl runner, response-head parsing and the atomic file writes of the download cache.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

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

// "bytes START-END/TOTAL": the start offset, or nullopt when the text is not of that form.
std::optional<std::int64_t> contentRangeStart(std::string_view value);

// ASCII helpers (no locale).
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;
std::string_view trimmed(std::string_view text) noexcept;

// Lower-case hexadecimal text of bytes.
std::string hexText(const unsigned char* bytes, std::size_t count);

// Writes `bytes` to a temporary file in the target's folder, flushes it, renames it over
// the target and flushes the folder, so readers see the old file or the new one whole.
// Throws std::filesystem::filesystem_error.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file; nullopt when it is missing or unreadable or larger than `limit`.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::uintmax_t limit);

// Moves `from` to `to` without replacing an existing file; throws filesystem_error
// (EEXIST when something is already there). The folder is not flushed: the moved archives are
// not flushed either (the installer checks them), and a folder flush after writing a large file
// waits for all of its data to reach the disk.
void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries to disk; failures are ignored.
void syncFolder(const std::filesystem::path& folder) noexcept;

// Deletes a file; every failure, a missing file included, is ignored.
void removeQuietly(const std::filesystem::path& path) noexcept;

// A file descriptor closed on destruction.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() noexcept;

private:
    int fd_ = -1;
};

// Throws the system error of errno for an operation on a path.
[[noreturn]] void throwSystemError(const char* what, const std::filesystem::path& path, int error);

} // namespace LauncherKit::DownloadInternal
