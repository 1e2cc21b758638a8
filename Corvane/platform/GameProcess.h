#pragma once
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace Corvane {

// One running process of an application bundle, as the process table shows it.
struct RunningApplicationInfo {
    pid_t pid = 0;
    std::filesystem::path executable;             // symlink-resolved, as the kernel reports it
    std::optional<std::filesystem::path> bundle;  // the folder whose "Contents" holds the executable
    std::optional<std::string> bundleIdentifier;  // CFBundleIdentifier of that bundle, when it declares one
};

// A running game the launcher started or found. It notices the process's end by itself
// (a pidfd where the kernel offers one, else polling) and reaps a process it started.
class GameApplication : public QObject {
    Q_OBJECT
public:
    ~GameApplication() override;

    const RunningApplicationInfo& info() const { return info_; }
    pid_t pid() const { return info_.pid; }
    const std::optional<std::filesystem::path>& bundleLocation() const { return info_.bundle; }
    const std::optional<std::string>& bundleIdentifier() const { return info_.bundleIdentifier; }

    // Non-blocking; true once the process has ended. Stays true.
    bool isTerminated();

signals:
    // Emitted once, on the thread that made the handle, when the process has ended.
    void terminated();

private:
    friend class SystemGameProcess;
    GameApplication(RunningApplicationInfo info, int pidfd, bool ownChild, unsigned long long startTime);
    void markTerminated();
    bool probe();

    RunningApplicationInfo info_;
    int pidfd_ = -1;
    bool ownChild_ = false;
    bool terminated_ = false;
    unsigned long long startTime_ = 0; // guards the polling fallback against a reused pid
    QSocketNotifier* notifier_ = nullptr;
    QTimer* poller_ = nullptr;
};

// How the model reaches game processes. The model is given one; tests may substitute the
// executable that is started, while everything else stays the system's.
class GameProcess {
public:
    virtual ~GameProcess() = default;

    // Processes whose executable lies inside an application bundle ("<bundle>/Contents/…"),
    // in ascending process-id order. Only processes whose executable this user may read.
    virtual std::vector<RunningApplicationInfo> runningApplications() = 0;

    // Starts watching a process listed by runningApplications(); nullptr when it is gone.
    virtual std::shared_ptr<GameApplication> attach(const RunningApplicationInfo& application) = 0;

    // Starts `executable` (inside `bundle`) directly, without a shell, in a session of its own,
    // with the launcher's environment plus `environment` (which replaces same-named
    // variables). The launcher's own environment is not touched. Throws std::system_error
    // with the system's error when the program cannot be started (a macOS executable on
    // Linux fails with "Exec format error").
    virtual std::shared_ptr<GameApplication> open(const std::filesystem::path& bundle,
        const std::filesystem::path& executable,
        const std::map<std::string, std::string>& environment) = 0;

    // CFBundleIdentifier of an application bundle; absent when it declares none or cannot be read.
    virtual std::optional<std::string> bundleIdentifier(const std::filesystem::path& bundle) = 0;
};

// The Linux process layer: posix_spawn with its own session, /proc for the process table,
// pidfd_open for the watch.
class SystemGameProcess : public GameProcess {
public:
    std::vector<RunningApplicationInfo> runningApplications() override;
    std::shared_ptr<GameApplication> attach(const RunningApplicationInfo& application) override;
    std::shared_ptr<GameApplication> open(const std::filesystem::path& bundle,
        const std::filesystem::path& executable,
        const std::map<std::string, std::string>& environment) override;
    std::optional<std::string> bundleIdentifier(const std::filesystem::path& bundle) override
    {
        return bundleIdentifierOf(bundle);
    }

    // The bundle that holds an executable: the parent of its nearest "Contents" ancestor.
    static std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable);
    // CFBundleIdentifier from "<bundle>/Contents/Info.plist" (XML or binary); absent when
    // the file cannot be read or declares none.
    static std::optional<std::string> bundleIdentifierOf(const std::filesystem::path& bundle);
    // The process information for one pid, or nothing when it is gone or not readable.
    static std::optional<RunningApplicationInfo> inspect(pid_t pid);
};

} // namespace Corvane
