import QtQuick
import QtQuick.Layouts
import Corvane.Components

// The centred icon, title and explanation a page shows in place of content it cannot show.
Item {
    id: root
    property string icon
    property string title
    property string detail: ""

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 84

    ColumnLayout {
        id: column
        y: 42
        width: root.width
        spacing: 12

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: root.icon
            size: 30
            color: Theme.accent
        }
        PlainLabel {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width
            text: root.title
            font.pixelSize: 16
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        PlainLabel {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Math.min(440, root.width)
            visible: root.detail !== ""
            text: root.detail
            font.pixelSize: 12
            color: Theme.textMuted
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
