#include "ControlActions.h"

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
    return item && item->inherits("QQuickAbstractButton");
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
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(target, &press);
    // Whatever answered the press may have taken the button away.
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(target, &release);
}
