import QtQuick
import QtQuick.Controls.Basic
import Corvane.Pages

// A check box in the sheets' dark look, its text at 12 points.
CheckBox {
    id: control
    font.pixelSize: 12
    padding: 0
    spacing: 8
    opacity: enabled ? 1 : 0.5
    Accessible.name: text

    // Return toggles the focused box as Space does.
    Keys.onReturnPressed: { toggle(); toggled(); }
    Keys.onEnterPressed: { toggle(); toggled(); }

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 16
        implicitHeight: 16
        radius: 4
        color: control.checked ? Theme.accent : Theme.panel
        border.width: 1
        border.color: control.checked ? Theme.accent : Theme.border
        SymbolIcon {
            anchors.centerIn: parent
            visible: control.checked
            name: "checkmark"
            size: 11
            color: Theme.background
        }
    }
    contentItem: PlainLabel {
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
        text: control.text
        font: control.font
        color: Theme.textPrimary
    }
    FocusRing {
        shown: control.visualFocus
        radius: 6
    }
}
