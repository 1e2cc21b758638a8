import QtQuick
import Corvane.Components

// What a button shows: an optional symbol and a text in one colour, centred when the button is
// stretched wider than they are. Either may be empty (a symbol-only button).
Item {
    id: root
    property string symbol: ""
    property string text: ""
    property font font
    property color color: Theme.textPrimary
    property real symbolSize: font.pixelSize
    // Where the symbol stands: before the text, or after it.
    property bool symbolTrailing: false
    property real spacing: 6

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.centerIn: parent
        spacing: root.spacing
        layoutDirection: root.symbolTrailing ? Qt.RightToLeft : Qt.LeftToRight
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.symbol !== ""
            name: root.symbol
            size: root.symbolSize
            color: root.color
        }
        PlainLabel {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.text !== ""
            text: root.text
            font: root.font
            color: root.color
        }
    }
}
