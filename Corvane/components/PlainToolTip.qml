import QtQuick
import QtQuick.Controls.Basic
import Corvane.Components

// The one tooltip of the window. Its text comes from the platform or the player, so it is
// always drawn as plain text: markup shows as typed and loads nothing. Declare it as a child
// of the item it explains: `PlainToolTip { visible: hover.hovered && text !== ""; text: ... }`.
// A window declares dozens of tooltips and a player hovers few, so the popup is made the first
// time this one is to show, and kept from then on; until then it is a plain object.
HostedObject {
    id: root
    property bool visible: false
    property string text
    property int delay: 500

    property ToolTip popup: null

    function make() {
        if (visible && popup === null && host !== null)
            popup = tipComponent.createObject(host, { owner: root })
    }
    onVisibleChanged: make()
    // Asked to show while it was still being made (a pointer already over a new row).
    onHostChanged: make()

    readonly property Component tipComponent: Component {
        ToolTip {
            id: tip
            // The PlainToolTip that made it.
            property var owner
            objectName: "plainToolTip"
            parent: tip.owner.host
            text: tip.owner.text
            delay: tip.owner.delay
            font.pixelSize: 11
            // Wraps long texts instead of running off the window.
            width: Math.min(implicitWidth, 360)
            // Bound once made, so the first showing waits for the delay as every later one does.
            Component.onCompleted: visible = Qt.binding(function() { return tip.owner.visible })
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
    }
}
