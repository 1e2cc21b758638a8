import QtQuick
import QtQuick.Controls.Basic
import Corvane.Pages

// One item of a HomeMenu.
MenuItem {
    id: item
    implicitHeight: 30
    leftPadding: 12
    rightPadding: 12
    font.pixelSize: 12
    Accessible.name: text
    Keys.onReturnPressed: if (item.enabled) item.triggered()
    Keys.onEnterPressed: if (item.enabled) item.triggered()

    contentItem: PlainLabel {
        text: item.text
        font: item.font
        color: item.enabled ? Theme.textPrimary : Theme.faded(Theme.textMuted, 0.7)
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 5
        color: item.highlighted || item.activeFocus ? Theme.hover : "transparent"
    }
}
