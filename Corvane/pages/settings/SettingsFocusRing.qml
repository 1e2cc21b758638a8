import QtQuick
import Corvane

// The outline a control of the settings page draws while it has the keyboard focus.
Rectangle {
    property bool shown: false
    property real cornerRadius: 9

    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: shown
}
