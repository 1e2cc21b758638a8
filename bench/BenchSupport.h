#pragma once
// What every benchmark program needs: its "--name=value" arguments, its peak memory, timed
// runs of programs in processes of their own, and a server in a process of its own.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Bench {

inline std::uint64_t argument(int argc, char** argv, const char* name, std::uint64_t fallback)
{
    std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return std::strtoull(argv[i] + prefix.size(), nullptr, 10);
    return fallback;
}

// The text of "--name=value", or `fallback` when the argument is not given.
inline std::string textArgument(int argc, char** argv, const char* name, std::string fallback = {})
{
    std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return argv[i] + prefix.size();
    return fallback;
}

// The byte counts of "--name=N[,N...]", each N given in MiB; empty when the argument is absent.
inline std::vector<std::int64_t> mebibyteList(int argc, char** argv, const char* name)
{
    std::vector<std::int64_t> counts;
    const std::string list = textArgument(argc, argv, name);
    for (const char* at = list.c_str();;) {
        char* end = nullptr;
        const long long mebibytes = std::strtoll(at, &end, 10);
        if (end == at)
            break;
        counts.push_back(std::int64_t(mebibytes) << 20);
        if (*end != ',')
            break;
        at = end + 1;
    }
    return counts;
}

// Peak resident size of this process, in kilobytes.
inline long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Everything until the end of `fd`, which is then closed.
inline std::string readToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    return text;
}

// One run of a program in a fresh process, timed from the spawn to its exit, so that starting
// the process, loading its libraries and connecting count as they do for a user.
struct TimedRun {
    double seconds = 0;
    double cpu = 0;    // the child's user and system seconds
    long peakKB = 0;   // the child's peak resident memory
    std::string output; // what it wrote to its standard output
};

// Runs `args` (args[0] is looked up on PATH unless it names a path). Throws when the program
// cannot start or does not exit with 0.
inline TimedRun runTimed(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    TimedRun run;
    run.output = readToEnd(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakKB = usage.ru_maxrss;
    return run;
}

// A server in a child process, forked before the calling process starts any thread, so that
// neither side's figures carry the other's work. `serve` runs in the child: it sets the server
// up and calls `announce` with its address and its certificate file; `announce` returns once the
// parent has gone or dropped this object, and the child ends when `serve` returns.
class ServerProcess {
public:
    using Announce = std::function<void(const std::string& address, const std::string& caFile)>;

    explicit ServerProcess(const std::function<void(const Announce&)>& serve)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(done_) != 0)
            throw std::runtime_error("cannot make pipes");
        child_ = ::fork();
        if (child_ < 0)
            throw std::runtime_error("cannot start the server");
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(done_[1]);
            serve([&](const std::string& address, const std::string& caFile) {
                const std::string line = address + "\n" + caFile + "\n";
                if (::write(ready[1], line.data(), line.size()) != ssize_t(line.size()))
                    ::_exit(1);
                ::close(ready[1]);
                char byte;
                while (::read(done_[0], &byte, 1) > 0) {
                }
            });
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done_[0]);
        const std::string announced = readToEnd(ready[0]);
        const auto lineEnd = announced.find('\n');
        if (lineEnd == std::string::npos)
            throw std::runtime_error("the server did not start");
        address_ = announced.substr(0, lineEnd);
        caFile_ = announced.substr(lineEnd + 1, announced.find('\n', lineEnd + 1) - lineEnd - 1);
    }

    ~ServerProcess()
    {
        ::close(done_[1]);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& address() const { return address_; }
    const std::filesystem::path& caFile() const { return caFile_; }

private:
    int done_[2] = {-1, -1};
    pid_t child_ = -1;
    std::string address_;
    std::filesystem::path caFile_;
};

} // namespace Bench
