import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// One information row: the title with its icon, and the value in its short form through the
// shared figure view.
RowLayout {
    id: root
    property string title
    property string icon
    property string value

    readonly property string shownValue: DisplayRules.compactFigure(value)

    spacing: 10
    Layout.fillWidth: true

    Row {
        id: label
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.icon
            size: 12
            color: Theme.textMuted
        }
        PlainLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            font.pixelSize: 12
            color: Theme.textMuted
        }
    }
    // Shrinks to 0.7 of its size before it is cut at the end; the whole value is the tooltip
    // and can be copied while it is shown whole.
    FittedFigure {
        objectName: "infoValue"
        Layout.fillWidth: true
        Layout.leftMargin: 6
        Layout.preferredHeight: implicitHeight + 4
        horizontalAlignment: Text.AlignRight
        text: root.shownValue
        helpText: root.value
        accessibleName: root.title + " " + root.value
        pixelSize: 13
        minimumScale: 0.7
        weight: Font.Medium
        selectable: true
    }
}
