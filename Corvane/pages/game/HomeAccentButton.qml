import QtQuick
import QtQuick.Layouts
import Corvane

// The accent button with the page's keyboard rules: Tab reaches it, Space or Return presses it
// and its focus shows. A button stretched wider than its label centres the label.
AccentButton {
    id: control
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: if (control.enabled) control.clicked()
    Keys.onEnterPressed: if (control.enabled) control.clicked()

    // Centred: spacers either side of the symbol and the text.
    contentItem: RowLayout {
        spacing: 0
        Item { Layout.fillWidth: true }
        SymbolIcon {
            visible: control.symbol !== ""
            name: control.symbol
            size: control.font.pixelSize
            color: Theme.background
        }
        Item {
            visible: control.symbol !== "" && control.text !== ""
            implicitWidth: 6
        }
        PlainLabel {
            visible: control.text !== ""
            text: control.text
            font: control.font
            color: Theme.background
        }
        Item { Layout.fillWidth: true }
    }

    HomeFocusRing {}
}
