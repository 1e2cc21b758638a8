import QtQuick
import QtQuick.Layouts
import Corvane.Components

// What an option button shows: the choice symbol and the option's text, wrapped. The same for
// single and multiple choice; only the button around it differs.
RowLayout {
    id: face
    required property string symbol
    required property string label
    required property font textFont

    spacing: 10
    SymbolIcon {
        objectName: "optionSymbol"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: face.symbol
        size: 14
        color: Theme.accent
    }
    PlainLabel {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        text: face.label
        font: face.textFont
        color: Theme.textPrimary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }
}
