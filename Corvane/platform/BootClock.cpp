/*
 * Waits on a kernel timer armed against CLOCK_BOOTTIME and resumes the coroutine when its
 * descriptor becomes readable, watched by a QSocketNotifier on the event loop. The notifier's
 * activated signal is relayed through Expiry so QCoro can await it. When the timer cannot be
 * created or armed, the wait falls back to QCoro::sleepFor for the same duration.
 */
#include "BootClock.h"

#include <memory>

#include <QSocketNotifier>
#include <QCoroSignal>
#include <QCoroTimer>

#include <sys/timerfd.h>
#include <unistd.h>

namespace Corvane {

namespace {

// Relays the notifier's private signal as a public one: awaiting a private signal makes QCoro
// bind a reference to a null QPrivateSignal.
class Expiry : public QObject {
    Q_OBJECT
signals:
    void fired();
};

struct TimerDescriptor {
    int fd = -1;
    ~TimerDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QCoro::Task<> sleepOnBootClock(std::chrono::milliseconds duration)
{
    // A negative wait becomes zero, which the zero check below turns into a one-nanosecond arm.
    if (duration.count() < 0)
        duration = std::chrono::milliseconds(0);
    // Declared before the notifier, so the notifier is destroyed before the descriptor closes.
    TimerDescriptor timer;
    timer.fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer.fd < 0) {
        co_await QCoro::sleepFor(duration);
        co_return;
    }
    itimerspec spec{};
    // 1500 ms splits into tv_sec 1 and tv_nsec 500000000, keeping tv_nsec below one second.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
    spec.it_value.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds).count());
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1; // zero would disarm the timer
    if (::timerfd_settime(timer.fd, 0, &spec, nullptr) != 0) {
        co_await QCoro::sleepFor(duration);
        co_return;
    }
    auto notifier = std::make_unique<QSocketNotifier>(timer.fd, QSocketNotifier::Read);
    auto expiry = std::make_unique<Expiry>();
    QObject::connect(notifier.get(), &QSocketNotifier::activated, expiry.get(), &Expiry::fired);
    auto fired = qCoro(expiry.get(), &Expiry::fired);
    co_await std::move(fired);
    notifier->setEnabled(false);
    std::uint64_t expirations = 0;
    [[maybe_unused]] auto ignored = ::read(timer.fd, &expirations, sizeof expirations);
}

} // namespace Corvane

#include "BootClock.moc"
