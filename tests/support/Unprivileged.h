#pragma once
// Runs part of a test as a user whom permission bits stop. The suite runs as root in CI, where
// a folder of mode 555 stops nothing, so a test of access rights runs its body in a child
// process that first becomes the user "nobody" (and stays itself when it is not root).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

inline constexpr uid_t unprivilegedID = 65534; // "nobody" and its group "nogroup"

// Runs `body` in a child process as the unprivileged user (as itself when it is not root),
// handing nothing over: what the test left as root's stays root's, as another user's would.
// The child prints the failures of assertions in `body` as they happen; the result says
// whether it ended without one (an exception counts as one).
inline testing::AssertionResult runUnprivilegedAsItIs(const std::function<void()>& body)
{
    const bool root = ::geteuid() == 0;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return testing::AssertionFailure() << "fork: " << std::strerror(errno);
    if (child == 0) {
        if (root
            && (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedID) != 0 || ::setuid(unprivilegedID) != 0
                || ::geteuid() == 0)) {
            std::fprintf(stderr, "cannot become an unprivileged user: %s\n", std::strerror(errno));
            std::fflush(nullptr);
            ::_exit(3);
        }
        int code = 0;
        try {
            body();
            code = testing::Test::HasFailure() ? 1 : 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "unprivileged part threw: %s\n", error.what());
            code = 2;
        } catch (...) {
            code = 2;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return testing::AssertionFailure() << "waitpid: " << std::strerror(errno);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return testing::AssertionSuccess();
    if (WIFSIGNALED(status))
        return testing::AssertionFailure() << "the unprivileged part died of signal " << WTERMSIG(status);
    return testing::AssertionFailure() << "the unprivileged part failed (exit " << WEXITSTATUS(status) << ")";
}

// Runs `body` in a child process without privileges: as root, `folder` and everything in it
// are first given to the unprivileged user, which the child becomes before `body` runs. The
// child prints the failures of assertions in `body` as they happen; the result says whether
// it ended without one (an exception counts as one).
inline testing::AssertionResult runUnprivileged(const std::filesystem::path& folder, const std::function<void()>& body)
{
    if (::geteuid() == 0) {
        if (::lchown(folder.c_str(), unprivilegedID, unprivilegedID) != 0)
            return testing::AssertionFailure() << "cannot hand " << folder << " over: " << std::strerror(errno);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (::lchown(entry.path().c_str(), unprivilegedID, unprivilegedID) != 0)
                return testing::AssertionFailure() << "cannot hand " << entry.path() << " over";
        }
    }
    return runUnprivilegedAsItIs(body);
}

// How a child process that ran part of a test ended: `body` returned, the process was killed
// (SIGKILL), or `body` threw or the process ended otherwise.
enum class ChildEnding { finished, killed, failed };

// Runs `body` in a child process of the same user and waits for it. The child ends without
// running anything of the parent's that is left to destroy, as a killed process would.
inline ChildEnding runInChild(const std::function<void()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return ChildEnding::failed;
    if (child == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return ChildEnding::failed;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return ChildEnding::killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnding::finished : ChildEnding::failed;
}

} // namespace TestSupport
