#pragma once
#include <QList>

class QQuickItem;
class QQuickWindow;

// The popups open in a window (sheets, dialogs, menus, tool tips), as Qt Quick's overlay stacks
// them, and what a click can reach under them. The reader's actions and the window's keys ask
// here, so that neither reaches what a click cannot.
namespace OpenPopups {

// The popup items shown in the window's overlay, bottom to top: by z, then in the order the
// overlay took them.
QList<QQuickItem*> stacked(const QQuickWindow* window);

// The popup item of the topmost open modal popup; none while no modal popup is open.
QQuickItem* topmostModal(const QQuickWindow* window);

// Whether an open modal popup of `window` stands above `item`, so that no click reaches it: one
// is open, and `item` is neither in the topmost one nor in a popup above it.
bool covered(const QQuickWindow* window, const QQuickItem* item);

// Closes what a click on `target` closes before it reaches it: from the top down, each open
// popup that does not hold `target` and closes on a press or release outside itself (or outside
// its parent, when `target` is not in that), until the popup that holds `target` or a modal one.
// Without a target the click lands outside every popup.
void closeForClickOn(QQuickWindow* window, const QQuickItem* target);

} // namespace OpenPopups
