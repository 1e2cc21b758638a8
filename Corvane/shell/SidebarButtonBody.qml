import QtQuick
import QtQuick.Layouts
import Corvane

// The look of a sidebar entry, drawn as its button's background over the whole button: the
// fill and outline, then the symbol, title and selection marker inside the side paddings.
// Shared by the page entries (tabs) and the feedback entry (a plain button).
Item {
    id: body
    property string title
    property string symbol
    property bool selected: false
    property bool compact: false
    property bool feedback: false
    // Hovered or pressed.
    property bool lit: false

    readonly property color foreground: selected ? Theme.accent : (feedback ? Theme.textMuted : Theme.textSecondary)
    readonly property real sidePadding: compact ? 13 : 14

    implicitWidth: label.implicitWidth + 2 * sidePadding
    implicitHeight: feedback ? 43 : 47

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: body.selected ? Theme.faded(Theme.accent, 0.12)
            : body.lit ? Theme.faded(Theme.hover, 0.55) : "transparent"
        border.width: 1
        border.color: body.selected ? Theme.faded(Theme.accent, 0.2) : "transparent"
    }
    RowLayout {
        id: label
        anchors.fill: parent
        anchors.leftMargin: body.sidePadding
        anchors.rightMargin: body.sidePadding
        spacing: 13

        Item {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            SymbolIcon {
                anchors.centerIn: parent
                name: body.symbol
                size: body.feedback ? 16 : 17
                color: body.foreground
            }
        }
        PlainLabel {
            visible: !body.compact
            text: body.title
            font.pixelSize: 13
            font.weight: body.selected ? Font.DemiBold : Font.Normal
            color: body.foreground
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth)
        }
        Item {
            visible: !body.compact
            Layout.fillWidth: true
            Layout.minimumWidth: body.feedback ? 0 : 2
        }
        Rectangle {
            visible: !body.compact && body.selected
            Layout.preferredWidth: 3
            Layout.preferredHeight: 20
            radius: 2
            color: Theme.accent
        }
    }
}
