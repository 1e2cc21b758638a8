import QtQuick
import Corvane.Components

// A button without chrome: an optional symbol and a text in one colour (the plain style).
// Reached with Tab, pressed with Space or Return; a click leaves the focus where it was.
DrawnButton {
    id: root
    property string symbol: ""
    // Where the symbol stands: before the text, or after it.
    property bool symbolTrailing: false
    property color color: Theme.textSecondary
    property real pixelSize: 12
    // Shown on hover; empty for none.
    property string toolTip: ""

    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    padding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: Math.max(implicitContentHeight, 20)
    opacity: !enabled ? 0.5 : (pressed ? 0.7 : 1)

    contentItem: ButtonLabel {
        symbol: root.symbol
        symbolTrailing: root.symbolTrailing
        text: root.text
        font.pixelSize: root.pixelSize
        color: root.color
        spacing: 5
    }
    FocusRing {
        shown: root.visualFocus
        radius: 5
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    PlainToolTip {
        visible: root.hovered && text !== ""
        delay: 600
        text: root.toolTip
    }
}
