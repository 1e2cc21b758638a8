import QtQuick
import QtQuick.Controls.Basic
import Corvane

// The one tooltip of the window. Its text comes from the platform or the player, so it is
// always drawn as plain text: markup shows as typed and loads nothing.
ToolTip {
    id: tip
    delay: 500
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: tip.font
        color: Theme.textPrimary
    }
    background: Rectangle {
        color: Theme.panel
        border.color: Theme.border
        radius: 4
    }
}
