/*
 * Holds an advisory flock on a lock file inside a directory, shared for readers or exclusive for
 * writers, taken without waiting and kept until release() or destruction.
 */
#include <LauncherKit/InstallationLock.h>

#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SafePath.h>

#include "../core/FileOperations.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace LauncherKit {

InstallationLock::InstallationLock(const std::filesystem::path& directory, bool shared)
{
    SafePath::rejectSymlinkAncestors(directory);
    std::filesystem::create_directories(directory); // throws filesystem_error on failure

    const auto lockFile = directory / fileName;
    FileDescriptor file = openFile(lockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!file)
        throw LauncherError("无法锁定游戏安装目录。");

    int result;
    do {
        // LOCK_NB makes a conflicting lock held by another process fail at once instead of
        // blocking; only interruptions by signals are retried.
        result = ::flock(file.get(), (shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        throw LauncherError("另一个启动器正在处理此游戏目录，请稍后重试。");
    descriptor_ = file.release();
}

InstallationLock::~InstallationLock()
{
    release();
}

void InstallationLock::release() noexcept
{
    if (descriptor_ < 0)
        return;
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    // Marking the descriptor as -1 makes a second call, such as the destructor after an explicit
    // release(), do nothing.
    descriptor_ = -1;
}

} // namespace LauncherKit
