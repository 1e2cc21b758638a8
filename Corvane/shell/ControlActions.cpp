#include "ControlActions.h"
#include "QtQuickInternals.h"
#include "OpenPopups.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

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
    return item && QtQuickInternals::isAbstractButton(item);
}

bool ControlActions::reachable() const
{
    return item && !OpenPopups::covered(item->window(), item);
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
    // A click closes the popups it lands outside of (a menu open elsewhere) on its way: one
    // pop-up menu at a time.
    OpenPopups::closeForClickOn(item->window(), item);
    if (!target || !target->isVisible() || !target->isEnabled())
        return;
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
