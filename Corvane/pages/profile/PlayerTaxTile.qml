import QtQuick
import Corvane.Pages

// A tax figure as a button onto the tax leaderboard: the tile is the label, the title and the
// value are the tooltip.
DrawnButton {
    id: control
    property string title
    property string value
    property string caption
    property string help

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    opacity: pressed ? 0.8 : 1
    Accessible.name: help

    contentItem: DashboardMetric {
        title: control.title
        value: control.value
        unit: control.caption
        icon: "doc.text"
        color: Theme.success
        buttonLabel: true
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
