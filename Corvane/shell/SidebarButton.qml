import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane

// One sidebar entry: symbol, title and selection marker, with the accent look when selected
// and the hover fill otherwise.
Item {
    id: root
    property string title
    property string symbol
    property bool selected: false
    property bool compact: false
    // The feedback entry: muted, a little smaller, never selected, no accessibility label.
    property bool feedback: false
    signal clicked()

    readonly property bool hovered: hover.hovered
    readonly property bool pressed: tap.pressed
    readonly property color foreground: selected ? Theme.accent : (feedback ? Theme.textMuted : Theme.textSecondary)

    Layout.fillWidth: true
    implicitHeight: feedback ? 43 : 47
    implicitWidth: row.implicitWidth + 2 * row.x

    Accessible.role: Accessible.Button
    Accessible.name: feedback ? "" : title
    ToolTip.visible: hover.hovered
    ToolTip.text: title
    ToolTip.delay: 500

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: root.selected ? Theme.faded(Theme.accent, 0.12)
            : (root.hovered || root.pressed) ? Theme.faded(Theme.hover, 0.55) : "transparent"
        border.width: 1
        border.color: root.selected ? Theme.faded(Theme.accent, 0.2) : "transparent"
    }
    RowLayout {
        id: row
        x: root.compact ? 13 : 14
        width: root.width - 2 * x
        height: root.height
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
            Layout.maximumWidth: implicitWidth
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
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        id: tap
        onTapped: root.clicked()
    }
}
