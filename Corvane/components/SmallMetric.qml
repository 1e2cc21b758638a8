import QtQuick
import QtQuick.Layouts
import Corvane.Components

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

        // The title gives way in a narrow tile (cut at its end), so it never holds the figure
        // wider than the tile.
        RowLayout {
            Layout.fillWidth: true
            spacing: 5
            SymbolIcon {
                name: root.icon
                size: 10
                color: Theme.textMuted
            }
            PlainLabel {
                objectName: "metricTitle"
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: 10
                color: Theme.textMuted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        FittedFigure {
            objectName: "metricFigure"
            Layout.fillWidth: true
            text: DisplayRules.compactFigure(root.value)
            helpText: root.value
            pixelSize: 14
            minimumScale: 0.7
            color: root.color
        }
    }
}
