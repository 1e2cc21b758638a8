import QtQuick
import Corvane.Components

// Shows that a control holds the keyboard focus: an accent outline just outside it. Declare it
// as a child of the control: `FocusRing { shown: control.visualFocus }`.
Rectangle {
    objectName: "focusRing"
    property bool shown: false
    property real spread: 3

    anchors.fill: parent
    anchors.margins: -spread
    radius: 8 + spread
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: shown
    z: 10
}
