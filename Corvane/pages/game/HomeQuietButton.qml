import QtQuick
import QtQuick.Layouts
import Corvane

// The quiet button with the page's keyboard rules (see HomeAccentButton) and an optional
// hover help text. A button stretched wider than its label centres the label.
QuietButton {
    id: control
    property string helpText: ""

    font.pixelSize: 11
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
            color: Theme.textSecondary
        }
        Item {
            visible: control.symbol !== "" && control.text !== ""
            implicitWidth: 6
        }
        PlainLabel {
            visible: control.text !== ""
            text: control.text
            font: control.font
            color: Theme.textSecondary
        }
        Item { Layout.fillWidth: true }
    }

    HomeFocusRing { cornerRadius: 8 }
    HoverHandler { id: hover }
    PlainToolTip {
        visible: hover.hovered && text !== ""
        text: control.helpText
    }
}
