import QtQuick
import QtQuick.Controls.Basic
import Corvane.Components

// The one tooltip of the window. Its text comes from the platform or the player, so it is
// always drawn as plain text: markup shows as typed and loads nothing. Declare it as a child
// of the item it explains: `PlainToolTip { visible: hover.hovered && text !== ""; text: ... }`.
ToolTip {
    id: tip
    objectName: "plainToolTip"
    delay: 500
    font.pixelSize: 11
    // Wraps long texts instead of running off the window.
    width: Math.min(implicitWidth, 360)
    contentItem: Text {
        objectName: "plainToolTipText"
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
