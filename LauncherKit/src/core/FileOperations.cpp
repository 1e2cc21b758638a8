/*
 * Low-level POSIX file steps: an owning descriptor wrapper, open, read and write calls that retry
 * on EINTR, a bounded whole-file read, atomic replacement and no-replace renames.
 * writeFileAtomically ties them together. createTemporary draws a random sibling name with
 * temporaryName, the producer's bytes pass through a 64 KiB buffer into writeAll, and the file is
 * flushed, closed and renamed over the target before syncPath flushes its folder. moveAside reuses
 * temporaryName and renameWithoutReplacing, so a moved file takes the same ".tmp-" form as the
 * temporary files. Failures become filesystem_error through throwSystemError.
 */
#include "FileOperations.h"

#include <openssl/rand.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace LauncherKit {

namespace fs = std::filesystem;

// The self-check keeps `a = std::move(a)` from closing the descriptor it is about to keep;
// otherwise the current descriptor is closed before the other's is taken over.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() noexcept
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int FileDescriptor::close() noexcept
{
    // release() runs first, so fd_ is -1 even when ::close fails and the destructor never closes
    // the same number a second time.
    return ::close(release());
}

FileDescriptor openFile(const fs::path& path, int flags, mode_t mode)
{
    int fd;
    // Retried only on EINTR; any other failure leaves fd at -1 and errno as open set it, which
    // callers read after the empty descriptor comes back.
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

FileDescriptor openFileAt(int folder, const char* name, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::openat(folder, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

void throwSystemError(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void throwSystemError(const char* what, const fs::path& first, const fs::path& second, int error)
{
    throw fs::filesystem_error(what, first, second, std::error_code(error, std::generic_category()));
}

std::size_t readSome(int fd, void* buffer, std::size_t size, const fs::path& path)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        // Any non-negative count returns at once, so a short read is the caller's to repeat.
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throwSystemError("cannot read file", path, errno);
    }
}

void writeAll(int fd, std::string_view bytes, const fs::path& path)
{
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so `done` advances by each count; an empty view
    // makes no call at all.
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("cannot write file", path, errno);
        }
        done += static_cast<std::size_t>(wrote);
    }
}

std::optional<std::string> readFileBounded(const fs::path& file, std::size_t maxBytes)
{
    // Opened without waiting, so a named pipe or a device in the file's place cannot hold the
    // caller before its type is seen; only a regular file is read, in blocking mode again.
    const FileDescriptor fd = openFile(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!fd)
        return std::nullopt;
    struct stat info {};
    // The reported size refuses an oversized file before any byte is read, and only a regular file
    // passes.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return std::nullopt;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // O_NONBLOCK is cleared again, so the reads below are ordinary blocking reads.
    if (flags == -1 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == -1)
        return std::nullopt;
    std::string data;
    char buffer[65536];
    std::optional<std::string> result;
    for (;;) {
        // One byte beyond maxBytes is asked for so an overflow shows itself: with maxBytes 10 and
        // a reported size of 0, data reaches 11 bytes, want becomes 0 and the loop ends with
        // result still empty.
        const std::size_t want = std::min(sizeof buffer, maxBytes + 1 - data.size());
        if (want == 0)
            break; // more than maxBytes: refused without reading on
        ssize_t got = ::read(fd.get(), buffer, want);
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
    return result;
}

void syncPath(const fs::path& path)
{
    // An empty path, as parent_path() gives for a bare file name, means the current folder.
    const FileDescriptor file = openFile(path.empty() ? fs::path(".") : path, O_RDONLY | O_CLOEXEC);
    if (!file)
        throwSystemError("cannot open for flushing", path, errno);
    if (::fsync(file.get()) != 0 && errno != EINVAL)
        throwSystemError("cannot flush", path, errno);
}

namespace {

// "<target>.tmp-XXXXXX", a name beside the target that the sweeps of temporary files know.
fs::path temporaryName(const fs::path& target)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    // A failure of OpenSSL's random source is reported with EAGAIN.
    if (RAND_bytes(random, sizeof random) != 1)
        throwSystemError("cannot name temporary file", target, EAGAIN);
    std::string suffix = ".tmp-";
    for (unsigned char byte : random)
        suffix.push_back(letters[byte % (sizeof letters - 1)]);
    fs::path temporary = target;
    temporary += suffix;
    return temporary;
}

// A new file "<target>.tmp-XXXXXX" beside the target, opened for writing. Unlike mkstemp it
// takes the caller's permission bits, so the umask applies to them as to any created file.
std::pair<FileDescriptor, fs::path> createTemporary(const fs::path& target, mode_t bits)
{
    // O_EXCL makes an existing name fail with EEXIST, which draws a fresh name; up to 100 names
    // are tried, and any other error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path temporary = temporaryName(target);
        FileDescriptor file =
            openFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
        if (file)
            return {std::move(file), std::move(temporary)};
        if (errno != EEXIST)
            break;
    }
    // errno is still that of the last open: EEXIST after 100 taken names, otherwise the error that
    // broke the loop.
    throwSystemError("cannot create temporary file", target, errno);
}

} // namespace

void writeFileAtomically(const fs::path& target, std::string_view bytes, FilePermissions permissions)
{
    // The whole view is handed to the sink in a single call.
    writeFileAtomically(target, [&](const ByteSink& write) { write(bytes); }, permissions);
}

void writeFileAtomically(const fs::path& target, const std::function<void(const ByteSink&)>& produce,
                         FilePermissions permissions)
{
    auto created = createTemporary(target, permissions.bits); // named, not bound: the writer below captures it
    FileDescriptor& file = created.first;
    const fs::path& temporary = created.second;
    try {
        constexpr std::size_t bufferSize = 1 << 16;
        std::string buffer;
        buffer.reserve(bufferSize);
        produce([&](std::string_view bytes) {
            // A piece that would overflow the buffer flushes it first, so the buffer is always
            // empty when a piece of 64 KiB or more is written directly and bytes reach the file in
            // order. For example, 60000 buffered bytes followed by a 10000-byte piece write the
            // 60000 and then buffer the 10000.
            if (buffer.size() + bytes.size() > bufferSize) {
                writeAll(file.get(), buffer, target);
                buffer.clear();
            }
            if (bytes.size() >= bufferSize)
                writeAll(file.get(), bytes, target);
            else
                buffer.append(bytes);
        });
        // Writes whatever remains buffered once the producer returns.
        writeAll(file.get(), buffer, target);
        // exact sets the bits with fchmod, which the umask does not touch, unlike the mode given
        // to open.
        if (permissions.exact && ::fchmod(file.get(), permissions.bits) != 0)
            throwSystemError("cannot set permissions", target, errno);
        // The data is flushed before the rename, so the target name never points at contents still
        // unwritten.
        if (::fsync(file.get()) != 0)
            throwSystemError("cannot flush file", target, errno);
        // close() empties the descriptor, so the reset in the handler below cannot close it again.
        if (file.close() != 0)
            throwSystemError("cannot close file", target, errno);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throwSystemError("cannot replace file", temporary, target, errno);
    } catch (...) {
        // Closes the temporary if it is still open and removes it, so a throwing producer or a
        // failed step leaves no file behind.
        file.reset();
        ::unlink(temporary.c_str());
        throw;
    }
    // Runs outside the try: if the folder flush throws, the target is already replaced and the
    // temporary name is gone.
    syncPath(target.parent_path());
}

void renameWithoutReplacing(const fs::path& from, const fs::path& to, NoReplaceFallback fallback)
{
    int result;
    do {
        result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return;
    const int error = errno;
    // The hard-link path runs only when the no-replace rename itself is unsupported (EINVAL or
    // ENOSYS); every other error, EEXIST included, is thrown.
    if (fallback != NoReplaceFallback::hardLink || (error != EINVAL && error != ENOSYS))
        throwSystemError("cannot move", from, to, error);
    // link refuses an existing `to` with EEXIST just as the rename would; afterwards `from` is
    // unlinked so that only the new name remains.
    if (::link(from.c_str(), to.c_str()) != 0)
        throwSystemError("cannot move", from, to, errno);
    ::unlink(from.c_str());
}

std::optional<fs::path> moveAside(const fs::path& file) noexcept
{
    try {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path aside = temporaryName(file);
            try {
                renameWithoutReplacing(file, aside, NoReplaceFallback::hardLink);
                return aside;
            } catch (const fs::filesystem_error& error) {
                // Only a taken name leads to another attempt; any other failure ends the search
                // with nullopt.
                if (error.code() != std::errc::file_exists)
                    return std::nullopt;
            }
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace LauncherKit
