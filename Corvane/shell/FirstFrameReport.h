#pragma once
// For bench/startup_bench only: with CORVANE_EXIT_AFTER_FIRST_FRAME=<ms> in the environment, the
// process writes "first-frame" to its standard output as soon as the window's first frame is
// swapped and "content-frame" as soon as the first frame that shows the window's content is
// swapped, stays idle for <ms> milliseconds after that, writes "idle-rss-kib <size>" and exits.
// Without the variable nothing is looked up or connected. Header-only, so the bench's minimal
// window reports the same way.
//
// The content: when the window holds an item named `contentItemName` with a Bool property
// `readyProperty`, the content is drawn in the first frame synchronised after that property
// turned true (the launcher's home page is built after the window's first frame); otherwise the
// first frame shows the content.
#include <QCoreApplication>
#include <QFile>
#include <QQuickItem>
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

inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

inline void reportStartupIfAsked(QQuickWindow* window, const QString& contentItemName = {},
    const char* readyProperty = nullptr)
{
    const QByteArray value = qgetenv("CORVANE_EXIT_AFTER_FIRST_FRAME");
    if (value.isEmpty() || !window)
        return;
    const int idleMilliseconds = value.toInt();

    struct State {
        std::atomic_bool contentSynced{false};
        std::atomic_flag firstReported;
        std::atomic_flag contentReported;
    };
    auto state = std::make_shared<State>();
    QQuickItem* content = contentItemName.isEmpty() ? nullptr : findItem(window->contentItem(), contentItemName);
    const QByteArray property = readyProperty ? QByteArray(readyProperty) : QByteArray();

    // Direct: a threaded render loop synchronises and swaps on its own thread, and the moment
    // counts, not the main thread's next turn. The main thread waits while the scene is
    // synchronised, so the item may be read then.
    QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [state, content, property] {
        if (!content || property.isEmpty() || content->property(property.constData()).toBool())
            state->contentSynced = true;
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [state, idleMilliseconds] {
        if (!state->firstReported.test_and_set()) {
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
        }
        if (!state->contentSynced || state->contentReported.test_and_set())
            return;
        std::fputs("content-frame\n", stdout);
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
