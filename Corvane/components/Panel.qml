import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Components

// The padded, rounded, bordered container of cards, lists and forms. It takes the full
// width offered in a layout; its height is that of its padded content.
Pane {
    padding: 16
    Layout.fillWidth: true

    background: Rectangle {
        radius: 10
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }
}
