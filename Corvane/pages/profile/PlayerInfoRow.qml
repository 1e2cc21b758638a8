import QtQuick
import QtQuick.Layouts
import Corvane

// One information row: the title with its icon, and the value in its short form, shrinking
// to 0.7 of its size when the row is narrow; the full value is the tooltip and can be copied.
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
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 6
    }
    Item {
        id: valueBox
        objectName: "infoValue"
        readonly property real room: Math.max(0, root.width - label.implicitWidth - 26)
        readonly property real scale: metrics.advanceWidth <= 0 ? 1
            : Math.max(0.7, Math.min(1, room / metrics.advanceWidth))
        readonly property string fullValue: root.value
        Layout.preferredWidth: Math.min(metrics.advanceWidth * scale + 1, room)
        implicitHeight: input.implicitHeight
        clip: true
        Accessible.role: Accessible.StaticText
        Accessible.name: root.title + " " + root.value

        TextMetrics {
            id: metrics
            text: root.shownValue
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        TextInput {
            id: input
            anchors.fill: parent
            text: root.shownValue
            readOnly: true
            selectByMouse: true
            activeFocusOnTab: false
            color: Theme.textPrimary
            selectionColor: Theme.faded(Theme.accent, 0.4)
            font.pixelSize: 13 * valueBox.scale
            font.weight: Font.Medium
            horizontalAlignment: TextInput.AlignRight
            verticalAlignment: TextInput.AlignVCenter
        }
        HoverHandler { id: hover }
        PlainToolTip {
            visible: hover.hovered && text !== ""
            text: root.value
        }
    }
}
