// Cold start of the launcher against the smallest Qt Quick window that shows one line in the
// same CJK font: each program is started in a fresh process, alternately (the order rotates
// every round), until its first frame is swapped; then it stays idle a while, reports its
// resident size and exits. Prints medians and ranges of the paired ratios, with the targets.
//
// Both run with a throw-away HOME and XDG folders and a session bus that does not exist, so
// no real account, setting or keychain is touched. The platform is QT_QPA_PLATFORM when set
// (e.g. xcb under xvfb-run), else offscreen (software rendering).
//
//   startup_bench [--rounds=9] [--idle-ms=3000] [--launcher=<another build's corvane>]
#include "BenchPackage.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
    double firstFrameSeconds = 0;
    double idleMebibytes = 0;
};

// The environment of both programs: the caller's, with the home folders and the session bus
// replaced.
std::vector<std::string> childEnvironment(const fs::path& home, int idleMilliseconds)
{
    std::vector<std::string> result;
    const std::vector<std::string> replaced = {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
        "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=", "QT_QPA_PLATFORM=",
        "CORVANE_EXIT_AFTER_FIRST_FRAME="};
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        bool keep = true;
        for (const auto& prefix : replaced)
            keep = keep && text.rfind(prefix, 0) != 0;
        if (keep)
            result.push_back(text);
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    result.push_back(std::string("QT_QPA_PLATFORM=") + (platform && *platform ? platform : "offscreen"));
    result.push_back("HOME=" + home.string());
    result.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    result.push_back("XDG_DATA_HOME=" + (home / "data").string());
    result.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    result.push_back("XDG_STATE_HOME=" + (home / "state").string());
    result.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    result.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string());
    result.push_back("CORVANE_EXIT_AFTER_FIRST_FRAME=" + std::to_string(idleMilliseconds));
    return result;
}

// Starts `program`, times it to its "first-frame" line and reads its idle size. The program's
// own messages go to `log`.
Run runOnce(const std::string& program, const std::vector<std::string>& environment, const fs::path& log)
{
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addclose(&actions, channel[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
        std::exit(1);
    }

    Run run;
    bool framed = false;
    long kib = -1;
    FILE* output = fdopen(channel[0], "r");
    char line[256];
    while (std::fgets(line, sizeof line, output)) {
        if (!framed && std::strcmp(line, "first-frame\n") == 0) {
            run.firstFrameSeconds = Bench::seconds(std::chrono::steady_clock::now() - start);
            framed = true;
        } else if (std::strncmp(line, "idle-rss-kib ", 13) == 0) {
            kib = std::strtol(line + 13, nullptr, 10);
        }
    }
    std::fclose(output);
    int status = 0;
    waitpid(child, &status, 0);
    if (!framed || kib <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not report its first frame and idle size (see %s)\n", program.c_str(),
            log.c_str());
        std::exit(1);
    }
    run.idleMebibytes = double(kib) / 1024.0;
    return run;
}

std::string textArgument(int argc, char** argv, const std::string& name, const std::string& fallback)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return argv[i] + prefix.size();
    return fallback;
}

void printLine(const char* what, const std::vector<double>& values, const char* unit, const char* target)
{
    const auto s = Bench::spread(values);
    std::printf("  %-36s median %6.2f%s  range %.2f-%.2f%s%s\n", what, s.median, unit, s.low, s.high, unit, target);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = static_cast<int>(Bench::argument(argc, argv, "rounds", 9));
    const int idleMilliseconds = static_cast<int>(Bench::argument(argc, argv, "idle-ms", 3000));

    char pattern[] = "/tmp/corvane-startup-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path home(pattern);
    for (const char* folder : {"config", "data", "cache", "state", "runtime"})
        fs::create_directories(home / folder);
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const auto environment = childEnvironment(home, idleMilliseconds);
    const std::string launcher = textArgument(argc, argv, "launcher", CORVANE_EXECUTABLE);
    const std::string minimal = MINIMAL_WINDOW_EXECUTABLE;

    std::printf("startup_bench: %s\n", launcher.c_str());
    std::printf("startup_bench: %d rounds, order alternated, after one unmeasured start of each; platform %s; "
                "idle size %d ms after the first frame\n",
        rounds, std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", idleMilliseconds);
    runOnce(launcher, environment, home / "launcher.log");
    runOnce(minimal, environment, home / "minimal.log");

    std::vector<double> launcherFrames, minimalFrames, frameRatios, launcherSizes, minimalSizes, sizeRatios;
    for (int round = 0; round < rounds; ++round) {
        Run ours, reference;
        if (round % 2 == 0) {
            ours = runOnce(launcher, environment, home / "launcher.log");
            reference = runOnce(minimal, environment, home / "minimal.log");
        } else {
            reference = runOnce(minimal, environment, home / "minimal.log");
            ours = runOnce(launcher, environment, home / "launcher.log");
        }
        launcherFrames.push_back(ours.firstFrameSeconds);
        minimalFrames.push_back(reference.firstFrameSeconds);
        frameRatios.push_back(ours.firstFrameSeconds / reference.firstFrameSeconds);
        launcherSizes.push_back(ours.idleMebibytes);
        minimalSizes.push_back(reference.idleMebibytes);
        sizeRatios.push_back(ours.idleMebibytes / reference.idleMebibytes);
    }

    printLine("launcher first frame", launcherFrames, " s", "");
    printLine("minimal window first frame", minimalFrames, " s", "");
    printLine("first frame launcher / minimal", frameRatios, " x", "   (target <= 1.3 x)");
    printLine("launcher idle resident size", launcherSizes, " MiB", "");
    printLine("minimal window idle resident size", minimalSizes, " MiB", "");
    printLine("idle size launcher / minimal", sizeRatios, " x", "   (target <= 1.3 x)");
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
