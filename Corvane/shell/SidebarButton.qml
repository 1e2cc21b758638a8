import QtQuick
import QtQuick.Layouts
import Corvane

// One sidebar entry: symbol, title and selection marker, with the accent look when selected
// and the hover fill otherwise. Reached with Tab, pressed with Space or Return.
DrawnButton {
    id: root
    property string title
    property string symbol
    property bool selected: false
    property bool compact: false
    // The feedback entry: muted, a little smaller, never selected.
    property bool feedback: false

    readonly property color foreground: selected ? Theme.accent : (feedback ? Theme.textMuted : Theme.textSecondary)

    text: title
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    padding: 0
    leftPadding: compact ? 13 : 14
    rightPadding: compact ? 13 : 14
    Layout.fillWidth: true
    implicitHeight: feedback ? 43 : 47
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    Accessible.name: title

    background: Rectangle {
        radius: 8
        color: root.selected ? Theme.faded(Theme.accent, 0.12)
            : (root.hovered || root.pressed) ? Theme.faded(Theme.hover, 0.55) : "transparent"
        border.width: 1
        border.color: root.selected ? Theme.faded(Theme.accent, 0.2) : "transparent"
    }
    contentItem: RowLayout {
        spacing: 13

        Item {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            SymbolIcon {
                anchors.centerIn: parent
                name: root.symbol
                size: root.feedback ? 16 : 17
                color: root.foreground
            }
        }
        PlainLabel {
            visible: !root.compact
            text: root.title
            font.pixelSize: 13
            font.weight: root.selected ? Font.DemiBold : Font.Normal
            color: root.foreground
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth)
        }
        Item {
            visible: !root.compact
            Layout.fillWidth: true
            Layout.minimumWidth: root.feedback ? 0 : 2
        }
        Rectangle {
            visible: !root.compact && root.selected
            Layout.preferredWidth: 3
            Layout.preferredHeight: 20
            radius: 2
            color: Theme.accent
        }
    }
    FocusRing {
        shown: root.visualFocus
        spread: 2
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    PlainToolTip {
        visible: root.hovered && text !== ""
        text: root.title
    }
}
