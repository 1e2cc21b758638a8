import QtQuick
import QtQuick.Layouts
import Corvane

// A card's title row whose trailing action link is a keyboard control like every other.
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
        Layout.maximumWidth: implicitWidth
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
    HomeLinkButton {
        objectName: "cardHeadingAction"
        visible: root.actionTitle !== ""
        text: root.actionTitle
        symbol: "chevron.right"
        symbolTrailing: true
        color: Theme.textMuted
        pixelSize: 11
        Accessible.name: root.actionTitle + root.title
        onClicked: root.action()
    }
}
