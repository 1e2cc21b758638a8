import QtQuick
import QtQuick.Templates as T
import Corvane

// A button without chrome (the plain style): an optional symbol and a text in one colour.
T.AbstractButton {
    id: control
    property string symbol: ""
    property color color: Theme.accent
    property real pixelSize: 11

    focusPolicy: Qt.StrongFocus
    leftPadding: 2
    rightPadding: 2
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight, 20)
    opacity: !enabled ? 0.4 : (pressed ? 0.7 : 1)
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Row {
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.symbol !== ""
            name: control.symbol
            size: control.pixelSize
            color: control.color
        }
        PlainLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font.pixelSize: control.pixelSize
            color: control.color
        }
    }
    background: Rectangle {
        radius: 4
        color: "transparent"
        border.color: Theme.accent
        border.width: 1
        visible: control.visualFocus
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
