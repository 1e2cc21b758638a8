import QtQuick
import QtQuick.Layouts
import Corvane.Components

// The title and subtitle at the top of a page or sheet.
ColumnLayout {
    property string title
    property string subtitle

    spacing: 7

    PlainLabel {
        Layout.fillWidth: true
        text: parent.title
        font.pixelSize: 24
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }
    PlainLabel {
        Layout.fillWidth: true
        visible: parent.subtitle !== ""
        text: parent.subtitle
        font.pixelSize: 12
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }
}
