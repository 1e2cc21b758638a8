// Start of the launcher as the player waits for it, against the smallest Qt Quick window that
// shows one line in the same CJK font. Each run is a fresh process, timed from its start until
// it swaps the first frame that shows its content: for the launcher the home page (not the empty
// frame around it, which comes first), for the minimal window its first frame. After that it
// stays idle a while, reports its resident size and exits.
//
// Two series of paired runs, the order alternated every round:
//   later starts  each program keeps one home folder (one unmeasured start first), so the QML,
//                 pipeline and shader caches of an earlier start are there;
//   first start   a new, empty home folder for every run, as after an install.
// Prints medians and ranges of the paired ratios beside the targets, and the machine's load.
//
// The programs draw on a real X server: an Xvfb of the bench's own (or --display=:N), with
// Mesa's software rasteriser (LIBGL_ALWAYS_SOFTWARE=1; --gpu leaves the driver to Mesa).
// --platform=offscreen measures the offscreen platform instead, which is not what a player sees.
// Both run with throw-away HOME and XDG folders and a session bus that does not exist, so no
// real account, setting or keychain is touched.
//
//   startup_bench [--rounds=7] [--idle-ms=3000] [--platform=xcb|offscreen] [--display=:N]
//                 [--gpu] [--launcher=<another build's corvane>]
#include "BenchPackage.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A run that does not report within this time is taken as hung.
constexpr int reportTimeoutMilliseconds = 120000;

struct Run {
    double firstFrameSeconds = 0;
    double contentFrameSeconds = 0;
    double idleMebibytes = 0;
    double cpuSeconds = 0;
};

struct Options {
    int rounds = 7;
    int idleMilliseconds = 3000;
    std::string platform = "xcb";
    std::string display;
    bool gpu = false;
    std::string launcher;
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "startup_bench: %s\n", message.c_str());
    std::exit(1);
}

std::optional<std::string> textArgument(int argc, char** argv, const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return std::string(argv[i] + prefix.size());
    return std::nullopt;
}

bool flag(int argc, char** argv, const std::string& name)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] == "--" + name)
            return true;
    return false;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, posix_spawn_file_actions_t* actions)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program.c_str(), actions, nullptr, argv.data(), envp.data());
    if (spawned != 0)
        fail("cannot start " + program + ": " + std::strerror(spawned));
    return child;
}

// An X server of the bench's own; stopped when the bench ends.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int channel[2];
        if (pipe(channel) != 0)
            fail("pipe: " + std::string(std::strerror(errno)));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, channel[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        // -displayfd: the server picks a free display and writes its number when it accepts.
        pid_ = spawn("Xvfb", {"-displayfd", std::to_string(channel[1]), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp", "-noreset"},
            environment, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(channel[1]);
        std::string number;
        char c;
        while (::read(channel[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(channel[0]);
        if (number.empty())
            fail("Xvfb did not start (install it with scripts/install-deps.sh)");
        name_ = ":" + number;
    }
    ~VirtualDisplay()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

// A home folder with its XDG folders, removed with the object.
class Home {
public:
    Home()
    {
        char pattern[] = "/tmp/corvane-startup-bench-XXXXXX";
        if (!mkdtemp(pattern))
            fail("mkdtemp: " + std::string(std::strerror(errno)));
        path_ = pattern;
        for (const char* folder : {"config", "data", "cache", "state", "runtime"})
            fs::create_directories(path_ / folder);
        fs::permissions(path_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~Home()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The caller's environment with the home folders, the session bus and the display replaced.
std::vector<std::string> childEnvironment(const fs::path& home, const Options& options)
{
    std::vector<std::string> result;
    const std::vector<std::string> replaced = {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
        "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=", "QT_QPA_PLATFORM=", "DISPLAY=",
        "WAYLAND_DISPLAY=", "CORVANE_EXIT_AFTER_FIRST_FRAME="};
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        bool keep = true;
        for (const auto& prefix : replaced)
            keep = keep && text.rfind(prefix, 0) != 0;
        if (keep)
            result.push_back(text);
    }
    result.push_back("QT_QPA_PLATFORM=" + options.platform);
    if (!options.display.empty())
        result.push_back("DISPLAY=" + options.display);
    if (!options.gpu && !std::getenv("LIBGL_ALWAYS_SOFTWARE"))
        result.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    result.push_back("HOME=" + home.string());
    result.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    result.push_back("XDG_DATA_HOME=" + (home / "data").string());
    result.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    result.push_back("XDG_STATE_HOME=" + (home / "state").string());
    result.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    result.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string());
    result.push_back("CORVANE_EXIT_AFTER_FIRST_FRAME=" + std::to_string(options.idleMilliseconds));
    return result;
}

double since(std::chrono::steady_clock::time_point start)
{
    return Bench::seconds(std::chrono::steady_clock::now() - start);
}

// Starts `program` with `home`, times its "first-frame" and "content-frame" lines and reads its
// idle size. The program's own messages go to `log`.
Run runOnce(const std::string& program, const fs::path& home, const Options& options, const fs::path& log)
{
    int channel[2];
    if (pipe(channel) != 0)
        fail("pipe: " + std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addclose(&actions, channel[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const auto environment = childEnvironment(home, options);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = spawn(program, {}, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);

    Run run;
    bool framed = false, drawn = false, hung = false;
    long kib = -1;
    std::string pending;
    for (;;) {
        pollfd readable{channel[0], POLLIN, 0};
        const int ready = poll(&readable, 1, reportTimeoutMilliseconds);
        if (ready == 0) {
            hung = true;
            kill(child, SIGKILL);
            break;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[512];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        const double now = since(start);
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line == "first-frame" && !framed) {
                run.firstFrameSeconds = now;
                framed = true;
            } else if (line == "content-frame" && !drawn) {
                run.contentFrameSeconds = now;
                drawn = true;
            } else if (line.rfind("idle-rss-kib ", 0) == 0) {
                kib = std::strtol(line.c_str() + 13, nullptr, 10);
            }
        }
    }
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (hung || !framed || !drawn || kib <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(program + " did not report its frames and idle size (see " + log.string() + ")");
    run.idleMebibytes = double(kib) / 1024.0;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

struct Series {
    std::vector<double> content, first, minimal, contentRatio, firstRatio;
    std::vector<double> size, minimalSize, sizeRatio, cpu, minimalCpu;

    void add(const Run& ours, const Run& reference)
    {
        content.push_back(ours.contentFrameSeconds);
        first.push_back(ours.firstFrameSeconds);
        minimal.push_back(reference.contentFrameSeconds);
        contentRatio.push_back(ours.contentFrameSeconds / reference.contentFrameSeconds);
        firstRatio.push_back(ours.firstFrameSeconds / reference.contentFrameSeconds);
        size.push_back(ours.idleMebibytes);
        minimalSize.push_back(reference.idleMebibytes);
        sizeRatio.push_back(ours.idleMebibytes / reference.idleMebibytes);
        cpu.push_back(ours.cpuSeconds);
        minimalCpu.push_back(reference.cpuSeconds);
    }
};

void printLine(const char* what, const std::vector<double>& values, const char* unit, const char* target = "")
{
    const auto s = Bench::spread(values);
    std::printf("  %-40s median %6.2f%s  range %.2f-%.2f%s%s\n", what, s.median, unit, s.low, s.high, unit, target);
}

void printSeries(const Series& series, bool targets)
{
    printLine("launcher: home page content drawn", series.content, " s");
    printLine("launcher: first frame (empty page area)", series.first, " s");
    printLine("minimal window: first frame", series.minimal, " s");
    printLine("content drawn launcher / minimal", series.contentRatio, " x", targets ? "   (target <= 1.5 x)" : "");
    printLine("first frame launcher / minimal", series.firstRatio, " x");
    printLine("launcher: idle resident size", series.size, " MiB");
    printLine("minimal window: idle resident size", series.minimalSize, " MiB");
    printLine("idle size launcher / minimal", series.sizeRatio, " x", targets ? "   (target <= 1.5 x)" : "");
    printLine("launcher: CPU time until exit", series.cpu, " s");
    printLine("minimal window: CPU time until exit", series.minimalCpu, " s");
}

void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("startup_bench: load %s: %.2f %.2f %.2f on %ld cores\n", when, load[0], load[1], load[2],
            sysconf(_SC_NPROCESSORS_ONLN));
}

// One paired run of both programs, in the order the round asks for.
void pairedRound(int round, const std::string& launcher, const fs::path& launcherHome, const std::string& minimal,
    const fs::path& minimalHome, const Options& options, const fs::path& logs, Series& series)
{
    Run ours, reference;
    if (round % 2 == 0) {
        ours = runOnce(launcher, launcherHome, options, logs / "launcher.log");
        reference = runOnce(minimal, minimalHome, options, logs / "minimal.log");
    } else {
        reference = runOnce(minimal, minimalHome, options, logs / "minimal.log");
        ours = runOnce(launcher, launcherHome, options, logs / "launcher.log");
    }
    series.add(ours, reference);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    options.rounds = static_cast<int>(Bench::argument(argc, argv, "rounds", 7));
    options.idleMilliseconds = static_cast<int>(Bench::argument(argc, argv, "idle-ms", 3000));
    options.platform = textArgument(argc, argv, "platform").value_or("xcb");
    options.display = textArgument(argc, argv, "display").value_or("");
    options.gpu = flag(argc, argv, "gpu");
    options.launcher = textArgument(argc, argv, "launcher").value_or(CORVANE_EXECUTABLE);
    const std::string minimal = MINIMAL_WINDOW_EXECUTABLE;
    if (options.rounds < 1)
        fail("--rounds must be at least 1");

    std::optional<VirtualDisplay> display;
    if (options.platform == "xcb" && options.display.empty()) {
        display.emplace();
        options.display = display->name();
    }

    // The programs' messages, kept for a failed run; removed at the end.
    Home logs;
    std::printf("startup_bench: %s\n", options.launcher.c_str());
    std::printf("startup_bench: %d rounds per series, order alternated; platform %s%s%s, %s; idle size %d ms after "
                "the content frame; logs in %s\n",
        options.rounds, options.platform.c_str(), options.display.empty() ? "" : " on display ",
        options.display.c_str(), options.gpu ? "rendering left to the driver" : "software rendering",
        options.idleMilliseconds, logs.path().c_str());
    printLoad("before");

    Series later;
    {
        Home launcherHome, minimalHome;
        runOnce(options.launcher, launcherHome.path(), options, logs.path() / "launcher.log");
        runOnce(minimal, minimalHome.path(), options, logs.path() / "minimal.log");
        for (int round = 0; round < options.rounds; ++round)
            pairedRound(round, options.launcher, launcherHome.path(), minimal, minimalHome.path(), options,
                logs.path(), later);
    }
    Series first;
    for (int round = 0; round < options.rounds; ++round) {
        Home launcherHome, minimalHome;
        pairedRound(round, options.launcher, launcherHome.path(), minimal, minimalHome.path(), options, logs.path(),
            first);
    }

    std::printf("later starts (caches of an earlier start kept):\n");
    printSeries(later, true);
    std::printf("first start (a new home folder every run, empty caches):\n");
    printSeries(first, false);
    printLoad("after");
    return 0;
}
