#include "InstallFileSystem.h"

#include "../core/FileOperations.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/HexText.h>

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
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

void flushItem(const fs::path& item)
{
    if (flushes().item)
        flushes().item(item);
    else
        syncPath(item);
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
    for (const auto& [root, files] : state_->trees) {
        each.push_back(root);
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const auto type = it->symlink_status().type();
            if (type == fs::file_type::directory || (files && type == fs::file_type::regular))
                each.push_back(it->path());
        }
    }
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

void copyTree(const fs::path& from, const fs::path& to)
{
    if (!fs::is_directory(fs::symlink_status(from))) {
        fs::copy(from, to, fs::copy_options::copy_symlinks);
        return;
    }
    std::vector<std::pair<fs::path, fs::perms>> folders; // each before the folders inside it
    auto copyFolder = [&](const fs::path& target, fs::perms mode) {
        if (::mkdir(target.c_str(), 0700) != 0)
            throwSystemError("cannot create directory", target, errno);
        folders.emplace_back(target, mode);
    };
    copyFolder(to, fs::symlink_status(from).permissions());
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path target = to / it->path().lexically_relative(from);
        const fs::file_status status = it->symlink_status();
        if (fs::is_directory(status))
            copyFolder(target, status.permissions());
        else
            fs::copy(it->path(), target, fs::copy_options::copy_symlinks);
    }
    // Innermost first, so no folder is closed to its owner while something inside still waits.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        fs::permissions(folder->first, folder->second & fs::perms::mask);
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
