import QtQuick
import Corvane

// A button without chrome: an optional symbol and a text in one colour (the plain style).
Item {
    id: root
    property string text
    property string symbol: ""
    property color color: Theme.textSecondary
    property real pixelSize: 12
    signal clicked()

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, 20)
    opacity: tap.pressed ? 0.7 : 1
    Accessible.role: Accessible.Button
    Accessible.name: text

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.symbol !== ""
            name: root.symbol
            size: root.pixelSize
            color: root.color
        }
        PlainLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font.pixelSize: root.pixelSize
            color: root.color
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler {
        id: tap
        onTapped: root.clicked()
    }
}
