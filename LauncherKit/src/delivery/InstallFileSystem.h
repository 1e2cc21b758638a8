#pragma once
// File-system steps of the installer alone (not public API); the atomic writes, no-replace
// renames and descriptors it shares with the download cache are in core/FileOperations.h.
#include "../core/FileOperations.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// The player's items that a copy has opened to their owner (see copyTree), listed in a record
// file for as long as they are open: a process killed meanwhile leaves the record behind, and
// giveBackOpenedItems, run before anything else touches the folders again, gives each item its
// mode back. Each item is listed on disk (written whole under a temporary name, flushed,
// renamed, its folder flushed) before it is opened; listShutItems lists every shut item that
// can be seen before a copy begins in one writing. The record goes at the end, once every item
// has its mode back. Not for several threads at once.
class OpenedItems {
public:
    // The record's paths are relative to the folder that holds it.
    explicit OpenedItems(std::filesystem::path record);
    ~OpenedItems();
    OpenedItems(const OpenedItems&) = delete;
    OpenedItems& operator=(const OpenedItems&) = delete;

    // An item (inode `inode`, mode `mode`) about to be opened to mode `opened`.
    struct Shut {
        std::filesystem::path item;
        std::uint64_t inode;
        unsigned mode;
        unsigned opened;
    };
    // Lists the items, in one writing of the record for all that are not listed yet. Throws
    // filesystem_error when they cannot be listed on disk, the record then being larger than
    // the recovery reads (EFBIG): they must then stay shut.
    void add(const std::vector<Shut>& items);
    void add(const std::filesystem::path& item, std::uint64_t inode, unsigned mode, unsigned opened);
    // The item has its mode back; the record says so at its next writing.
    void remove(const std::filesystem::path& item) noexcept;
    // An item could not be given its mode back: the record stays for the recovery.
    void keep() noexcept { keep_ = true; }

    const std::filesystem::path& record() const { return record_; }

private:
    struct Item {
        std::uint64_t inode;
        unsigned mode;
        unsigned opened;

        bool operator==(const Item&) const = default;
    };
    std::filesystem::path record_;
    std::map<std::string, Item> items_; // by path relative to the record's folder
    bool written_ = false;
    bool keep_ = false;

    void write();
};

// The largest record that OpenedItems writes and giveBackOpenedItems reads: 64 MiB, some
// 360,000 shut items with names of 40 characters (a record of 7,000 is 1.3 MB).
inline constexpr std::size_t openedRecordLimit = std::size_t(64) << 20;

// Gives every item that a killed copy left opened its mode back, innermost first, then removes
// the record. The record is obeyed only when it is a file of this user's that nobody else may
// write, and then only for an item whose path (relative to the record's folder) `mayHold`
// accepts, that is still there, still the same file (its inode), still the owner's and still
// of exactly the mode the copy gave it, and only as far as the copy opened it: the owner's
// read and search bits that the record says were added are taken away again, and nothing else
// ever changes. Whatever changed since was changed by someone else, the player perhaps, and is
// left as it is. A record of this user's goes afterwards, obeyed or not. Never fails.
void giveBackOpenedItems(const std::filesystem::path& record,
                         const std::function<bool(std::string_view relative)>& mayHold) noexcept;

// Lists in `opened`, in one writing of the record, every item at and below `roots` (links not
// followed) that its copy will have to open and that can be seen without opening anything:
// what lies inside a shut folder is listed when that folder is opened. Throws what add throws.
void listShutItems(const std::vector<std::filesystem::path>& roots, OpenedItems& opened);

// The steps of opening one of the player's items that is shut to its owner. Tests put a probe
// here to stop the process at each of them; an empty function stands for none.
enum class OpeningStep {
    listed,    // the item is in the record, still shut (copies of the player's items only)
    opened,    // the item is open to its owner
    givenBack, // the item has its mode back
};
void setOpeningProbe(std::function<void(const std::filesystem::path& item, OpeningStep step)> probe);

// Copies the player's file, link (as a link), named pipe or folder with everything below it,
// each with its mode: a read-only folder (mode 555) keeps its contents and its mode, and a
// folder or file that its owner closed to themselves (a folder of mode 300, 100 or 000) is
// opened to them while it is read (listed in `opened` first) and gets its mode back. A socket
// or a device is left out. A failure is a LauncherError that names the item.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to, OpenedItems& opened);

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
