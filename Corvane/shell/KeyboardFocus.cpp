#include "KeyboardFocus.h"
#include "QtQuickInternals.h"
#include "OpenPopups.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Room left around the focused control, so its focus ring is in view too.
constexpr qreal revealMargin = 10;
// One press of Up or Down, about two lines of body text.
constexpr qreal arrowStep = 40;
// How many controls the focus remembers having visited.
constexpr qsizetype historyLength = 16;

bool isScrollingArea(const QQuickItem* item)
{
    return QtQuickInternals::isFlickable(item) && item->property("interactive").toBool();
}

QQuickItem* contentOf(const QQuickItem* area)
{
    return area->property("contentItem").value<QQuickItem*>();
}

// The range contentY may take; empty when the area has nothing to scroll.
struct Range {
    qreal lowest = 0;
    qreal highest = 0;
    bool scrolls() const { return highest > lowest; }
};

Range rangeOf(const QQuickItem* area)
{
    const qreal origin = area->property("originY").toReal();
    const qreal content = area->property("contentHeight").toReal();
    return {origin, origin + std::max<qreal>(0, content - area->height())};
}

void scrollTo(QQuickItem* area, qreal y)
{
    const Range range = rangeOf(area);
    y = std::clamp(y, range.lowest, range.highest);
    if (area->property("contentY").toReal() != y)
        area->setProperty("contentY", y);
}

bool isTextInput(const QQuickItem* item)
{
    return item && (QtQuickInternals::isTextInput(item) || QtQuickInternals::isTextEdit(item))
        && !item->property("readOnly").toBool();
}

bool isStop(const QQuickItem* item)
{
    return item && (item->activeFocusOnTab() || isTextInput(item));
}

// Drawn: visible, not faded out, and in a window.
bool isShown(const QQuickItem* item)
{
    if (!item || !item->window() || !item->isVisible())
        return false;
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at->opacity() <= 0)
            return false;
    return true;
}

QQuickItem* popupOf(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (QtQuickInternals::isPopupItem(at))
            return at;
    return nullptr;
}

// A menu's popup moves through its entries with the arrows itself.
bool isMenu(const QQuickItem* popup)
{
    std::function<bool(const QQuickItem*)> holdsEntry = [&](const QQuickItem* item) {
        if (QtQuickInternals::isMenuItem(item))
            return true;
        const QList<QQuickItem*> children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(), holdsEntry);
    };
    return holdsEntry(popup);
}

// Closes every other open menu of `window` but one that `opener` (what opened `menu`) lies in.
void closeMenusBeside(const QQuickWindow* window, const QQuickItem* menu, const QQuickItem* opener)
{
    const auto holdsOpener = [opener](const QQuickItem* popup) {
        for (const QQuickItem* at = opener; at; at = at->parentItem())
            if (at == popup)
                return true;
        return false;
    };
    for (QQuickItem* other : OpenPopups::stacked(window))
        if (other != menu && isMenu(other) && !holdsOpener(other) && other->parent())
            QMetaObject::invokeMethod(other->parent(), "close");
}

QQuickItem* innermostArea(QQuickItem* item)
{
    for (QQuickItem* at = item ? item->parentItem() : nullptr; at; at = at->parentItem())
        if (isScrollingArea(at))
            return at;
    return nullptr;
}

QPointF centreIn(const QQuickItem* item, const QQuickItem* space)
{
    const QPointF centre(item->width() / 2, item->height() / 2);
    return space ? item->mapToItem(space, centre) : item->mapToScene(centre);
}

// The scrolling area under `root` with the most to scroll.
QQuickItem* largestArea(QQuickItem* root)
{
    QQuickItem* best = nullptr;
    qreal most = 0;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible())
            return;
        if (isScrollingArea(item)) {
            const Range range = rangeOf(item);
            if (range.highest - range.lowest > most) {
                most = range.highest - range.lowest;
                best = item;
            }
        }
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(root);
    return best;
}

bool isScrollKey(const QKeyEvent* key)
{
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// The item that stands for a shortcut's owner in `window`: the owner itself, the popup it belongs
// to, or the window's content for one that belongs to the window alone; none in another window.
QQuickItem* placeOf(QObject* owner, QQuickWindow* window)
{
    for (QObject* at = owner; at; at = at->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(at))
            return item->window() == window || !item->window() ? item : nullptr;
        // A popup's own item, whether or not it is shown.
        if (QtQuickInternals::isPopup(at)) {
            const QList<QQuickItem*> items = at->findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly);
            const auto popupItem = std::find_if(items.cbegin(), items.cend(),
                [](const QQuickItem* child) { return QtQuickInternals::isPopupItem(child); });
            return popupItem == items.cend() ? nullptr : *popupItem;
        }
        if (at == window)
            return window->contentItem();
        if (at->isWindowType())
            return nullptr;
    }
    return nullptr;
}

// A control that took the focus for no reason a focus ring shows for (Qt gives the focus back
// to a control enabled again, with its own reason) shows it as focus from Tab does.
void showAsKeyboardFocus(QQuickItem* control)
{
    if (control->metaObject()->indexOfProperty("focusReason") < 0)
        return;
    if (control->property("focusReason").toInt() == Qt::OtherFocusReason)
        control->setProperty("focusReason", int(Qt::TabFocusReason));
}

} // namespace

KeyboardFocus::KeyboardFocus(QObject* parent)
    : QObject(parent)
    , shortcutGate(this)
{
}

void KeyboardFocus::setWindow(QQuickWindow* window)
{
    if (watched == window)
        return;
    if (watched) {
        watched->removeEventFilter(this);
        disconnect(watched, nullptr, this, nullptr);
        QCoreApplication::instance()->removeEventFilter(&shortcutGate);
    }
    watched = window;
    history.clear();
    if (watched) {
        watched->installEventFilter(this);
        // Shortcuts are sent to their owners (actions, items), not to the window.
        QCoreApplication::instance()->installEventFilter(&shortcutGate);
        connect(watched, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::focusMoved);
    }
    emit windowChanged();
}

void KeyboardFocus::setQuitAction(QObject* action)
{
    if (quit == action)
        return;
    quit = action;
    emit quitActionChanged();
}

void KeyboardFocus::setPageArea(QQuickItem* area)
{
    if (page == area)
        return;
    page = area;
    emit pageAreaChanged();
}

void KeyboardFocus::reveal(QQuickItem* item)
{
    if (!item)
        return;
    for (QQuickItem* area = innermostArea(item); area; area = innermostArea(area)) {
        const QQuickItem* content = contentOf(area);
        if (!content || !rangeOf(area).scrolls())
            continue;
        const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const qreal top = box.top() - revealMargin;
        const qreal bottom = box.bottom() + revealMargin;
        const qreal view = area->height();
        const qreal now = area->property("contentY").toReal();
        // A control taller than the view shows its top.
        if (top < now)
            scrollTo(area, top);
        else if (bottom > now + view)
            scrollTo(area, std::min(top, bottom - view));
    }
}

void KeyboardFocus::pageReplaced(QQuickItem* entry)
{
    if (!watched || !page || !entry || history.isEmpty() || !parked(watched->activeFocusItem()))
        return;
    const Stop& newest = history.front();
    const bool onOldPage = !newest.inPopup && !isShown(newest.item)
        && std::any_of(newest.ancestors.cbegin(), newest.ancestors.cend(),
                       [this](const QPointer<QQuickItem>& at) { return at.data() == page.data(); });
    if (onOldPage && isShown(entry))
        give(entry);
}

void KeyboardFocus::focusMoved()
{
    if (!watched)
        return;
    QQuickItem* focus = watched->activeFocusItem();
    if (!giving && followPopups(focus))
        return;
    if (isStop(focus) && focus->isVisible()) {
        if (!giving && focus != substitute.data())
            stopAwaiting();
        record(focus);
        watchAreas(focus);
        // After a key press the player looks for the focus wherever it went.
        if (!giving && keyboardLast && QGuiApplication::mouseButtons() == Qt::NoButton)
            showAsKeyboardFocus(focus);
        // A click already shows where it landed; only keyboard moves scroll.
        if (QGuiApplication::mouseButtons() == Qt::NoButton) {
            reveal(focus);
            // Once the layouts have settled around the new focus.
            QTimer::singleShot(0, this, [target = QPointer(focus)] {
                if (target && target->hasActiveFocus())
                    reveal(target);
            });
        }
        return;
    }
    if (parked(focus))
        QTimer::singleShot(0, this, &KeyboardFocus::recover);
}

// Keeps `opened` in step with the popups the focus has been in. Returns true when a popup has
// closed and the focus went back to the control that opened it.
bool KeyboardFocus::followPopups(QQuickItem* focus)
{
    QList<Opened> closed; // newest first
    while (!opened.isEmpty() && (!opened.back().popup || !opened.back().popup->isVisible()))
        closed.append(opened.takeLast());
    QQuickItem* popup = popupOf(focus);
    if (popup && popup->isVisible()) {
        const bool known = std::any_of(opened.cbegin(), opened.cend(), [popup](const Opened& entry) {
            return entry.popup.data() == popup;
        });
        if (!known) {
            Opened entry{popup, {openerOf(popup)}};
            for (const Opened& replaced : std::as_const(closed))
                entry.openers.append(replaced.openers);
            // One pop-up menu at a time, however this one opened: also by a key pressed where the
            // reader moved the focus, which no click went through to close the menu open before.
            if (isMenu(popup))
                closeMenusBeside(watched, popup, entry.openers.value(0));
            opened.append(std::move(entry));
            // Closing may end after the focus has left it (a menu that fades out).
            connect(popup, &QQuickItem::visibleChanged, this, &KeyboardFocus::popupShownOrHidden, Qt::UniqueConnection);
            // The popup item's owner (the Popup) tells when closing starts.
            QObject* owner = popup->parent();
            if (owner && owner->metaObject()->indexOfSignal("aboutToHide()") >= 0)
                connect(owner, SIGNAL(aboutToHide()), this, SLOT(popupClosing()), Qt::UniqueConnection);
            if (owner && isMenu(popup)) {
                connect(owner, SIGNAL(opened()), this, SLOT(menuOpened()), Qt::UniqueConnection);
                // Already open when the focus came in: once this focus change has ended.
                if (owner->property("opened").toBool())
                    QTimer::singleShot(0, this, [this, menu = QPointer(owner)] {
                        if (menu && menu->property("opened").toBool())
                            focusFirstEntry(menu);
                    });
            }
        }
        return false;
    }
    for (const Opened& entry : std::as_const(closed))
        forgetStopsIn(entry.popup);
    // A click put it there (or the reader's action, which clicks): a click on another menu's
    // button closes the open menu on its way, and the focus stays with the button clicked.
    if (isStop(focus) && focus->property("focusReason").toInt() == Qt::MouseFocusReason)
        return false;
    for (const Opened& entry : std::as_const(closed)) {
        for (const QPointer<QQuickItem>& opener : entry.openers) {
            if (!opener || !isShown(opener))
                continue;
            if (opener.data() == focus)
                return false;
            if (!opener->isEnabled()) {
                awaitEnabled(opener);
                substitute = focus;
                return false;
            }
            give(opener);
            return true;
        }
    }
    return false;
}

// A popup that starts to close gives the focus back to its opener at once. Left to itself, the
// window would first hand the focus to the control its content had last (one that stood in
// while the opener was disabled), and a reader would announce that control on the way.
void KeyboardFocus::popupClosing()
{
    const QObject* owner = sender();
    const auto entry = std::find_if(opened.cbegin(), opened.cend(), [owner](const Opened& at) {
        return at.popup && at.popup->parent() == owner;
    });
    if (!watched || entry == opened.cend())
        return;
    // Its controls are out of reach from now on. Left in the history, a menu's entry would make
    // its list and popup item look like the place a lost focus fell to, and the next opening
    // would send the focus from them back behind the menu.
    forgetStopsIn(entry->popup);
    // A control outside the popup that took the focus meanwhile keeps it.
    QQuickItem* focus = watched->activeFocusItem();
    if (isStop(focus) && popupOf(focus) != entry->popup.data())
        return;
    for (const QPointer<QQuickItem>& opener : entry->openers) {
        if (opener && isShown(opener) && opener->isEnabled()) {
            give(opener);
            return;
        }
    }
}

// A menu opens with the focus on its first entry that can be chosen, however it was opened: on
// the menu itself, the focus is on no entry, and a reader announces nothing to choose.
void KeyboardFocus::menuOpened()
{
    focusFirstEntry(sender());
}

void KeyboardFocus::focusFirstEntry(QObject* menu)
{
    QQuickItem* focus = watched ? watched->activeFocusItem() : nullptr;
    if (!menu || !focus || QtQuickInternals::isMenuItem(focus))
        return;
    const int count = menu->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
        if (!entry || !QtQuickInternals::isMenuItem(entry) || !entry->isEnabled() || !entry->isVisible())
            continue;
        menu->setProperty("currentIndex", index);
        if (!entry->hasActiveFocus())
            give(entry);
        return;
    }
}

void KeyboardFocus::forgetStopsIn(const QQuickItem* popup)
{
    history.removeIf([popup](const Stop& stop) { return stop.inPopup && (!stop.popup || stop.popup.data() == popup); });
}

void KeyboardFocus::popupShownOrHidden()
{
    QTimer::singleShot(0, this, [this] {
        if (watched)
            followPopups(watched->activeFocusItem());
    });
}

// What opened `popup`: a control disabled meanwhile (the button that started what opened it),
// else the newest control outside it and outside any closed popup.
QQuickItem* KeyboardFocus::openerOf(QQuickItem* popup) const
{
    const auto outside = [popup](const QQuickItem* item) {
        for (const QQuickItem* at = item; at; at = at->parentItem())
            if (at == popup)
                return false;
        return true;
    };
    if (awaited && isShown(awaited) && outside(awaited))
        return awaited;
    for (const Stop& stop : history)
        if (stop.item && outside(stop.item) && (!stop.inPopup || (stop.popup && stop.popup->isVisible())))
            return stop.item;
    return nullptr;
}

// The focus fell back to a scope because the control that had it went away (or to the window
// when a popup closed), rather than moving on purpose (into a menu, onto a list).
bool KeyboardFocus::parked(QQuickItem* focus) const
{
    if (!focus)
        return true;
    // A popup that closes may hand the focus back to a control hidden meanwhile.
    if (isStop(focus))
        return !focus->isVisible();
    if (focus == watched->contentItem() || focus == watched->property("contentItem").value<QQuickItem*>())
        return true;
    // Only where a control within reach was: a popup shown again is no fallback for one that
    // was in it before.
    return std::any_of(history.cbegin(), history.cend(), [focus](const Stop& stop) {
        if (stop.inPopup && (!stop.popup || !stop.popup->isVisible()))
            return false;
        return std::any_of(stop.ancestors.cbegin(), stop.ancestors.cend(),
                           [focus](const QPointer<QQuickItem>& at) { return at.data() == focus; });
    });
}

void KeyboardFocus::record(QQuickItem* focus)
{
    Stop stop;
    stop.item = focus;
    stop.popup = popupOf(focus);
    stop.inPopup = stop.popup != nullptr;
    stop.area = innermostArea(focus);
    stop.centre = centreIn(focus, stop.area ? contentOf(stop.area) : nullptr);
    for (QQuickItem* at = focus->parentItem(); at; at = at->parentItem())
        stop.ancestors.append(at);
    history.removeIf([focus](const Stop& old) {
        return old.item.data() == focus || !old.item || (old.inPopup && (!old.popup || !old.popup->isVisible()));
    });
    history.prepend(std::move(stop));
    if (history.size() > historyLength)
        history.resize(historyLength);
}

void KeyboardFocus::recover()
{
    if (!watched || !parked(watched->activeFocusItem()))
        return;
    // Controls of a popup that has closed are out of reach: back to what had the focus before.
    while (!history.isEmpty()) {
        const Stop& newest = history.front();
        if (newest.inPopup && (!newest.popup || !newest.popup->isVisible()))
            history.removeFirst();
        else
            break;
    }
    if (history.isEmpty())
        return;
    const Stop last = history.front();
    if (last.item && isShown(last.item)) {
        if (last.item->isEnabled()) {
            give(last.item);
            return;
        }
        awaitEnabled(last.item);
    }

    // The shown control nearest to where the lost one was: in its scrolling area while that is
    // still shown, else anywhere in its popup or the window.
    const auto nearest = [&](QQuickItem* root, const QQuickItem* space, QPointF from) -> QQuickItem* {
        QQuickItem* best = nullptr;
        qreal bestDistance = std::numeric_limits<qreal>::max();
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (!item->isVisible())
                return;
            if (item != last.item.data() && isStop(item) && item->isEnabled() && isShown(item)) {
                const QPointF offset = centreIn(item, space) - from;
                const qreal distance = offset.x() * offset.x() + offset.y() * offset.y();
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = item;
                }
            }
            for (QQuickItem* child : item->childItems())
                visit(child);
        };
        visit(root);
        return best;
    };
    QQuickItem* found = nullptr;
    if (last.area && isShown(last.area))
        found = nearest(contentOf(last.area), contentOf(last.area), last.centre);
    if (!found) {
        QQuickItem* root = last.popup ? last.popup.data() : watched->contentItem();
        const QPointF from = last.area && contentOf(last.area)
            ? contentOf(last.area)->mapToScene(last.centre)
            : last.centre;
        found = nearest(root, nullptr, from);
    }
    if (!found)
        return;
    if (awaited)
        substitute = found;
    give(found);
}

void KeyboardFocus::give(QQuickItem* item)
{
    giving = true;
    // After a key press the new place shows its focus ring, as if Tab had taken the focus there.
    item->forceActiveFocus(keyboardLast ? Qt::TabFocusReason : Qt::OtherFocusReason);
    giving = false;
}

void KeyboardFocus::awaitEnabled(QQuickItem* item)
{
    stopAwaiting();
    awaited = item;
    substitute = nullptr;
    awaitedConnections.append(connect(item, &QQuickItem::enabledChanged, this, [this] {
        if (!awaited || !awaited->isEnabled())
            return;
        QQuickItem* target = awaited;
        stopAwaiting();
        QQuickItem* focus = watched ? watched->activeFocusItem() : nullptr;
        if (isShown(target) && (focus == substitute.data() || parked(focus)))
            give(target);
    }));
    // A neighbour in the same row that comes back first (a pager's other button once the last
    // page has loaded) is nearer than whatever held the focus meanwhile.
    QQuickItem* row = item->parentItem();
    for (QQuickItem* sibling : row ? row->childItems() : QList<QQuickItem*>()) {
        if (sibling == item || !isStop(sibling))
            continue;
        awaitedConnections.append(connect(sibling, &QQuickItem::enabledChanged, this, [this, neighbour = QPointer(sibling)] {
            if (!awaited || !neighbour || !neighbour->isEnabled() || !isShown(neighbour))
                return;
            QQuickItem* focus = watched ? watched->activeFocusItem() : nullptr;
            if (focus == substitute.data() || parked(focus)) {
                substitute = neighbour;
                give(neighbour);
            }
        }));
    }
}

void KeyboardFocus::stopAwaiting()
{
    awaited = nullptr;
    for (const QMetaObject::Connection& connection : std::as_const(awaitedConnections))
        disconnect(connection);
    awaitedConnections.clear();
}

// When an area that holds the focus shrinks (a message takes room), the focus stays in view.
void KeyboardFocus::watchAreas(QQuickItem* focus)
{
    for (const QMetaObject::Connection& connection : std::as_const(areaConnections))
        disconnect(connection);
    areaConnections.clear();
    for (QQuickItem* area = innermostArea(focus); area; area = innermostArea(area))
        areaConnections.append(connect(area, &QQuickItem::heightChanged, this, [this, target = QPointer(focus)] {
            QTimer::singleShot(0, this, [target] {
                if (target && target->hasActiveFocus())
                    reveal(target);
            });
        }));
}

// Whether a shortcut of `owner` would act behind an open modal popup: it lives neither in the
// topmost one nor above it. Quitting is the application's, not the window's: its own rules decide.
bool KeyboardFocus::coveredShortcut(QObject* owner) const
{
    if (!watched || !OpenPopups::topmostModal(watched))
        return false;
    if (quit && (owner == quit.data() || owner->property("action").value<QObject*>() == quit.data()))
        return false;
    QQuickItem* place = placeOf(owner, watched);
    return place && OpenPopups::covered(watched, place);
}

void KeyboardFocus::requestMenuBar()
{
    // The bar is behind a modal popup: no click reaches it.
    if (OpenPopups::topmostModal(watched))
        return;
    // As a click on the bar, it first closes another open menu.
    OpenPopups::closeForClickOn(watched, nullptr);
    emit menuBarRequested();
}

bool KeyboardFocus::ShortcutGate::eventFilter(QObject* object, QEvent* event)
{
    return event->type() == QEvent::Shortcut && keeper->coveredShortcut(object);
}

bool KeyboardFocus::eventFilter(QObject* object, QEvent* event)
{
    // A modal popup takes every key that reaches it, so no key behind it acts: a scroll key that
    // no control inside took gets that far, and is the popup's list's to scroll.
    if (redelivering && object == keyPopup.data() && event->type() == QEvent::KeyPress) {
        keyReachedPopup = true;
        return true;
    }
    if (object != watched || redelivering)
        return false;
    // Alt+Tab to another window, or Alt with a click, is no request for the menu bar.
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::MouseButtonPress)
        altAlone = false;
    if (event->type() == QEvent::MouseButtonPress)
        keyboardLast = false;
    else if (event->type() == QEvent::KeyPress)
        keyboardLast = true;
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt && altAlone && !key->isAutoRepeat()) {
            altAlone = false;
            requestMenuBar();
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat())
        altAlone = key->key() == Qt::Key_Alt && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
        requestMenuBar();
        return true;
    }
    QQuickItem* focus = watched->activeFocusItem();
    if (!isScrollKey(key) || isTextInput(focus))
        return false;
    // The focused control and its parents have the key first (lists, pickers, menus).
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                   key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    keyPopup = popupOf(focus);
    if (keyPopup && isMenu(keyPopup))
        keyPopup = nullptr;
    keyReachedPopup = false;
    if (keyPopup)
        keyPopup->installEventFilter(this);
    redelivering = true;
    QCoreApplication::sendEvent(watched, &copy);
    redelivering = false;
    if (keyPopup)
        keyPopup->removeEventFilter(this);
    if (!copy.isAccepted() || keyReachedPopup)
        scrollByKey(watched->activeFocusItem(), key->key());
    return true;
}

bool KeyboardFocus::scrollByKey(QQuickItem* focus, int key)
{
    QQuickItem* area = innermostArea(focus);
    while (area && !rangeOf(area).scrolls())
        area = innermostArea(area);
    if (!area) {
        // Outside any area: a sheet's list, or else the page.
        QQuickItem* popup = popupOf(focus);
        area = popup ? largestArea(popup) : page.data();
    }
    if (!area || !rangeOf(area).scrolls())
        return false;
    const Range range = rangeOf(area);
    const qreal now = area->property("contentY").toReal();
    const qreal pageStep = std::max<qreal>(arrowStep, area->height() - 2 * arrowStep);
    switch (key) {
    case Qt::Key_Up: scrollTo(area, now - arrowStep); break;
    case Qt::Key_Down: scrollTo(area, now + arrowStep); break;
    case Qt::Key_PageUp: scrollTo(area, now - pageStep); break;
    case Qt::Key_PageDown: scrollTo(area, now + pageStep); break;
    // A lazy list only estimates the height of the rows it has not built: it finds its own ends.
    case Qt::Key_Home:
        if (!QMetaObject::invokeMethod(area, "positionViewAtBeginning"))
            scrollTo(area, range.lowest);
        break;
    case Qt::Key_End:
        if (!QMetaObject::invokeMethod(area, "positionViewAtEnd"))
            scrollTo(area, range.highest);
        break;
    default: return false;
    }
    return true;
}
