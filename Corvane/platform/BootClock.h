#pragma once
#include <chrono>

#include <QCoroTask>

namespace Corvane {

// Waits `duration` on the monotonic clock that keeps counting while the computer sleeps
// (CLOCK_BOOTTIME), so a check that is due after a suspend runs at once on wake-up. Resumes on
// the calling (main) thread through its event loop; no nested loop is spun. Falls back to an
// ordinary Qt timer where the kernel offers no such timer.
QCoro::Task<> sleepOnBootClock(std::chrono::milliseconds duration);

} // namespace Corvane
