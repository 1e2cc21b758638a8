#pragma once
// Switches accessibility on in the test process and records every event that the application
// announces, as a screen reader would receive it. Without a screen reader on the bus Qt sends
// nothing (QAccessible::isActive() is false), so a test that only queries interfaces never sees
// what is announced.
#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

namespace TestSupport {

class AccessibilityEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        // Every text the event carries, and what the interface of its object said then.
        QStringList texts;
    };

    AccessibilityEvents()
    {
        recorded().clear();
        previous = QAccessible::installUpdateHandler(&record);
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
    }
    ~AccessibilityEvents()
    {
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(false);
        QAccessible::installUpdateHandler(previous);
        recorded().clear();
    }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    static bool active() { return QAccessible::isActive(); }
    void clear() { recorded().clear(); }
    // The events about `object`, in the order they were sent.
    std::vector<Event> about(const QObject* object) const
    {
        std::vector<Event> found;
        for (const Event& event : recorded())
            if (event.object == object)
                found.push_back(event);
        return found;
    }

    // The events of `type`, in the order they were sent.
    std::vector<Event> ofType(QAccessible::Event type) const
    {
        std::vector<Event> found;
        for (const Event& event : recorded())
            if (event.type == type)
                found.push_back(event);
        return found;
    }

private:
    static std::vector<Event>& recorded()
    {
        static std::vector<Event> events;
        return events;
    }

    static void record(QAccessibleEvent* event)
    {
        Event copy{event->type(), event->object(), {}};
        switch (event->type()) {
        case QAccessible::TextInserted:
            copy.texts << static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
            break;
        case QAccessible::TextRemoved:
            copy.texts << static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
            break;
        case QAccessible::TextUpdated:
            copy.texts << static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted()
                       << static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved();
            break;
        case QAccessible::ValueChanged:
            copy.texts << static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
            break;
        default:
            break;
        }
        if (QAccessibleInterface* face = event->accessibleInterface()) {
            copy.texts << face->text(QAccessible::Name) << face->text(QAccessible::Value)
                       << face->text(QAccessible::Description);
            if (QAccessibleTextInterface* text = face->textInterface())
                copy.texts << text->text(0, text->characterCount());
        }
        recorded().push_back(copy);
    }

    QAccessible::UpdateHandler previous = nullptr;
};

} // namespace TestSupport
