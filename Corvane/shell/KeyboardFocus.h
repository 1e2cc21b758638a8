#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;

// The keyboard's place in one window, kept for every scrolling area and every control at once:
// - the focused control scrolls into view in each scrolling area (Flickable) that holds it;
// - page keys (PageUp/PageDown, Home/End, Up/Down) that no control takes scroll the area that
//   holds the focus, or `pageArea` when the focus is outside any (in a popup: its largest list,
//   lazy lists included), but never while a text input has the focus;
// - when the focused control is disabled, hidden or destroyed (a list rebuilt, a sheet closed, a
//   button that hides itself), the focus goes to a shown control nearby instead of nowhere, so
//   the next Tab does not start again at the top of the window; a control that was disabled
//   only for a while gets the focus back when it is enabled again; a control lost with the
//   page it was on hands the focus to that page's replacement's entry (pageReplaced);
// - a popup (sheet, dialog, menu) that closes gives the focus back to the control that opened
//   it, also when that control was disabled while the popup opened (a button that starts a
//   request), rather than to whatever held the focus meanwhile, and straight away: no other
//   control has the focus (and is announced) on the way; only a control a click took the focus
//   to as the popup closed keeps it;
// - a menu opens with the focus on its first entry that can be chosen, and closes any other open
//   menu, however it was opened (also by a key on a control the reader moved the focus to);
// - F10, or Alt pressed and released alone, asks for the menu bar (menuBarRequested), after
//   closing what a click on the bar would close (another menu): one pop-up menu at a time;
// - while a modal popup is open, no key acts behind it, as no click reaches there: the window's
//   shortcuts (of its menu bar, or any other outside the popup) and F10 or Alt do nothing, bar
//   `quitAction`, the application's own quit, which its quit rules govern over any popup.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QQuickItem* pageArea READ pageArea WRITE setPageArea NOTIFY pageAreaChanged)
    Q_PROPERTY(QObject* quitAction READ quitAction WRITE setQuitAction NOTIFY quitActionChanged)

public:
    explicit KeyboardFocus(QObject* parent = nullptr);

    QQuickWindow* window() const { return watched; }
    void setWindow(QQuickWindow* window);
    QQuickItem* pageArea() const { return page; }
    void setPageArea(QQuickItem* area);
    QObject* quitAction() const { return quit; }
    void setQuitAction(QObject* action);

    // Scrolls every scrolling area that holds `item` so that the item (with a small margin) is in
    // its view, innermost area first.
    static void reveal(QQuickItem* item);

    // The page area shows another page. A focus lost with the old page goes to `entry` (the new
    // page's own entry outside the page area): a control of the new page near where the lost
    // one was would scroll the new page away from its top to show it.
    Q_INVOKABLE void pageReplaced(QQuickItem* entry);

signals:
    void windowChanged();
    void pageAreaChanged();
    void quitActionChanged();
    void menuBarRequested();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void popupClosing();
    void menuOpened();

private:
    // Where a control was when it had the focus: enough to find a neighbour once it is gone.
    struct Stop {
        QPointer<QQuickItem> item;
        QPointer<QQuickItem> popup; // the popup it lived in; none for the window's own content
        bool inPopup = false;
        QPointer<QQuickItem> area; // its innermost scrolling area
        QPointF centre; // in the area's content (or in the scene without an area)
        QList<QPointer<QQuickItem>> ancestors;
    };

    // A popup that took the focus, and where the focus goes back when it closes: the control
    // that opened it, then those of popups it replaced (a menu opened from another menu).
    struct Opened {
        QPointer<QQuickItem> popup;
        QList<QPointer<QQuickItem>> openers;
    };

    // Sees the shortcuts the whole application sends, and stops those of the keeper's window that
    // would act behind a modal popup.
    class ShortcutGate final : public QObject {
    public:
        explicit ShortcutGate(KeyboardFocus* keeper) : keeper(keeper) {}
        bool eventFilter(QObject* object, QEvent* event) override;

    private:
        KeyboardFocus* keeper;
    };

    void focusMoved();
    bool followPopups(QQuickItem* focus);
    void popupShownOrHidden();
    QQuickItem* openerOf(QQuickItem* popup) const;
    void focusFirstEntry(QObject* menu);
    void forgetStopsIn(const QQuickItem* popup);
    void recover();
    bool parked(QQuickItem* focus) const;
    void record(QQuickItem* focus);
    void give(QQuickItem* item);
    void awaitEnabled(QQuickItem* item);
    void stopAwaiting();
    void watchAreas(QQuickItem* focus);
    bool scrollByKey(QQuickItem* focus, int key);
    bool coveredShortcut(QObject* owner) const;
    void requestMenuBar();

    QPointer<QQuickWindow> watched;
    QPointer<QQuickItem> page;
    QPointer<QObject> quit;
    ShortcutGate shortcutGate;
    QList<Stop> history; // newest first
    QList<Opened> opened; // oldest first
    QPointer<QQuickItem> awaited; // disabled for a while: gets the focus back when enabled
    QPointer<QQuickItem> substitute; // where the focus waits meanwhile
    QList<QMetaObject::Connection> areaConnections;
    QList<QMetaObject::Connection> awaitedConnections;
    bool giving = false;
    bool redelivering = false;
    QPointer<QQuickItem> keyPopup; // the popup a redelivered key is sent in
    bool keyReachedPopup = false; // no control inside the popup took it
    bool keyboardLast = false; // the last press came from the keyboard, not the mouse
    bool altAlone = false; // Alt is down and nothing else was pressed since
};
