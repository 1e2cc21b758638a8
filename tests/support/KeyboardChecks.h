#pragma once
// Keyboard and accessibility checks for window tests: where Tab goes, what the focused control
// is called, and whether every interactive item tells assistive technology what it is.
#include "QmlWarnings.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace TestSupport {

// The root of everything drawn in the window, popups included (they live in the overlay).
inline QQuickItem* windowRoot(QQuickWindow* window)
{
    QQuickItem* root = window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return root;
}

inline bool isWithin(const QQuickItem* item, const QQuickItem* ancestor)
{
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

// The name of a focus stop: the nearest named item, with the field it belongs to for the inner
// parts of a password field ("registrationPasswordField/passwordInput").
inline QString stopName(QQuickItem* item)
{
    while (item && item->objectName().isEmpty())
        item = item->parentItem();
    if (!item)
        return QStringLiteral("<unnamed>");
    QString name = item->objectName();
    if (name == u"passwordInput" || name == u"passwordEyeButton") {
        QQuickItem* owner = item->parentItem();
        while (owner && owner->objectName().isEmpty())
            owner = owner->parentItem();
        if (owner)
            name = owner->objectName() + u'/' + name;
    }
    return name;
}

// Presses Tab until the focus comes back to where it was first seen (or `limit` presses), and
// returns the stops in order. Items for which `skip` is true (a page's own controls) are left out
// of the list but still walked through.
inline QStringList tabWalk(QQuickWindow* window, int limit = 60,
                           const std::function<bool(QQuickItem*)>& skip = {},
                           const std::function<void(QQuickItem*)>& visit = {})
{
    QStringList stops;
    QQuickItem* first = nullptr;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* focused = window->activeFocusItem();
        if (!focused)
            break;
        if (focused == first)
            break;
        if (skip && skip(focused))
            continue;
        if (!first)
            first = focused;
        stops.append(stopName(focused));
        if (visit)
            visit(focused);
    }
    return stops;
}

// The scrolling areas (Flickables that scroll by hand) that hold `item`, innermost first.
inline QList<QQuickItem*> scrollingAreas(QQuickItem* item)
{
    QList<QQuickItem*> areas;
    for (QQuickItem* at = item ? item->parentItem() : nullptr; at; at = at->parentItem())
        if (at->inherits("QQuickFlickable") && at->property("interactive").toBool())
            areas.append(at);
    return areas;
}

// Seen: inside the view of every scrolling area that holds it (a control taller than a view
// shows at least its top).
inline bool inViewOfScrollingAreas(QQuickItem* item)
{
    for (QQuickItem* area : scrollingAreas(item)) {
        const QRectF box = item->mapRectToItem(area, QRectF(0, 0, item->width(), item->height()));
        if (box.top() < -0.5 || (box.bottom() > area->height() + 0.5 && box.height() <= area->height()))
            return false;
    }
    return true;
}

// The innermost area that holds `item` and has something to scroll, else `fallback`.
inline QQuickItem* scrollingAreaOf(QQuickItem* item, QQuickItem* fallback)
{
    for (QQuickItem* area : scrollingAreas(item))
        if (area->property("contentHeight").toReal() > area->height())
            return area;
    return fallback;
}

// The keyboard focus is on a control the player sees (not lost to a scope or the window).
inline bool focusOnShownControl(QQuickWindow* window)
{
    QQuickItem* focused = window->activeFocusItem();
    return focused && shown(focused) && focused->isEnabled()
        && (focused->activeFocusOnTab() || focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit"));
}

// Buttons (everything built on AbstractButton) and text inputs, visible and enabled.
inline bool isInteractive(QQuickItem* item)
{
    if (!item->isVisible() || !item->isEnabled())
        return false;
    if (item->inherits("QQuickTextInput"))
        return !item->property("readOnly").toBool();
    return item->inherits("QQuickAbstractButton");
}

// Interactive items under `root` (but not under `except`) whose accessible role, name or press
// action is missing, as "name: reason".
inline QStringList accessibilityGaps(QQuickItem* root, const QQuickItem* except = nullptr)
{
    QStringList gaps;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible() || item == except)
            return;
        if (isInteractive(item)) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
            const QString name = stopName(item);
            if (!face)
                gaps.append(name + QStringLiteral(": no accessible interface"));
            else {
                if (face->role() == QAccessible::NoRole || face->role() == QAccessible::Client)
                    gaps.append(name + QStringLiteral(": no role"));
                if (face->text(QAccessible::Name).trimmed().isEmpty())
                    gaps.append(name + QStringLiteral(": no name (role %1, description '%2')")
                                           .arg(int(face->role())).arg(face->text(QAccessible::Description)));
                // A button does what a click does when assistive technology presses it.
                if (face->role() == QAccessible::Button
                    && !(face->actionInterface()
                         && face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction())))
                    gaps.append(name + QStringLiteral(": no press action"));
            }
        }
        // Something clickable that is not a button can neither take the focus nor be pressed
        // by assistive technology.
        for (QObject* child : item->children())
            if (child->inherits("QQuickTapHandler") && !item->inherits("QQuickAbstractButton"))
                gaps.append(stopName(item) + QStringLiteral(": clicked through a tap handler, not a button"));
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(root);
    return gaps;
}

// Every shown control under `under` that `isControl` picks is reached with Tab and has an
// accessible name.
inline void expectReachableAndNamed(QQuickItem* under, const std::function<bool(QQuickItem*)>& isControl)
{
    QList<QQuickItem*> controls;
    collect(under, isControl, controls);
    ASSERT_FALSE(controls.isEmpty());
    for (QQuickItem* control : controls) {
        if (!shown(control))
            continue;
        EXPECT_TRUE(control->activeFocusOnTab()) << control->objectName().toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << control->objectName().toStdString();
    }
}

// The same cycle, starting at `name` (the chain is a ring; where the walk began is chance).
inline QStringList startingAt(QStringList stops, const QString& name)
{
    const auto at = stops.indexOf(name);
    if (at > 0)
        stops = stops.mid(at) + stops.mid(0, at);
    return stops;
}

// The focus ring of a control, if it draws one.
inline QQuickItem* focusRing(QQuickItem* control)
{
    for (QQuickItem* child : control->childItems())
        if (child->objectName() == u"focusRing")
            return child;
    return nullptr;
}

} // namespace TestSupport
