#include "InstallFileSystem.h"

#include "../core/FileOperations.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/HexText.h>
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherError.h>

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace LauncherKit::InstallFileSystem {

namespace fs = std::filesystem;

namespace {

constexpr unsigned flushThreads = 64; // they wait for the disk, not the processor: more flushes join one journal commit
// Measured on ext4 on a virtual disk: flushing a small file on its own took 0.25 ms with 64
// flushes under way, time in which the disk writes about 110 KiB. What else waits to be written
// is accepted up to this much per item before one flush of everything would wait longer than
// the flushes of the items alone.
constexpr std::uint64_t othersAllowancePerItem = 64 << 10;

// A number after `field` in /proc/meminfo ("Dirty:   123 kB"), in bytes.
std::optional<std::uint64_t> meminfoBytes(const std::string& text, std::string_view field)
{
    const auto at = text.find("\n" + std::string(field) + ":");
    if (at == std::string::npos)
        return std::nullopt;
    const char* number = text.c_str() + at + field.size() + 2;
    char* end = nullptr;
    errno = 0;
    const unsigned long long kilobytes = std::strtoull(number, &end, 10);
    if (end == number || errno != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(kilobytes) << 10;
}

Flushes& flushes()
{
    static Flushes replaced;
    return replaced;
}

std::function<void(const fs::path&, OpeningStep)>& openingProbe()
{
    static std::function<void(const fs::path&, OpeningStep)> probe;
    return probe;
}

void reachedStep(const fs::path& item, OpeningStep step)
{
    if (openingProbe())
        openingProbe()(item, step);
}

// Opens an item of this user's that its mode shuts to them (a folder of mode 300, 100 or 000, a
// file of 200) to them for as long as it lives, and gives the item its mode back at the end. The
// player may close their own folders; the launcher still has to copy and flush them. What
// another user owns is left as it is. An item of the player's is listed in `record` before it
// is opened; the installer's own copies of them are not, since a killed install's staging
// folder is deleted whole.
class OwnerAccess {
public:
    OwnerAccess() = default;
    // `needed`: the owner's bits the work on the item needs (S_IRUSR, S_IXUSR).
    OwnerAccess(const fs::path& item, const struct stat& info, mode_t needed, OpenedItems* record = nullptr)
    {
        if (!mustOpen(item, info, needed))
            return;
        const mode_t mode = info.st_mode & 07777;
        if (record) {
            record->add(item, info.st_ino, mode, mode | needed);
            reachedStep(item, OpeningStep::listed);
        }
        if (::chmod(item.c_str(), mode | needed) != 0) {
            if (record)
                record->remove(item);
            return;
        }
        item_ = item;
        mode_ = mode;
        record_ = record;
        reachedStep(item, OpeningStep::opened);
    }
    ~OwnerAccess() { giveBack(); }
    OwnerAccess(OwnerAccess&& other) noexcept
        : item_(std::exchange(other.item_, {})), mode_(other.mode_), record_(other.record_)
    {
    }
    OwnerAccess& operator=(OwnerAccess&&) = delete;

    bool opened() const { return !item_.empty(); }

    // Whether the work on the item needs it opened, and may open it.
    static bool mustOpen(const fs::path& item, const struct stat& info, mode_t needed)
    {
        return (info.st_mode & needed) != needed && info.st_uid == ::geteuid()
            && ::faccessat(AT_FDCWD, item.c_str(), accessOf(needed), AT_EACCESS) != 0;
    }

    void giveBack() noexcept
    {
        if (item_.empty())
            return;
        const bool givenBack = ::chmod(item_.c_str(), mode_) == 0;
        if (record_ && givenBack)
            record_->remove(item_);
        else if (record_)
            record_->keep(); // for the recovery to try again
        reachedStep(item_, OpeningStep::givenBack);
        item_.clear();
    }

private:
    fs::path item_;
    mode_t mode_ = 0;
    OpenedItems* record_ = nullptr;

    static int accessOf(mode_t needed)
    {
        return ((needed & S_IRUSR) ? R_OK : 0) | ((needed & S_IXUSR) ? X_OK : 0);
    }
};

void flushItem(const fs::path& item)
{
    if (flushes().item)
        return flushes().item(item);
    try {
        syncPath(item);
    } catch (const fs::filesystem_error& failure) {
        // A file or folder of the player's that they closed to themselves, in its copy.
        struct stat info {};
        if (failure.code() != std::errc::permission_denied || ::lstat(item.c_str(), &info) != 0)
            throw;
        const OwnerAccess access(item, info, S_IRUSR);
        if (!access.opened())
            throw;
        syncPath(item);
    }
}

void flushFileSystem(const fs::path& anyOfThem)
{
    if (flushes().fileSystem)
        return flushes().fileSystem(anyOfThem);
    const FileDescriptor fileSystem = openFile(anyOfThem, O_RDONLY | O_CLOEXEC);
    if (!fileSystem)
        throwSystemError("cannot open for flushing", anyOfThem, errno);
    if (::syncfs(fileSystem.get()) != 0)
        throwSystemError("cannot flush", anyOfThem, errno);
}

// Flushes a list of files and folders on a pool of threads, each through its own descriptor.
class EachFileFlush {
public:
    EachFileFlush(std::vector<fs::path> items, std::stop_token stop) : items_(std::move(items)), stop_(stop) {}

    void run()
    {
        const auto threads = static_cast<unsigned>(std::min<std::size_t>(flushThreads, items_.size()));
        {
            std::vector<std::jthread> pool;
            for (unsigned i = 0; i < threads; ++i)
                pool.emplace_back([this] { work(); });
        }
        if (failure_)
            std::rethrow_exception(failure_);
        throwIfCancelled(stop_);
    }

private:
    std::vector<fs::path> items_;
    std::stop_token stop_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};

    void work()
    {
        for (;;) {
            const std::size_t index = next_++;
            if (index >= items_.size() || failed_ || stop_.stop_requested())
                return;
            try {
                flushItem(items_[index]);
            } catch (...) {
                std::lock_guard guard(mutex_);
                if (!failure_)
                    failure_ = std::current_exception();
                failed_ = true;
            }
        }
    }
};

// Every folder at and below `root` (links not followed), and with `files` every regular file,
// each folder before what it holds. A folder closed to its owner is opened for the walk and
// kept open in `opened`.
void walkTree(const fs::path& root, bool files, std::vector<fs::path>& each, std::vector<OwnerAccess>& opened)
{
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0)
            throwSystemError("cannot read", folder, errno);
        OwnerAccess access(folder, info, S_IRUSR | S_IXUSR);
        if (access.opened())
            opened.push_back(std::move(access));
        each.push_back(folder);
        for (const auto& entry : fs::directory_iterator(folder)) {
            const auto type = entry.symlink_status().type();
            if (type == fs::file_type::directory)
                pending.push_back(entry.path());
            else if (files && type == fs::file_type::regular)
                each.push_back(entry.path());
        }
    }
}

} // namespace

struct DurableWrites::State {
    std::function<fs::path(std::uint32_t)> pathOf;
    std::mutex mutex; // files come from several readers at once
    std::vector<std::uint32_t> files; // handed over by number, already closed
    std::vector<fs::path> paths;
    std::vector<std::pair<fs::path, bool>> trees; // walked only when flushed file by file
};

void setFlushes(Flushes replacement)
{
    flushes() = std::move(replacement);
}

DurableWrites::DurableWrites(std::function<fs::path(std::uint32_t)> pathOf) : state_(std::make_unique<State>())
{
    state_->pathOf = std::move(pathOf);
}

DurableWrites::~DurableWrites() = default;

void DurableWrites::file(FileDescriptor file, std::uint32_t number)
{
    if (file) {
        // Only a start: a file system that cannot start writeback early is flushed at the finish
        // all the same.
        (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (file.close() != 0 && errno != EINTR)
            throwSystemError("cannot close file", state_->pathOf(number), errno);
    }
    std::lock_guard guard(state_->mutex);
    state_->files.push_back(number);
}

void DurableWrites::path(fs::path location)
{
    std::lock_guard guard(state_->mutex);
    state_->paths.push_back(std::move(location));
}

void DurableWrites::tree(const fs::path& root, bool files)
{
    std::lock_guard guard(state_->mutex);
    state_->trees.emplace_back(root, files);
}

DurableWrites::Flush DurableWrites::choose(std::uint64_t othersUnwritten, std::size_t items)
{
    const std::uint64_t allowance = static_cast<std::uint64_t>(items) * othersAllowancePerItem;
    return othersUnwritten <= allowance ? Flush::wholeFileSystem : Flush::eachFile;
}

void DurableWrites::finish(const fs::path& anyOfThem, std::stop_token stop)
{
    const std::size_t items = state_->files.size() + state_->paths.size() + state_->trees.size();
    // Everything unwritten counts as another program's: what is left of this install's own
    // data, already on its way, only makes the choice more careful.
    const auto unwritten = flushes().unwritten ? flushes().unwritten() : unwrittenBytes();
    finish(anyOfThem, unwritten ? choose(*unwritten, items) : Flush::eachFile, stop);
}

void DurableWrites::finish(const fs::path& anyOfThem, Flush how, std::stop_token stop)
{
    throwIfCancelled(stop);
    if (how == Flush::wholeFileSystem)
        return flushFileSystem(anyOfThem);
    std::vector<fs::path> each;
    each.reserve(state_->files.size() + state_->paths.size() + state_->trees.size());
    for (const std::uint32_t number : state_->files)
        each.push_back(state_->pathOf(number));
    each.insert(each.end(), state_->paths.begin(), state_->paths.end());
    // Folders the player closed to themselves stay open until their entries are flushed.
    std::vector<OwnerAccess> opened;
    struct GiveBack {
        std::vector<OwnerAccess>& opened;
        ~GiveBack()
        {
            for (auto folder = opened.rbegin(); folder != opened.rend(); ++folder) // innermost first
                folder->giveBack();
        }
    } giveBack{opened};
    for (const auto& [root, files] : state_->trees)
        walkTree(root, files, each, opened);
    EachFileFlush(std::move(each), stop).run();
}

std::optional<std::uint64_t> unwrittenBytes()
{
    std::ifstream in("/proc/meminfo");
    if (!in)
        return std::nullopt;
    const std::string text = "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    const auto dirty = meminfoBytes(text, "Dirty");
    const auto writeback = meminfoBytes(text, "Writeback");
    if (!dirty || !writeback)
        return std::nullopt;
    return *dirty + *writeback;
}

bool isResourceFailure(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EIO;
}

bool isResourceFailure(const std::error_code& error)
{
    return (error.category() == std::generic_category() || error.category() == std::system_category())
        && isResourceFailure(error.value());
}

Resolution resolve(int folder, const char* name)
{
    const FileDescriptor opened = openFileAt(folder, name, O_PATH | O_CLOEXEC);
    if (!opened)
        return {std::nullopt, errno};
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", opened.get());
    std::string location(4096, '\0');
    const ssize_t length = ::readlink(link, location.data(), location.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= location.size() || location.front() != '/')
        return {};
    location.resize(static_cast<std::size_t>(length));
    return {std::move(location), 0};
}

namespace {

void copyItem(const fs::path& from, const fs::path& to, OpenedItems& opened);

// What the copy of an item needs of it: to read a file, to list a folder.
mode_t neededToCopy(const struct stat& info)
{
    return S_ISDIR(info.st_mode) ? S_IRUSR | S_IXUSR : S_ISREG(info.st_mode) ? S_IRUSR : 0;
}

// Lists the entries of a folder that the copy will open, in one writing of the record, which
// costs a flush of the disk: not one for each of them. One that cannot be read is left to its
// copy, which reports it.
void listShutEntries(const std::vector<fs::path>& entries, OpenedItems& opened)
{
    std::vector<OpenedItems::Shut> shut;
    for (const auto& entry : entries) {
        struct stat info {};
        if (::lstat(entry.c_str(), &info) != 0)
            continue;
        const mode_t needed = neededToCopy(info);
        if (needed != 0 && OwnerAccess::mustOpen(entry, info, needed))
            shut.push_back({entry, info.st_ino, info.st_mode & 07777u, (info.st_mode & 07777u) | needed});
    }
    if (!shut.empty())
        opened.add(shut);
}

// A folder is created open to its owner alone and gets its own mode only once everything inside
// it is copied, so a folder shut to its owner is filled first and keeps its mode.
void copyFolder(const fs::path& from, const fs::path& to, const struct stat& info, OpenedItems& opened)
{
    if (::mkdir(to.c_str(), 0700) != 0)
        throwSystemError("cannot create directory", to, errno);
    {
        const OwnerAccess access(from, info, neededToCopy(info), &opened);
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(from))
            entries.push_back(entry.path());
        listShutEntries(entries, opened);
        for (const auto& entry : entries)
            copyItem(entry, to / entry.filename(), opened);
    }
    if (::chmod(to.c_str(), info.st_mode & 07777) != 0)
        throwSystemError("cannot set permissions", to, errno);
}

void copyOne(const fs::path& from, const fs::path& to, OpenedItems& opened)
{
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        throwSystemError("cannot read", from, errno);
    switch (info.st_mode & S_IFMT) {
    case S_IFDIR:
        return copyFolder(from, to, info, opened);
    case S_IFLNK:
        return fs::copy_symlink(from, to);
    case S_IFREG: {
        {
            const OwnerAccess access(from, info, neededToCopy(info), &opened);
            fs::copy_file(from, to);
        }
        if (::chmod(to.c_str(), info.st_mode & 07777) != 0)
            throwSystemError("cannot set permissions", to, errno);
        return;
    }
    case S_IFIFO:
        // Its data lives only while programs hold it open: the pipe itself is what is kept.
        if (::mkfifo(to.c_str(), 0600) != 0)
            throwSystemError("cannot create pipe", to, errno);
        if (::chmod(to.c_str(), info.st_mode & 07777) != 0)
            throwSystemError("cannot set permissions", to, errno);
        return;
    default:
        // A socket belongs to the program that listens on it and means nothing without it; a
        // device is no player's data. Neither can be carried over.
        return;
    }
}

// The system's text of a failure is English and names the staging folder: the player is told
// which of their items could not be copied.
void copyItem(const fs::path& from, const fs::path& to, OpenedItems& opened)
{
    try {
        copyOne(from, to, opened);
    } catch (const std::system_error&) { // filesystem_error included
        throw LauncherError("无法复制玩家文件“" + from.string() + "”，原有安装已保留。");
    }
}

} // namespace

void copyTree(const fs::path& from, const fs::path& to, OpenedItems& opened)
{
    copyItem(from, to, opened);
}

void setOpeningProbe(std::function<void(const fs::path& item, OpeningStep step)> probe)
{
    openingProbe() = std::move(probe);
}

namespace {

// The record's paths are written as hexadecimal text of their bytes: a player's file names are
// any bytes, and a JSON text holds only UTF-8.
std::optional<std::string> bytesOfHexText(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
        if (error != std::errc() || end != hex.data() + at + 2)
            return std::nullopt;
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

bool isOpening(unsigned mode, unsigned opened);

// Gives one listed item its mode back, reaching it from `folder` without following a link: every
// folder on the way is opened as a folder that is no link.
void giveBack(const fs::path& folder, const std::string& relative, std::uint64_t inode, unsigned mode,
              unsigned opened)
{
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relative.find('/', start);
        names.push_back(relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    for (const auto& name : names)
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
            return;
    constexpr int asFolder = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor at = openFile(folder, asFolder);
    for (std::size_t index = 0; at && index + 1 < names.size(); ++index)
        at = openFileAt(at.get(), names[index].c_str(), asFolder);
    if (!at)
        return;
    const char* name = names.back().c_str();
    struct stat info {};
    if (::fstatat(at.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const bool sameItem = (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) && info.st_uid == ::geteuid()
        && static_cast<std::uint64_t>(info.st_ino) == inode && (info.st_mode & 07777) == opened;
    if (sameItem && isOpening(mode, opened))
        (void)::fchmodat(at.get(), name, static_cast<mode_t>(mode), 0);
}

// Whether a copy opens an item of mode `mode` to `opened`: it adds the owner's read or search
// bits and nothing else, so giving the mode back only takes those away again.
bool isOpening(unsigned mode, unsigned opened)
{
    constexpr unsigned ownerAccess = S_IRUSR | S_IXUSR;
    return opened <= 07777 && (mode & ~opened) == 0 && mode != opened && ((opened & ~mode) & ~ownerAccess) == 0;
}

// The record when it is a regular file of this user's that no one else may write and that the
// writer could have written; none otherwise. Opened without following a link or waiting for a
// pipe.
std::optional<std::string> readOwnRecord(const fs::path& record)
{
    const FileDescriptor fd = openFile(record, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || static_cast<std::uint64_t>(info.st_size) > openedRecordLimit)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (bytes.size() <= openedRecordLimit) {
        const std::size_t got = readSome(fd.get(), buffer, sizeof buffer, record);
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
    }
    return std::nullopt; // grew while it was read
}

} // namespace

OpenedItems::OpenedItems(fs::path record) : record_(std::move(record)) {}

OpenedItems::~OpenedItems()
{
    if (written_ && !keep_)
        (void)::unlink(record_.c_str());
}

void OpenedItems::add(const std::vector<Shut>& items)
{
    std::vector<std::pair<std::string, std::optional<Item>>> before; // to undo on failure
    for (const Shut& shut : items) {
        const fs::path relative = shut.item.lexically_relative(record_.parent_path());
        if (relative.empty() || *relative.begin() == "..")
            throwSystemError("cannot list as opened", shut.item, EINVAL);
        const Item item{shut.inode, shut.mode, shut.opened};
        auto [at, inserted] = items_.try_emplace(relative.string(), item);
        if (!inserted && at->second == item)
            continue;
        before.emplace_back(at->first, inserted ? std::nullopt : std::optional<Item>(at->second));
        at->second = item;
    }
    if (before.empty())
        return;
    try {
        write();
    } catch (...) {
        for (auto undo = before.rbegin(); undo != before.rend(); ++undo) {
            if (undo->second)
                items_.insert_or_assign(undo->first, *undo->second);
            else
                items_.erase(undo->first);
        }
        throw;
    }
}

void OpenedItems::add(const fs::path& item, std::uint64_t inode, unsigned mode, unsigned opened)
{
    add(std::vector<Shut>{{item, inode, mode, opened}});
}

void OpenedItems::remove(const fs::path& item) noexcept
{
    items_.erase(item.lexically_relative(record_.parent_path()).string());
}

void OpenedItems::write()
{
    // Folders before what they hold, as the map orders them.
    JSONArray list;
    list.reserve(items_.size());
    for (const auto& [relative, item] : items_) {
        JSONObject entry;
        entry["path"] = JSONValue::string(hexText(std::span(reinterpret_cast<const unsigned char*>(relative.data()),
                                                            relative.size())));
        entry["inode"] = JSONValue::fromLong(static_cast<std::int64_t>(item.inode));
        entry["mode"] = JSONValue::fromLong(item.mode);
        entry["opened"] = JSONValue::fromLong(item.opened);
        list.push_back(JSONValue::object(std::move(entry)));
    }
    JSONObject root;
    root["items"] = JSONValue::array(std::move(list));
    const std::string text = encode(root);
    // What the recovery would not read is not written: the items stay shut instead.
    if (text.size() > openedRecordLimit)
        throwSystemError("cannot list as opened", record_, EFBIG);
    writeFileAtomically(record_, text, FilePermissions{0600, true});
    written_ = true;
}

void giveBackOpenedItems(const fs::path& record, const std::function<bool(std::string_view relative)>& mayHold) noexcept
{
    try {
        const auto bytes = readOwnRecord(record);
        const auto root = bytes ? decodeObject(*bytes) : std::nullopt;
        if (root) {
            const auto items = root->find("items");
            const JSONArray none;
            const JSONArray& list = items == root->end() ? none : items->second.array();
            struct Listed {
                std::string relative;
                std::uint64_t inode;
                unsigned mode;
                unsigned opened;
            };
            std::vector<Listed> listed;
            for (const JSONValue& element : list) {
                const JSONObject& entry = element.object();
                auto number = [&](std::string_view key) -> std::optional<std::int64_t> {
                    const auto found = entry.find(key);
                    return found == entry.end() ? std::nullopt : found->second.integer();
                };
                const auto path = entry.find("path");
                auto relative = path == entry.end() || path->second.kind() != JSONValue::Kind::string
                    ? std::nullopt
                    : bytesOfHexText(path->second.text());
                const auto inode = number("inode");
                const auto mode = number("mode");
                const auto opened = number("opened");
                if (!relative || !inode || !mode || !opened || *mode < 0 || *mode > 07777 || *opened < 0
                    || *opened > 07777 || !mayHold(*relative))
                    continue;
                listed.push_back({std::move(*relative), static_cast<std::uint64_t>(*inode),
                                  static_cast<unsigned>(*mode), static_cast<unsigned>(*opened)});
            }
            // Innermost first: an item inside an opened folder is reached only while it is open.
            std::ranges::stable_sort(listed, std::greater<>(),
                                     [](const Listed& item) { return std::ranges::count(item.relative, '/'); });
            for (const Listed& item : listed)
                giveBack(record.parent_path(), item.relative, item.inode, item.mode, item.opened);
        }
    } catch (...) {
        // What could not be read or given back stays as it is; the record goes all the same,
        // so that a later run never acts on it.
    }
    // Only a record of this user's goes: another's is not this launcher's to delete.
    struct stat info {};
    if (::lstat(record.c_str(), &info) == 0 && info.st_uid == ::geteuid() && !S_ISDIR(info.st_mode))
        (void)::unlink(record.c_str());
}

void listShutItems(const std::vector<fs::path>& roots, OpenedItems& opened)
{
    std::vector<OpenedItems::Shut> shut;
    std::vector<fs::path> pending(roots.rbegin(), roots.rend());
    while (!pending.empty()) {
        const fs::path item = std::move(pending.back());
        pending.pop_back();
        struct stat info {};
        if (::lstat(item.c_str(), &info) != 0)
            continue; // left to its copy, which reports it
        const mode_t needed = neededToCopy(info);
        if (needed == 0)
            continue;
        if (OwnerAccess::mustOpen(item, info, needed)) {
            shut.push_back({item, info.st_ino, info.st_mode & 07777u, (info.st_mode & 07777u) | needed});
            continue; // what it holds is listed when it is opened
        }
        if (!S_ISDIR(info.st_mode))
            continue;
        std::error_code error;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(item, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        pending.insert(pending.end(), entries.rbegin(), entries.rend());
    }
    if (!shut.empty())
        opened.add(shut);
}

namespace {

// Gives every folder at and below `root` (links not followed) its owner's full access, so that
// its entries can be listed and removed. Best effort: what stays shut makes the removal fail.
void openFoldersToOwner(const fs::path& root)
{
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        const fs::file_status status = fs::symlink_status(folder, error);
        if (error || !fs::is_directory(status))
            continue;
        if ((status.permissions() & fs::perms::owner_all) != fs::perms::owner_all)
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                pending.push_back(it->path());
        }
    }
}

} // namespace

void removeTree(const fs::path& path, std::error_code& error)
{
    // The usual case needs one pass; only a folder that kept its entries costs a second.
    fs::remove_all(path, error);
    if (error != std::errc::permission_denied)
        return;
    openFoldersToOwner(path);
    error.clear();
    fs::remove_all(path, error);
}

void removeTree(const fs::path& path)
{
    std::error_code error;
    removeTree(path, error);
    if (error)
        throw fs::filesystem_error("cannot remove all", path, error);
}

std::string newUUID()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a UUID");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(upperHexDigit(bytes[i] >> 4));
        text.push_back(upperHexDigit(bytes[i]));
    }
    return text;
}

bool exists(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace LauncherKit::InstallFileSystem
