import QtQuick
import Corvane

// A secondary button of the careers page and its exam sheet: Return and Enter press it as
// Space does, and a ring shows where the keyboard focus is.
QuietButton {
    id: control
    Accessible.name: text

    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: 9
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        visible: control.visualFocus
    }
}
