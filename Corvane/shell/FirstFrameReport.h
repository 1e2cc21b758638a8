#pragma once
// For bench/startup_bench only: with CORVANE_EXIT_AFTER_FIRST_FRAME=<ms> in the environment, the
// process writes "first-frame" to its standard output as soon as the window's first frame is
// swapped, stays idle for <ms> milliseconds, writes "idle-rss-kib <size>" and exits. Without the
// variable nothing is connected. Header-only, so the bench's minimal window reports the same way.
#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

namespace FirstFrameReport {

// Resident size of this process in KiB, from /proc/self/status.
inline long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline void exitAfterFirstFrameIfAsked(QQuickWindow* window)
{
    const QByteArray value = qgetenv("CORVANE_EXIT_AFTER_FIRST_FRAME");
    if (value.isEmpty() || !window)
        return;
    const int idleMilliseconds = value.toInt();
    auto reported = std::make_shared<std::atomic_flag>();
    // Direct: a threaded render loop swaps on its own thread, and the moment counts, not the
    // main thread's next turn.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [reported, idleMilliseconds] {
        if (reported->test_and_set())
            return;
        std::fputs("first-frame\n", stdout);
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, [idleMilliseconds] {
            QTimer::singleShot(idleMilliseconds, qApp, [] {
                std::printf("idle-rss-kib %ld\n", residentKilobytes());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
}

} // namespace FirstFrameReport
