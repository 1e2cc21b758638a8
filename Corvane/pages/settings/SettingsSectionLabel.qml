import QtQuick
import Corvane.Pages

// A panel's label: its symbol and title.
Row {
    id: root
    property string text
    property string symbol

    spacing: 7

    SymbolIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: root.symbol
        size: 15
        color: Theme.textPrimary
    }
    PlainLabel {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }
}
