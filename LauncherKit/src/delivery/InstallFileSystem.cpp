#include "InstallFileSystem.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdexcept>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace LauncherKit::InstallFileSystem {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

[[noreturn]] void fail(const char* what, const fs::path& first, const fs::path& second, int error)
{
    throw fs::filesystem_error(what, first, second, std::error_code(error, std::generic_category()));
}

} // namespace

void renameNoReplace(const fs::path& from, const fs::path& to)
{
    int result;
    do {
        result = static_cast<int>(
            ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        fail("cannot move", from, to, errno);
}

void syncPath(const fs::path& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail("cannot open for flushing", path, errno);
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL) // some file systems cannot flush folders
        fail("cannot flush", path, error);
}

void syncFileSystem(const fs::path& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail("cannot open for flushing", path, errno);
    int result = ::syncfs(fd);
    int error = errno;
    ::close(fd);
    if (result != 0)
        fail("cannot flush", path, error);
}

void writeAtomically(const fs::path& file, std::string_view bytes)
{
    writeAtomically(file, [&](const ByteSink& write) { write(bytes); });
}

void writeAtomically(const fs::path& file, const std::function<void(const ByteSink&)>& produce)
{
    const fs::path folder = file.parent_path();
    const fs::path temporary = folder / ("." + file.filename().string() + "." + newUUID() + ".tmp");
    int fd;
    do {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail("cannot create file", temporary, errno);

    auto abandon = [&](const char* what, int error) {
        ::close(fd);
        fd = -1;
        ::unlink(temporary.c_str());
        fail(what, temporary, error);
    };
    auto writeAll = [&](std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                abandon("cannot write file", errno);
            }
            done += static_cast<std::size_t>(wrote);
        }
    };
    constexpr std::size_t bufferSize = 1 << 16;
    std::string buffer;
    buffer.reserve(bufferSize);
    try {
        produce([&](std::string_view bytes) {
            if (buffer.size() + bytes.size() > bufferSize) {
                writeAll(buffer);
                buffer.clear();
            }
            if (bytes.size() >= bufferSize)
                writeAll(bytes);
            else
                buffer.append(bytes);
        });
    } catch (...) {
        if (fd >= 0) { // else abandon() has cleaned up already
            ::close(fd);
            ::unlink(temporary.c_str());
        }
        throw;
    }
    writeAll(buffer);
    if (::fsync(fd) != 0)
        abandon("cannot flush file", errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("cannot close file", temporary, error);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("cannot move", temporary, file, error);
    }
    syncPath(folder);
}

std::optional<std::string> readBounded(const fs::path& file, std::size_t maxBytes)
{
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    std::optional<std::string> result;
    for (;;) {
        const std::size_t want = std::min(sizeof buffer, maxBytes + 1 - data.size());
        if (want == 0)
            break; // more than maxBytes: refused without reading on
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        if (got == 0) {
            result = std::move(data);
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return result;
}

std::string newUUID()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a UUID");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

bool exists(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace LauncherKit::InstallFileSystem
