import QtQuick
import QtQuick.Templates as T
import Corvane

// A tax figure as a button onto the tax leaderboard: the tile is the label, the title and the
// value are the tooltip.
T.AbstractButton {
    id: control
    property string title
    property string value
    property string caption
    property string help

    focusPolicy: Qt.StrongFocus
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    opacity: pressed ? 0.8 : 1
    Accessible.role: Accessible.Button
    Accessible.name: help
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: DashboardMetric {
        title: control.title
        value: control.value
        unit: control.caption
        icon: "doc.text"
        color: Theme.success
    }
    FocusRing {
        shown: control.visualFocus
        radius: 11
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    PlainToolTip {
        visible: hover.hovered && text !== ""
        text: control.help
    }
}
