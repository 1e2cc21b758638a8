import QtQuick
import Corvane.Pages

// One segment of the careers page's tab picker; its value is its title. Selecting it is the
// owner's business (`selected` follows the page's tab), so a press never unselects it.
DrawnButton {
    id: control
    property bool selected: false

    implicitWidth: implicitContentWidth + 28
    implicitHeight: 32
    font.pixelSize: 12
    font.weight: Font.Medium
    Accessible.role: Accessible.PageTab
    Accessible.selected: selected

    contentItem: PlainLabel {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.selected ? Theme.background : Theme.textSecondary
    }
    background: Rectangle {
        radius: 6
        color: control.selected ? Theme.accent : (control.pressed ? Theme.hover : "transparent")
        border.color: control.visualFocus ? Theme.textPrimary : "transparent"
        border.width: control.visualFocus ? 2 : 0
    }
}
