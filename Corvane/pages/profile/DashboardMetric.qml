import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// The large figure tile of the player center: title, icon, the shortened figure and a caption.
Panel {
    id: root
    property string title
    property string value
    property string unit
    property string icon
    property color color: Theme.accent
    property string detail: ""
    // Drawn as the label of a button (the tax tiles): the whole tile is the button's, so the
    // tile takes no press, and its figure is neither selectable nor has a tooltip of its own.
    property bool buttonLabel: false

    padding: 18
    containmentMask: buttonLabel ? pressThrough : null

    readonly property QtObject pressThrough: QtObject {
        function contains(point: point): bool { return false; }
    }

    ColumnLayout {
        width: root.availableWidth
        spacing: 13

        RowLayout {
            Layout.fillWidth: true
            // Wraps in a narrow tile rather than hold the figure wider than the tile.
            PlainLabel {
                objectName: "metricTitle"
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth)
                text: root.title
                font.pixelSize: 12
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
            Item { Layout.fillWidth: true }
            SymbolIcon {
                name: root.icon
                size: 15
                color: root.color
            }
        }
        FittedFigure {
            objectName: "metricFigure"
            Layout.fillWidth: true
            text: DisplayRules.compactFigure(root.value)
            helpText: root.buttonLabel ? "" : root.value + " " + root.unit
            pixelSize: 24
            minimumScale: 0.65
            color: root.color
            selectable: !root.buttonLabel
        }
        PlainLabel {
            objectName: "metricCaption"
            Layout.fillWidth: true
            text: root.detail !== "" ? root.detail : root.unit
            font.pixelSize: 11
            color: Theme.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
