import QtQuick
import QtQuick.Layouts
import Corvane

// The sidebar's feedback entry: a plain button with the entries' look, muted, a little smaller
// and never selected. Reached with Tab, pressed with Space or Return.
DrawnButton {
    id: root
    property string title
    property string symbol
    property bool compact: false

    text: title
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    padding: 0
    Layout.fillWidth: true
    implicitHeight: implicitBackgroundHeight
    implicitWidth: implicitBackgroundWidth
    Accessible.name: title

    contentItem: Item {}
    background: SidebarButtonBody {
        title: root.title
        symbol: root.symbol
        compact: root.compact
        feedback: true
        lit: root.hovered || root.pressed
    }
    FocusRing {
        shown: root.visualFocus
        spread: 2
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    PlainToolTip {
        visible: root.hovered && text !== ""
        text: root.title
    }
}
