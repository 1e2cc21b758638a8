import QtQuick
import QtQuick.Layouts
import Corvane

// The compact figure tile: an icon label and the shortened figure on the surface colour.
Item {
    id: root
    property string title
    property string value
    property string icon
    property color color: Theme.accent

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: Theme.surface
    }
    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 9

        Row {
            spacing: 5
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: root.icon
                size: 10
                color: Theme.textMuted
            }
            PlainLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                font.pixelSize: 10
                color: Theme.textMuted
                maximumLineCount: 1
            }
        }
        FittedFigure {
            Layout.fillWidth: true
            text: DisplayRules.compactFigure(root.value)
            helpText: root.value
            pixelSize: 14
            minimumScale: 0.7
            color: root.color
        }
    }
}
