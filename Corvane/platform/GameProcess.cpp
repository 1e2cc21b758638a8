#include "GameProcess.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <LauncherKit/InfoPlist.h>

extern char** environ;

namespace Corvane {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> readLink(const std::string& path)
{
    std::string buffer(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string data;
    char chunk[65536];
    while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
        data.append(chunk, static_cast<size_t>(stream.gcount()));
        if (data.size() > limit)
            return std::nullopt;
    }
    return data;
}

// Field 22 of /proc/<pid>/stat (the start time in clock ticks) and the state letter; the
// command name before them may hold blanks and parentheses, so parsing starts after the
// last ')'.
struct ProcStat {
    char state = '?';
    unsigned long long startTime = 0;
};

std::optional<ProcStat> readStat(pid_t pid)
{
    const auto text = readSmallFile("/proc/" + std::to_string(pid) + "/stat", 1 << 16);
    if (!text)
        return std::nullopt;
    const auto close = text->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    ProcStat stat;
    // After ") " come fields 3 (state) onwards, separated by single blanks.
    std::size_t position = close + 2;
    int field = 3;
    while (position < text->size()) {
        auto end = text->find(' ', position);
        if (end == std::string::npos)
            end = text->size();
        const std::string_view value(text->data() + position, end - position);
        if (field == 3 && !value.empty())
            stat.state = value.front();
        if (field == 22) {
            std::from_chars(value.data(), value.data() + value.size(), stat.startTime);
            return stat;
        }
        position = end + 1;
        ++field;
    }
    return std::nullopt;
}

bool isAllDigits(const char* text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct SpawnFileActions {
    posix_spawn_file_actions_t value;
    SpawnFileActions() { posix_spawn_file_actions_init(&value); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&value); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
};

void check(int result)
{
    if (result != 0)
        throw std::system_error(result, std::generic_category());
}

// Through the system call itself: the C library's wrapper is missing from older releases,
// and a kernel without it answers ENOSYS, which leaves the handle polling.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

// ---------------------------------------------------------------------------------------
// GameApplication

GameApplication::GameApplication(RunningApplicationInfo info, int pidfd, bool ownChild,
    unsigned long long startTime)
    : info_(std::move(info)), pidfd_(pidfd), ownChild_(ownChild), startTime_(startTime)
{
    if (pidfd_ >= 0) {
        // A pidfd becomes readable once the process has ended, child or not.
        notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { probe(); });
    } else {
        poller_ = new QTimer(this);
        poller_->setInterval(1000);
        connect(poller_, &QTimer::timeout, this, [this] { probe(); });
        poller_->start();
    }
}

GameApplication::~GameApplication()
{
    // A child of ours dropped while it still runs (a refused launch, a replaced handle) is
    // reaped when it ends, so it never lingers as a zombie until the launcher quits.
    if (ownChild_ && !terminated_) {
        const pid_t pid = info_.pid;
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    // The notifier goes before the descriptor it watches is closed.
    delete notifier_;
    notifier_ = nullptr;
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

bool GameApplication::isTerminated()
{
    return probe();
}

bool GameApplication::probe()
{
    if (terminated_)
        return true;
    bool ended = false;
    if (pidfd_ >= 0) {
        pollfd entry{pidfd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, 0);
        ended = ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    } else if (ownChild_) {
        int status = 0;
        const pid_t result = ::waitpid(info_.pid, &status, WNOHANG);
        ended = result == info_.pid || (result < 0 && errno == ECHILD);
    } else if (::kill(info_.pid, 0) != 0 && errno == ESRCH) {
        ended = true;
    } else {
        const auto stat = readStat(info_.pid);
        ended = !stat || stat->state == 'Z' || stat->state == 'X' || stat->startTime != startTime_;
    }
    if (!ended)
        return false;
    if (ownChild_ && pidfd_ >= 0) {
        int status = 0;
        ::waitpid(info_.pid, &status, WNOHANG); // reap what we started
    }
    markTerminated();
    return true;
}

void GameApplication::markTerminated()
{
    terminated_ = true;
    if (notifier_)
        notifier_->setEnabled(false);
    if (poller_)
        poller_->stop();
    // Queued, so that a caller of isTerminated() never re-enters itself through a slot.
    QMetaObject::invokeMethod(this, &GameApplication::terminated, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------
// SystemGameProcess

std::optional<fs::path> SystemGameProcess::bundleOf(const fs::path& executable)
{
    for (fs::path folder = executable.parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
        if (folder.filename() == "Contents")
            return folder.parent_path().has_relative_path()
                ? std::optional<fs::path>(folder.parent_path())
                : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> SystemGameProcess::bundleIdentifierOf(const fs::path& bundle)
{
    const auto values = LauncherKit::InfoPlist::readStrings(bundle / "Contents" / "Info.plist",
                                                            {"CFBundleIdentifier"}, 4 * 1024 * 1024);
    if (!values)
        return std::nullopt;
    const auto identifier = values->find("CFBundleIdentifier");
    if (identifier == values->end() || identifier->second.empty())
        return std::nullopt;
    return identifier->second;
}

std::optional<RunningApplicationInfo> SystemGameProcess::inspect(pid_t pid)
{
    const auto executable = readLink("/proc/" + std::to_string(pid) + "/exe");
    if (!executable)
        return std::nullopt;
    RunningApplicationInfo info;
    info.pid = pid;
    info.executable = *executable;
    info.bundle = bundleOf(*executable);
    if (info.bundle)
        info.bundleIdentifier = bundleIdentifierOf(*info.bundle);
    return info;
}

std::vector<RunningApplicationInfo> SystemGameProcess::runningApplications()
{
    std::vector<pid_t> pids;
    if (DIR* directory = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(directory)) {
            if (!isAllDigits(entry->d_name))
                continue;
            pid_t pid = 0;
            const auto* end = entry->d_name + std::strlen(entry->d_name);
            if (std::from_chars(entry->d_name, end, pid).ec == std::errc())
                pids.push_back(pid);
        }
        ::closedir(directory);
    }
    std::sort(pids.begin(), pids.end());
    std::vector<RunningApplicationInfo> applications;
    for (const pid_t pid : pids) {
        // Cheap test first: most processes are not inside a bundle.
        const auto executable = readLink("/proc/" + std::to_string(pid) + "/exe");
        if (!executable || !bundleOf(*executable))
            continue;
        if (auto info = inspect(pid); info && info->bundle)
            applications.push_back(std::move(*info));
    }
    return applications;
}

std::shared_ptr<GameApplication> SystemGameProcess::attach(const RunningApplicationInfo& application)
{
    const int pidfd = openPidfd(application.pid);
    if (pidfd < 0 && errno == ESRCH)
        return nullptr;
    // The pid may have been reused since the listing: the executable must still be the same.
    const auto executable = readLink("/proc/" + std::to_string(application.pid) + "/exe");
    const auto stat = readStat(application.pid);
    if (!executable || *executable != application.executable || !stat || stat->state == 'Z') {
        if (pidfd >= 0)
            ::close(pidfd);
        return nullptr;
    }
    return std::shared_ptr<GameApplication>(
        new GameApplication(application, pidfd, false, stat->startTime));
}

std::shared_ptr<GameApplication> SystemGameProcess::open(const fs::path& bundle,
    const fs::path& executable, const std::map<std::string, std::string>& environment)
{
    // The child's environment: ours, minus the names given, plus the given ones. Built here
    // and handed to posix_spawn, so the launcher's own environment never holds them.
    std::vector<std::string> entries;
    for (char** variable = environ; variable && *variable; ++variable) {
        const std::string_view entry(*variable);
        const auto equals = entry.find('=');
        const std::string name(entry.substr(0, equals));
        if (!environment.contains(name))
            entries.emplace_back(entry);
    }
    for (const auto& [name, value] : environment)
        entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = executable.string();
    std::vector<char*> argv{program.data(), nullptr};

    SpawnAttributes attributes;
    sigset_t signalSet;
    sigemptyset(&signalSet);
    check(posix_spawnattr_setsigmask(&attributes.value, &signalSet));
    sigfillset(&signalSet);
    check(posix_spawnattr_setsigdefault(&attributes.value, &signalSet));
    // A session of its own: the game outlives the launcher and gets none of its terminal signals.
    check(posix_spawnattr_setflags(&attributes.value,
        POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    SpawnFileActions actions;
    check(posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    check(posix_spawn_file_actions_addclosefrom_np(&actions.value, STDERR_FILENO + 1));

    pid_t pid = 0;
    // posix_spawn reports a failed exec (ENOEXEC for a Mach-O file, ENOENT, EACCES) itself.
    check(::posix_spawn(&pid, program.c_str(), &actions.value, &attributes.value, argv.data(),
        envp.data()));

    const int pidfd = openPidfd(pid);
    RunningApplicationInfo info;
    if (auto inspected = inspect(pid)) {
        info = std::move(*inspected);
    } else {
        // Already gone (or not yet readable): describe it by what was started.
        std::error_code error;
        info.pid = pid;
        info.executable = fs::weakly_canonical(executable, error);
        if (error)
            info.executable = executable;
        info.bundle = bundleOf(info.executable);
        if (!info.bundle)
            info.bundle = bundle;
        info.bundleIdentifier = bundleIdentifierOf(*info.bundle);
    }
    const auto stat = readStat(pid);
    return std::shared_ptr<GameApplication>(
        new GameApplication(std::move(info), pidfd, true, stat ? stat->startTime : 0));
}

} // namespace Corvane
