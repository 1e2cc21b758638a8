#include "InstallFileSystem.h"

#include "../core/FileOperations.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/HexText.h>

#include <openssl/rand.h>

#include <algorithm>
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
#include <sys/stat.h>
#include <unistd.h>

namespace LauncherKit::InstallFileSystem {

namespace fs = std::filesystem;

namespace {

constexpr unsigned flushThreads = 64; // they wait for the disk, not the processor: more flushes join one journal commit
// Descriptors held while waiting for a flushing thread; files beyond are reopened later.
constexpr std::size_t maxHeldFiles = 256;

} // namespace

struct DurableWrites::State {
    struct Task {
        FileDescriptor file;
        std::uint32_t number = 0;
        std::optional<fs::path> location;
    };

    std::function<fs::path(std::uint32_t)> pathOf;
    std::mutex mutex;
    std::condition_variable wake, settled;
    std::deque<Task> tasks;
    std::size_t held = 0, running = 0;
    bool stopping = false;
    std::exception_ptr failure;
    std::vector<std::jthread> threads;

    void flush(Task& task)
    {
        fs::path location;
        FileDescriptor file = std::move(task.file);
        if (!file) {
            location = task.location ? *task.location : pathOf(task.number);
            file = openFile(location, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (!file)
                throwSystemError("cannot open for flushing", location, errno);
        }
        // EINVAL: a file system that cannot flush folders.
        if (::fsync(file.get()) != 0 && errno != EINVAL)
            throwSystemError("cannot flush", location.empty() ? pathOf(task.number) : location, errno);
        if (file.close() != 0 && errno != EINTR)
            throwSystemError("cannot close file", location.empty() ? pathOf(task.number) : location, errno);
    }

    void work()
    {
        std::unique_lock guard(mutex);
        for (;;) {
            wake.wait(guard, [&] { return stopping || !tasks.empty(); });
            if (stopping)
                return;
            Task task = std::move(tasks.front());
            tasks.pop_front();
            if (task.file)
                --held;
            ++running;
            guard.unlock();
            std::exception_ptr error;
            try {
                flush(task);
            } catch (...) {
                error = std::current_exception();
            }
            guard.lock();
            --running;
            if (error && !failure)
                failure = error;
            if (tasks.empty() && running == 0)
                settled.notify_all();
        }
    }

    void add(Task task)
    {
        {
            std::lock_guard guard(mutex);
            if (threads.empty())
                for (unsigned i = 0; i < flushThreads; ++i)
                    threads.emplace_back([this] { work(); });
            if (task.file && held >= maxHeldFiles)
                task.file.reset(); // flushed later through its path
            if (task.file)
                ++held;
            tasks.push_back(std::move(task));
        }
        wake.notify_one();
    }
};

DurableWrites::DurableWrites(std::function<fs::path(std::uint32_t)> pathOf) : state_(std::make_unique<State>())
{
    state_->pathOf = std::move(pathOf);
}

DurableWrites::~DurableWrites()
{
    {
        std::lock_guard guard(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->threads.clear(); // joins
}

void DurableWrites::file(FileDescriptor file, std::uint32_t number)
{
    state_->add({std::move(file), number, std::nullopt});
}

void DurableWrites::path(fs::path location)
{
    state_->add({FileDescriptor(), 0, std::move(location)});
}

void DurableWrites::tree(const fs::path& root, bool files)
{
    path(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto type = it->symlink_status().type();
        if (type == fs::file_type::directory || (files && type == fs::file_type::regular))
            path(it->path());
    }
}

void DurableWrites::finish(std::stop_token stop)
{
    std::stop_callback wakeOnStop(stop, [&] {
        std::lock_guard inner(state_->mutex);
        state_->settled.notify_all();
    });
    std::unique_lock guard(state_->mutex);
    state_->settled.wait(guard, [&] {
        return stop.stop_requested() || state_->failure || (state_->tasks.empty() && state_->running == 0);
    });
    if (state_->failure)
        std::rethrow_exception(state_->failure);
    if (stop.stop_requested())
        throw OperationCancelled();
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
