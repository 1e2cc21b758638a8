#include "ControlActions.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace {

// The layer above the window's content that holds the open popups (Qt Quick's overlay).
QQuickItem* overlayOf(const QQuickWindow* window)
{
    QQuickItem* content = window->contentItem();
    const QList<QQuickItem*> children = content ? content->childItems() : QList<QQuickItem*>();
    const auto found = std::find_if(children.cbegin(), children.cend(),
        [](const QQuickItem* child) { return child->inherits("QQuickOverlay"); });
    return found == children.cend() ? nullptr : *found;
}

bool holds(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

} // namespace

ControlActions::ControlActions(QQuickItem* item, const QAccessibleInterface* face, QAccessibleInterface* inner)
    : item(item)
    , face(face)
    , inner(inner)
{
}

QAccessibleActionInterface* ControlActions::innerActions() const
{
    return item ? inner->actionInterface() : nullptr;
}

bool ControlActions::isButton() const
{
    return item && item->inherits("QQuickAbstractButton");
}

bool ControlActions::reachable() const
{
    QQuickWindow* window = item ? item->window() : nullptr;
    QQuickItem* overlay = window ? overlayOf(window) : nullptr;
    if (!overlay)
        return item != nullptr;
    // The open popups, bottom to top as the overlay stacks them: by z, then in the order they
    // opened. Above the topmost modal one nothing is covered; below it, everything is.
    QList<QQuickItem*> popups;
    for (QQuickItem* child : overlay->childItems())
        if (child->inherits("QQuickPopupItem") && child->isVisible())
            popups.append(child);
    std::stable_sort(popups.begin(), popups.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    const auto modal = std::find_if(popups.crbegin(), popups.crend(), [](const QQuickItem* popup) {
        return popup->parent() && popup->parent()->property("modal").toBool();
    });
    if (modal == popups.crend())
        return true;
    return std::any_of(popups.crbegin(), std::next(modal), [this](const QQuickItem* popup) { return holds(popup, item); });
}

QStringList ControlActions::actionNames() const
{
    QAccessibleActionInterface* actions = innerActions();
    const QStringList offered = actions ? actions->actionNames() : QStringList();
    QStringList names;
    if (isButton()) {
        // The role is asked now, not when the interface was made: Qt Quick sets it once the
        // control is built and again when a reader starts.
        const QAccessible::Role role = face->role();
        if (role == QAccessible::CheckBox || role == QAccessible::RadioButton)
            names.append(toggleAction());
        names.append(pressAction());
    } else {
        for (const QString& name : {pressAction(), toggleAction()})
            if (offered.contains(name))
                names.append(name);
    }
    for (const QString& name : offered)
        if (!names.contains(name))
            names.append(name);
    return names;
}

void ControlActions::doAction(const QString& actionName)
{
    if (!reachable())
        return;
    if (isButton() && (actionName == pressAction() || actionName == toggleAction())) {
        click();
        return;
    }
    QAccessibleActionInterface* actions = innerActions();
    if (actions && actions->actionNames().contains(actionName))
        actions->doAction(actionName);
}

QStringList ControlActions::keyBindingsForAction(const QString& actionName) const
{
    QAccessibleActionInterface* actions = innerActions();
    return actions ? actions->keyBindingsForAction(actionName) : QStringList();
}

void ControlActions::click() const
{
    // A click cannot reach a hidden or disabled button either.
    if (!item || !item->isVisible() || !item->isEnabled())
        return;
    const QPointer<QQuickItem> target = item;
    // The reader acted on the control: it has the focus, as a click leaves it on a control that
    // takes the focus at all (one that only Tab reaches too), so that a sheet or menu it opens
    // gives the focus back to it when it closes.
    if (item->property("focusPolicy").toInt() != Qt::NoFocus)
        item->forceActiveFocus(Qt::MouseFocusReason);
    // Whatever answered the focus may have taken the button away, or hidden or disabled it.
    if (!target || !target->isVisible() || !target->isEnabled())
        return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(target, &press);
    // Whatever answered the press may have taken the button away.
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(target, &release);
}
