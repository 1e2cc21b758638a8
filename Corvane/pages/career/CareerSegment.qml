import QtQuick
import QtQuick.Templates as T
import Corvane.Pages

// One segment of the careers page's tab picker; its value is its title. Selecting it is the
// owner's business (`selected` follows the page's tab), so a press never unselects it. A page
// tab to assistive technology, checked while selected: the tab's own role and state, which Qt
// Quick tells whenever a screen reader asks, over anything declared here.
T.TabButton {
    id: control
    property bool selected: false

    focusPolicy: Qt.StrongFocus
    checked: selected
    Accessible.name: text
    // Told also where Qt Quick keeps the button's state to itself (no reader yet).
    Accessible.checkable: true
    Accessible.checked: selected
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    implicitWidth: implicitContentWidth + 28
    implicitHeight: 32
    font.pixelSize: 12
    font.weight: Font.Medium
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
