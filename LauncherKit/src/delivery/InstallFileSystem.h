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
// programs have written to the same file system, at a fraction of a flush per file: each file's
// writeback is started as it is handed over (and the file closed), and the finish waits for all
// of it at once. It flushes the whole file system in one call when what else waits to be written
// would take less time than flushing file by file; otherwise every file and folder handed over
// is flushed on its own (fsync, on a pool of threads that wait for the disk together).
class DurableWrites {
public:
    // `pathOf` names a file from the number it was handed over with.
    explicit DurableWrites(std::function<std::filesystem::path(std::uint32_t)> pathOf);
    ~DurableWrites();
    DurableWrites(const DurableWrites&) = delete;
    DurableWrites& operator=(const DurableWrites&) = delete;

    // Starts writing the file to disk and closes it; a failure to close is thrown.
    void file(FileDescriptor file, std::uint32_t number);
    // A file or folder, flushed through its path.
    void path(std::filesystem::path location);
    // Every folder below `root` and `root` itself; with `files`, every regular file too.
    void tree(const std::filesystem::path& root, bool files);

    // Waits until everything handed over, all of it on the file system of `anyOfThem`, is on
    // disk. Throws the first failure (std::filesystem::filesystem_error) or OperationCancelled.
    void finish(const std::filesystem::path& anyOfThem, std::stop_token stop);

    enum class Flush { wholeFileSystem, eachFile };
    // The same, flushed the way given.
    void finish(const std::filesystem::path& anyOfThem, Flush how, std::stop_token stop);
    // How the finish flushes: the whole file system when the data that others left unwritten
    // (`othersUnwritten` bytes) would take less time to write than flushing `items` one by one.
    static Flush choose(std::uint64_t othersUnwritten, std::size_t items);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The flushes DurableWrites makes: one file or folder (fsync through its path), and the whole
// file system that holds a path (syncfs); and what the kernel holds unwritten, which the finish
// that chooses reads (unwrittenBytes()). Tests put recorders in their place to see what is
// flushed; an empty function stands for the system's own.
struct Flushes {
    std::function<void(const std::filesystem::path&)> item;
    std::function<void(const std::filesystem::path&)> fileSystem;
    std::function<std::optional<std::uint64_t>()> unwritten;
};
// Replaces the flushes for every DurableWrites of the process; {} restores the system's. Not
// to be called while a finish runs.
void setFlushes(Flushes flushes);

// What the kernel holds unwritten (Dirty and Writeback of /proc/meminfo), in bytes; none when
// it cannot be read.
std::optional<std::uint64_t> unwrittenBytes();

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

// Copies the player's file, link (as a link), named pipe or folder with everything below it,
// each with its mode: a read-only folder (mode 555) keeps its contents and its mode, and a
// folder or file that its owner closed to themselves (a folder of mode 300, 100 or 000) is
// opened to them while it is read and gets its mode back. A socket or a device is left out.
// A failure is a LauncherError that names the item.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes what is at `path` with everything below it; links are removed, never followed. A
// folder whose mode keeps its own entries (a read-only one) is made writable to its owner
// first. Throws filesystem_error, or sets `error`.
void removeTree(const std::filesystem::path& path, std::error_code& error);
void removeTree(const std::filesystem::path& path);

// A new random UUID in its standard 36-character upper-case text form.
std::string newUUID();

// True when something exists at the path, links followed (a dangling link counts as absent).
bool exists(const std::filesystem::path& path);

} // namespace LauncherKit::InstallFileSystem
