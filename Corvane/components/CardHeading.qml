import QtQuick
import QtQuick.Layouts
import Corvane.Components

// The title row of a card: icon, title and an optional action link at the trailing edge.
RowLayout {
    id: root
    property string title
    property string icon
    property color color: Theme.accent
    property string actionTitle: ""
    property string actionObjectName: "cardHeadingLink"
    signal action()

    spacing: 9

    Item {
        implicitWidth: 18
        implicitHeight: 18
        SymbolIcon {
            anchors.centerIn: parent
            name: root.icon
            size: 14
            color: root.color
        }
    }
    PlainLabel {
        Layout.fillWidth: true
        Layout.maximumWidth: Math.ceil(implicitWidth)
        text: root.title
        font.pixelSize: 14
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 6
    }
    PlainLink {
        id: link
        objectName: root.actionObjectName
        visible: root.actionTitle !== ""
        text: root.actionTitle
        pixelSize: 11
        // Muted, hovered or not; keyboard focus also lights it up beside its ring.
        color: link.visualFocus ? Theme.accent : Theme.textMuted
        toolTip: root.actionTitle + root.title
        // Names its card: a page has several links of the same title.
        Accessible.name: root.actionTitle + root.title
        contentItem: ButtonLabel {
            text: link.text
            font.pixelSize: link.pixelSize
            color: link.color
            symbol: "chevron.right"
            symbolSize: 8
            symbolTrailing: true
            spacing: 4
        }
        onClicked: root.action()
    }
}
