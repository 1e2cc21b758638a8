/*
 * Reads the popups that are open in a Qt Quick window from the overlay child of its content item,
 * keeping visible popup items sorted by z. Nothing is cached: each query rebuilds that stack
 * through stacked(). Modal search and click handling walk the stack from the top down. A popup's
 * settings are read as properties of its owning QObject.
 */
#include "OpenPopups.h"
#include "QtQuickInternals.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace {

using namespace QtQuickInternals;

// The layer above the window's content that holds the open popups (Qt Quick's overlay).
QQuickItem* overlayOf(const QQuickWindow* window)
{
    QQuickItem* content = window ? window->contentItem() : nullptr;
    // A null window or content item yields an empty list, so the result is nullptr.
    const QList<QQuickItem*> children = content ? content->childItems() : QList<QQuickItem*>();
    const auto found = std::find_if(children.cbegin(), children.cend(),
        [](const QQuickItem* child) { return QtQuickInternals::isOverlay(child); });
    return found == children.cend() ? nullptr : *found;
}

bool holds(const QQuickItem* ancestor, const QQuickItem* item)
{
    // The walk starts at the item itself, so an item holds itself; a null item is held by nothing.
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

// The Popup that owns a popup item.
QObject* ownerOf(const QQuickItem* popupItem)
{
    // The QObject parent, not parentItem, which for a stacked item is the overlay.
    return popupItem->parent();
}

bool isModal(const QQuickItem* popupItem)
{
    const QObject* owner = ownerOf(popupItem);
    return owner && owner->property("modal").toBool();
}

} // namespace

namespace OpenPopups {

QList<QQuickItem*> stacked(const QQuickWindow* window)
{
    QList<QQuickItem*> popups;
    QQuickItem* overlay = overlayOf(window);
    if (!overlay)
        return popups;
    for (QQuickItem* child : overlay->childItems())
        if (QtQuickInternals::isPopupItem(child) && child->isVisible())
            popups.append(child);
    // A stable sort keeps the overlay's order among equal z. For example, items with z 1, 0, 1
    // become 0, then the two 1s in their original order.
    std::stable_sort(popups.begin(), popups.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    return popups;
}

QQuickItem* topmostModal(const QQuickWindow* window)
{
    const QList<QQuickItem*> popups = stacked(window);
    const auto modal = std::find_if(popups.crbegin(), popups.crend(), isModal);
    return modal == popups.crend() ? nullptr : *modal;
}

bool covered(const QQuickWindow* window, const QQuickItem* item)
{
    const QList<QQuickItem*> popups = stacked(window);
    // Above the topmost modal popup nothing is covered; below it, everything is.
    const auto modal = std::find_if(popups.crbegin(), popups.crend(), isModal);
    if (modal == popups.crend())
        return false;
    // The range runs from the top down to the topmost modal, inclusive. For a stack A, M (modal),
    // B from bottom to top, an item in B or M is not covered and an item in A is.
    return std::none_of(popups.crbegin(), std::next(modal), [item](const QQuickItem* popup) { return holds(popup, item); });
}

void closeForClickOn(QQuickWindow* window, const QQuickItem* target)
{
    // QPointer entries turn null when a popup is deleted while an earlier one closes, and the loop
    // then skips them.
    QList<QPointer<QQuickItem>> popups;
    for (QQuickItem* popup : stacked(window))
        popups.append(popup);
    // Whatever a closing popup does may take another away.
    for (auto at = popups.crbegin(); at != popups.crend(); ++at) {
        QQuickItem* popup = *at;
        if (!popup)
            continue;
        if (target && holds(popup, target))
            return;
        QObject* owner = ownerOf(popup);
        if (!owner)
            continue;
        // closePolicy is read as integer flags and tested against the QtQuickInternals constants.
        const int policy = owner->property("closePolicy").toInt();
        const auto* parent = owner->property("parent").value<QQuickItem*>();
        // With no target, or a popup with no parent, the click counts as outside the parent.
        const bool outsideParent = !target || !parent || !holds(parent, target);
        if ((policy & (closeOnPressOutside | closeOnReleaseOutside))
            || ((policy & (closeOnPressOutsideParent | closeOnReleaseOutsideParent)) && outsideParent))
            QMetaObject::invokeMethod(owner, "close");
        // A modal popup takes the click whether or not it closes.
        if (isModal(popup))
            return;
    }
}

} // namespace OpenPopups
