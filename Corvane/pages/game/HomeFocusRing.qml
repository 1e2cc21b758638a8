import QtQuick
import Corvane

// The keyboard focus outline of a home-page control; declared as the control's child.
Rectangle {
    property real inset: -3
    property real cornerRadius: 9

    anchors.fill: parent
    anchors.margins: inset
    visible: parent && parent.activeFocus === true
    radius: cornerRadius
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    z: 10
}
