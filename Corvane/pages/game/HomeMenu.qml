import QtQuick
import QtQuick.Controls.Basic
import Corvane.Pages

// A pop-up menu in the window's dark look. Up and Down move between its items, Space or
// Return chooses one and Escape closes it.
Menu {
    id: menu
    padding: 5
    focus: true

    background: Rectangle {
        implicitWidth: 170
        radius: 8
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }
}
