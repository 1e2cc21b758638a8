import QtQuick
import QtQuick.Layouts
import Corvane.Pages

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
    // TextInput shows plain text only, and lets the value be selected and copied.
    TextInput {
        id: input
        objectName: "infoValue"
        // Fills the row after a gap of at least 6 points, right-aligned.
        readonly property real fit: natural.implicitWidth <= 0 || width <= 0 ? 1
            : Math.max(0.7, Math.min(1, width / (natural.implicitWidth + 2)))
        Layout.fillWidth: true
        Layout.leftMargin: 6
        Layout.preferredHeight: natural.implicitHeight + 4
        verticalAlignment: TextInput.AlignVCenter
        horizontalAlignment: TextInput.AlignRight
        text: root.shownValue
        readOnly: true
        selectByMouse: true
        activeFocusOnTab: false
        autoScroll: false
        clip: true
        color: Theme.textPrimary
        selectionColor: Theme.faded(Theme.accent, 0.4)
        font.pixelSize: 13 * fit
        font.weight: Font.Medium
        Accessible.role: Accessible.StaticText
        // The whole value, then as shown.
        Accessible.name: root.title + " " + root.value
        Accessible.description: root.shownValue

        // The value's width at full size.
        PlainLabel {
            id: natural
            visible: false
            text: root.shownValue
            font.family: input.font.family
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        HoverHandler { id: hover }
        PlainToolTip {
            visible: hover.hovered && text !== ""
            text: root.value
        }
    }
}
