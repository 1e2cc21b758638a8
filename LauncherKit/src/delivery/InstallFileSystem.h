#pragma once
// File-system steps of the installer alone (not public API); the atomic writes, no-replace
// renames and descriptors it shares with the download cache are in core/FileOperations.h.
#include "../core/FileOperations.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

namespace LauncherKit::InstallFileSystem {

// Makes what an install writes durable before its swap, without waiting for what other
// programs have written to the same file system: every file is flushed (fsync) on a pool of
// threads as soon as it is handed over, so the flushing overlaps the writing, and folders are
// flushed the same way. A file handed over open is flushed from its descriptor; beyond a bound
// on the descriptors held it is closed at once and flushed later through its path.
class DurableWrites {
public:
    // `pathOf` names a file from the number it was handed over with.
    explicit DurableWrites(std::function<std::filesystem::path(std::uint32_t)> pathOf);
    // Stops: what is not flushed yet is closed unflushed.
    ~DurableWrites();
    DurableWrites(const DurableWrites&) = delete;
    DurableWrites& operator=(const DurableWrites&) = delete;

    void file(FileDescriptor file, std::uint32_t number);
    // A file or folder, flushed through its path.
    void path(std::filesystem::path location);
    // Every folder below `root` and `root` itself; with `files`, every regular file too.
    void tree(const std::filesystem::path& root, bool files);

    // Waits until everything handed over is flushed. Throws the first failure
    // (std::filesystem::filesystem_error) or OperationCancelled.
    void finish(std::stop_token stop);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// SHA-256 of what is left to read from an open file, as 64 lower-case hex digits, read in
// 1 MiB chunks; `file` names it in errors. Throws the system's error or OperationCancelled.
std::string sha256OfOpenFile(int fd, const std::filesystem::path& file, std::stop_token stop);

// Failures of the system's resources (descriptors, memory, the disk itself) that say nothing
// about the file being worked on: EMFILE, ENFILE, ENOMEM and EIO.
bool isResourceFailure(int error);
bool isResourceFailure(const std::error_code& error);

// Where `name` in `folder` (AT_FDCWD, or a folder descriptor) leads with every link followed,
// as the kernel resolved it while opening it (O_PATH, read back from /proc/self/fd): each link
// on the way is read once, by the kernel, instead of once per component of every path through
// it. On failure of the open, `error` is its errno (ENOENT for a dangling link, ELOOP for a
// loop); `location` is also empty, with error 0, when /proc does not answer.
struct Resolution {
    std::optional<std::string> location;
    int error = 0;
};
Resolution resolve(int folder, const char* name);

// A new random UUID in its standard 36-character upper-case text form.
std::string newUUID();

// True when something exists at the path, links followed (a dangling link counts as absent).
bool exists(const std::filesystem::path& path);

} // namespace LauncherKit::InstallFileSystem
