#pragma once
// Waiting for a condition that another thread brings about, with a bound generous enough for a
// loaded machine, instead of sleeping a fixed time.
#include <chrono>
#include <functional>
#include <thread>

namespace TestSupport {

// The suite's one bound on waiting for something a test expects (a reply, a sign-in, a page, a
// focus change, a frame) before it calls it lost, in milliseconds. Long enough for a machine
// busy with other builds and tests; a condition that holds ends the wait at once, so it costs
// time only when the test fails. No test program's time limit is below it. Waits that show
// that something does NOT happen are another thing and keep their own, short spans.
inline constexpr int generousWait = 60000;

// Whether `condition` held within `bound`; polled every few milliseconds.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::milliseconds(generousWait))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace TestSupport
