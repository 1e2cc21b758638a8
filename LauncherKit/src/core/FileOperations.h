#pragma once
// File steps shared by the download cache and the installer (not public API): one descriptor
// owner, one system-error form, and the writes and renames that must be atomic and durable.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LauncherKit {

// A file descriptor closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept;
    // Closes without a report: for files whose close cannot lose anything (opened for reading).
    void reset() noexcept;
    // Closes and returns ::close's result (errno set on failure); the descriptor is gone either way.
    int close() noexcept;

private:
    int fd_ = -1;
};

// open(2) and openat(2), retried when a signal interrupts them; an empty descriptor with errno
// set on failure.
FileDescriptor openFile(const std::filesystem::path& path, int flags, mode_t mode = 0);
FileDescriptor openFileAt(int folder, const char* name, int flags, mode_t mode = 0);

// Throws std::filesystem::filesystem_error for errno `error` of an operation on one or two paths.
[[noreturn]] void throwSystemError(const char* what, const std::filesystem::path& path, int error);
[[noreturn]] void throwSystemError(const char* what, const std::filesystem::path& first,
                                   const std::filesystem::path& second, int error);

// One read(2) at the descriptor's position, retried when a signal interrupts it: the count
// read, 0 at the end of the file. `path` names the file in the error.
std::size_t readSome(int fd, void* buffer, std::size_t size, const std::filesystem::path& path);

// Writes all of `bytes` at the descriptor's position; `path` names the file in the error.
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path);

// The whole regular file when it holds at most maxBytes; nullopt when it cannot be opened or
// read, is larger, or is no regular file (a named pipe or a device never blocks the call). A
// file is refused by the size the system reports; one that reports none (such as those in
// /proc) is never read past maxBytes + 1 bytes.
std::optional<std::string> readFileBounded(const std::filesystem::path& file, std::size_t maxBytes);

// fsync of a file or folder ("" is the current folder), so a new file or a rename survives a
// power loss. Throws filesystem_error; EINVAL (file systems that cannot flush folders) passes.
void syncPath(const std::filesystem::path& path);

// The permission bits of a file written whole.
struct FilePermissions {
    mode_t bits = 0644;
    bool exact = false; // true: set as given; false: created with them, so the umask applies
};

using ByteSink = std::function<void(std::string_view)>;

// Writes a temporary file beside `target` ("<target>.tmp-XXXXXX"), flushes it, renames it over
// `target` and flushes the folder: readers see the old file or the new one whole. `produce`
// hands the bytes over piece by piece (buffered), so a large file is never held whole; when it
// throws, no file is left behind and the exception passes on. Throws filesystem_error.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, FilePermissions permissions);
void writeFileAtomically(const std::filesystem::path& target, const std::function<void(const ByteSink&)>& produce,
                         FilePermissions permissions);

// Where the system has no no-replace rename for a file system.
enum class NoReplaceFallback {
    none,     // the rename fails (EINVAL)
    hardLink, // a file is linked to the new name, which refuses an existing one too, then unlinked
};

// Renames `from` to `to`, failing with EEXIST when `to` already exists (renameat2 with
// RENAME_NOREPLACE): a plain rename would silently replace what is there. Throws
// filesystem_error naming both paths. The folder is not flushed: a caller that needs it calls
// syncPath (a folder flush after writing a large file waits for all of its data).
void renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                            NoReplaceFallback fallback = NoReplaceFallback::none);

// Moves `file` to a new name beside it ("<file>.tmp-XXXXXX", the form of the temporary files
// that the sweeps of a folder delete) and returns that name; nullopt when it cannot be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) noexcept;

} // namespace LauncherKit
