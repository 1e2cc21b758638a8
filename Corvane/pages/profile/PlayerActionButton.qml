import QtQuick
import Corvane

// The page's secondary buttons: the quiet style, pressed with Space or Return, with a visible
// focus ring and its text as its accessible name.
QuietButton {
    id: control
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: 9
        color: "transparent"
        border.color: Theme.accent
        border.width: 1.5
        visible: control.visualFocus
    }
}
