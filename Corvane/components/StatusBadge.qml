import QtQuick
import Corvane.Components

// A small coloured label: a state or a tag, with an optional dot.
Item {
    id: root
    property string text
    property color color: Theme.accent
    property bool dot: false

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 10

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: Theme.faded(root.color, 0.09)
        border.color: Theme.faded(root.color, 0.18)
        border.width: 1
    }
    Row {
        id: row
        x: 8
        y: 5
        spacing: 5
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.dot
            width: 5
            height: 5
            radius: 2.5
            color: root.color
        }
        PlainLabel {
            text: root.text
            font.pixelSize: 10
            font.weight: Font.Medium
            color: root.color
            maximumLineCount: 1
        }
    }
}
