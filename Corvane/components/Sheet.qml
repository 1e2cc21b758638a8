import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Corvane.Components

// A modal sheet over the window, sized by its content. The content is built each time the
// sheet opens and destroyed when it closes. A sheet view may declare `signal dismiss()` to
// close itself and `property bool dismissible` to refuse Escape while it is busy. It names
// itself as a dialog (`Accessible.name`, `Accessible.description`): the sheet is that one
// dialog to assistive technology. When it opens, the view's first control has the focus
// (unless the view chose one); when it closes, the focus goes back to the control that opened
// it (KeyboardFocus).
Popup {
    id: root
    property bool shown: false
    property Component sheet
    // Or the sheet's file, compiled only when the sheet first opens.
    property url source
    signal dismissed()

    parent: T.Overlay.overlay
    // Centred when it opens; after that its top edge stays put while its content grows or
    // shrinks (a message appearing), unless the window is too short for it.
    property real topEdge: -1
    readonly property real centredTop: parent ? Math.round((parent.height - height) / 2) : 0
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: topEdge < 0 ? centredTop : Math.max(0, Math.min(topEdge, (parent ? parent.height : 0) - height))
    onOpened: {
        topEdge = centredTop;
        focusFirstControl();
    }
    onAboutToShow: topEdge = -1
    Connections {
        target: root.parent
        // A resized window centres the sheet again.
        function onHeightChanged() { if (root.opened) root.topEdge = root.centredTop }
    }
    modal: true
    focus: true
    padding: 0
    // The loaded sheet, typed loosely: sheets declare their own properties and signals.
    readonly property var sheetItem: loader.item
    closePolicy: (sheetItem && sheetItem.dismissible === false) ? Popup.NoAutoClose : Popup.CloseOnEscape
    background: null

    T.Overlay.modal: Rectangle { color: Theme.faded(Theme.background, 0.6) }

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) dismissed()

    // The popup's own item is the dialog; the view's node is left out, so its controls and
    // texts sit right in it.
    DialogName {
        target: root.contentItem.parent
        name: root.sheetItem ? root.sheetItem.Accessible.name : ""
        description: root.sheetItem ? root.sheetItem.Accessible.description : ""
    }
    onSheetItemChanged: if (sheetItem) sheetItem.Accessible.ignored = true

    // What the view focused itself keeps the focus. The popup and the loader are only the scopes
    // around the view: the loader keeps the focus it had when the sheet last closed, so on every
    // later opening the focus would stay on it, on no control.
    function focusFirstControl() {
        const popupItem = root.contentItem.parent;
        const focused = popupItem.Window.activeFocusItem;
        if (loader.item && holds(loader.item, focused))
            return;
        const first = popupItem.nextItemInFocusChain(true);
        if (first && holds(popupItem, first))
            first.forceActiveFocus(Qt.TabFocusReason);
    }
    function holds(ancestor, item) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true;
        }
        return false;
    }

    Loader {
        id: loader
        active: root.opened || root.visible
        sourceComponent: root.sheet
        source: root.source
        // The content is built as the sheet starts to open, before the sheet takes the focus:
        // its first control is where the focus goes then, so neither the sheet's own panel nor
        // the loader has it (and is announced) on the way.
        onLoaded: if (root.visible) root.focusFirstControl()
    }
    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onDismiss() { root.close() }
    }
}
