import QtQuick
import QtQuick.Layouts
import Corvane

// The title row of a card: icon, title and an optional action link at the trailing edge.
RowLayout {
    id: root
    property string title
    property string icon
    property color color: Theme.accent
    property string actionTitle: ""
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
        objectName: "cardHeadingLink"
        visible: root.actionTitle !== ""
        text: root.actionTitle
        pixelSize: 11
        color: Theme.textMuted
        toolTip: root.actionTitle + root.title
        contentItem: Row {
            spacing: 4
            PlainLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: root.actionTitle
                font.pixelSize: 11
                color: Theme.textMuted
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                size: 8
                color: Theme.textMuted
            }
        }
        onClicked: root.action()
    }
}
