#pragma once
// Everything of the window that leans on Qt Quick's private names or on the behaviour of one Qt
// version (Qt 6.4, the version Debian 12 ships), in one place. Nothing else names a private class
// of Qt Quick or copies one of its values; code that works around a Qt fault says so by pointing
// here.
//
// What a Qt update must re-check:
//
// - The private class names below (QQuickOverlay, QQuickPopup, QQuickPopupItem, QQuickMenuItem,
//   QQuickAbstractButton, QQuickLayout, QQuickFlickable, QQuickText, QQuickTextInput,
//   QQuickTextEdit, QQuickAccessibleAttached) still name those classes, and the popup layer is
//   still a QQuickOverlay child of the window's content item that holds one QQuickPopupItem per
//   open popup, parented (as a QObject) to its Popup. The window tests of keys behind modal
//   popups and of the reader's actions fail when one of them no longer holds.
// - ClosePolicy still has the values of QQuickPopup::ClosePolicyFlag.
// - The workarounds, each still needed (remove it once the Qt in use behaves):
//    - accessible text: the word or sentence at the end offset (or in a text without words,
//      a masked password) never returns and freezes the window (components/AccessibleText.h);
//    - Qt Quick's accessible interface never reports a disabled item, takes a declared role
//      back, and reads texts past their end (shell/ItemAccessibility.h);
//    - the reader's actions: "SetFocus" listed before "Press" on tabs and menu items, "Press"
//      that does not act on a plain button, radio buttons and check boxes toggled by rewriting
//      `checked` alone (shell/ControlActions.h);
//    - a layout keeps a deleted child in its arrangement until its next polish, and a resize
//      before it touches the freed item (shell/LayoutRefresh.h, pages/quiz/KnowledgeView.qml
//      twice);
//    - a combo box has no accessible value, so the choice is said in its description
//      (pages/community/GroupBrowser.qml, pages/quiz/QuizPicker.qml);
//    - a menu button is announced as a plain button (shell/HeaderBar.qml);
//    - the xcb platform names the window's class but not its desktop entry (shell/Shell.cpp).
//    - Qt Gui's pictures: premultiplying at 16 bits squares the alpha, smooth scaling of straight
//      16-bit pixels does the same, and smooth scaling keeps a palette picture as a palette and
//      picks its colours (components/decoding/PictureDecoding.cpp, which Qt Gui alone may reach,
//      so it points here in its comment only).
//    The folder chooser no longer leans on Qt: QtQuick.Dialogs' own panel (which ignored its
//    modality, outlived its item and kept another folder than the one a keyboard or reader
//    chose) is replaced by the desktop portal and the launcher's own FolderPanel.
class QObject;

namespace QtQuickInternals {

// Qt Quick's Popup.closePolicy flags (QQuickPopup::ClosePolicyFlag).
enum ClosePolicy : int {
    closeOnPressOutside = 0x01,
    closeOnPressOutsideParent = 0x02,
    closeOnReleaseOutside = 0x04,
    closeOnReleaseOutsideParent = 0x08,
    closeOnEscape = 0x10,
    closeOnBackButton = 0x20,
};

// The layer above the window's content that holds the open popups.
bool isOverlay(const QObject* object);
// A Popup (a menu, a dialog, a tool tip) and the item it shows itself in.
bool isPopup(const QObject* object);
bool isPopupItem(const QObject* object);
bool isMenuItem(const QObject* object);
// Anything built on AbstractButton: buttons, tabs, check boxes, menu items.
bool isAbstractButton(const QObject* object);
// A RowLayout, ColumnLayout or GridLayout.
bool isLayout(const QObject* object);
bool isFlickable(const QObject* object);
bool isText(const QObject* object);
bool isTextInput(const QObject* object);
bool isTextEdit(const QObject* object);
// The `Accessible` attached object of an item whose QML declared one.
bool isAccessibleAttached(const QObject* object);

} // namespace QtQuickInternals
