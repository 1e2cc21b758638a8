import QtQuick
import QtQuick.Templates as T
import Corvane

// The accent outline around a control that has the keyboard focus.
Rectangle {
    property T.Control control
    objectName: "focusRing"

    anchors.fill: parent
    anchors.margins: -3
    radius: 9
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: control !== null && control.visualFocus
}
