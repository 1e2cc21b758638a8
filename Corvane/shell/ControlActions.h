#pragma once
#include <QAccessibleActionInterface>
#include <QPointer>

class QQuickItem;

// What assistive technology can do to a control. Qt's interface of a Qt Quick item (a fault
// listed in QtQuickInternals.h) lists "SetFocus" before "Press" on tabs and menu items,
// answers "Press" on a plain button without acting, and toggles a radio button or check box by rewriting its `checked` alone, so that the
// reader hears a choice the screen never shows. Here the action that activates a control comes
// first (Toggle for a radio button or check box, else Press), and on a button (anything built
// on AbstractButton) it does what a click does: a popup the click lands outside of (a menu open
// elsewhere) closes first, then the button's own click path runs, so it takes the focus as a
// click does, also where only Tab gives it (so a sheet or menu it opens gives the focus back to
// it when it closes), checks as a click checks, emits `clicked` and triggers its action. The
// other actions Qt Quick offers follow, done as Qt Quick does them. No action reaches a control
// behind an open modal popup (a sheet or dialog): no click reaches it either (OpenPopups).
class ControlActions final : public QAccessibleActionInterface {
public:
    // `face` is the interface that offers these actions (its role decides the first), `inner`
    // Qt Quick's interface of `item`; both outlive this.
    ControlActions(QQuickItem* item, const QAccessibleInterface* face, QAccessibleInterface* inner);

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QAccessibleActionInterface* innerActions() const;
    bool isButton() const;
    // Whether a click could reach the item: no open modal popup stands above it.
    bool reachable() const;
    // Runs the click path of the button: the popups a press on it closes, the focus as a press of
    // the mouse gives it, then a Space key press and release on it, which Qt Quick's button turns
    // into exactly what a mouse click does.
    void click() const;

    QPointer<QQuickItem> item;
    const QAccessibleInterface* face;
    QAccessibleInterface* inner;
};
