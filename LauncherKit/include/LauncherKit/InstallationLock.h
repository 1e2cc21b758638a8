#pragma once
#include <filesystem>

namespace LauncherKit {

// The advisory install lock: ".corvane-install.lock" in the platform folder, locked with
// flock without waiting. Installs and recoveries hold it exclusively; verifications share it.
// It works across processes and across operations within one process (each lock opens the
// file anew, so two locks in one process exclude each other like two processes do).
class InstallationLock {
public:
    static constexpr const char* fileName = ".corvane-install.lock";

    // Creates the folder when missing and takes the lock. Throws the SafePath error, the system's
    // error for the folder, "无法锁定游戏安装目录。" or "另一个启动器正在处理此游戏目录，请稍后重试。".
    InstallationLock(const std::filesystem::path& directory, bool shared);
    ~InstallationLock();

    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

    // Unlocks, then closes the descriptor. Safe to call more than once; the destructor calls it,
    // so every way out of the holder's scope releases the lock.
    void release() noexcept;

    int descriptor() const noexcept { return descriptor_; }

private:
    int descriptor_ = -1;
};

} // namespace LauncherKit
