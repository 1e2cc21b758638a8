#pragma once
// Waiting for a condition that another thread brings about, with a bound generous enough for a
// loaded machine, instead of sleeping a fixed time.
#include <chrono>
#include <functional>
#include <thread>

namespace TestSupport {

// How long a test waits for something that takes one round of work (a sign-in, a reply) before
// it calls it lost: long enough for a machine busy with other builds and tests.
inline constexpr std::chrono::milliseconds patience = std::chrono::seconds(60);
inline constexpr int patienceMs = static_cast<int>(patience.count());

// Whether `condition` held within `bound`; polled every few milliseconds.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = patience)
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
