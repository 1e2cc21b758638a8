#include "LayoutRefresh.h"
#include "QtQuickInternals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Innermost first: an outer layout sizing an inner one makes the inner one arrange at once, so
// the inner one must already hold only its current children.
void polishLayouts(QQuickItem* item)
{
    for (QQuickItem* child : item->childItems())
        polishLayouts(child);
    if (QtQuickInternals::isLayout(item))
        item->ensurePolished();
}

} // namespace

void LayoutRefresh::install()
{
    static LayoutRefresh* const watcher = [] {
        auto* created = new LayoutRefresh(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(created);
        return created;
    }();
    Q_UNUSED(watcher);
}

bool LayoutRefresh::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::Resize)
        if (auto* window = qobject_cast<QQuickWindow*>(object))
            polishLayouts(window->contentItem());
    return false;
}
