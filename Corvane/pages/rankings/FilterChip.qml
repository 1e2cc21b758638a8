import QtQuick
import QtQuick.Templates as T
import Corvane.Pages

// A selectable chip. It keeps no selection: the parent passes `selected` and changes it when
// the chip is pressed (`clicked`). One choice among its row's chips: a radio button to
// assistive technology, checked while selected (the button's own state, which Qt Quick tells
// whenever a screen reader asks).
T.RadioButton {
    id: control
    property string title
    property bool selected: false

    focusPolicy: Qt.StrongFocus
    text: title
    checked: selected
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    leftPadding: 13
    rightPadding: 13
    topPadding: 0
    bottomPadding: 0
    implicitHeight: 32
    // Whole points: a layout rounds a fractional width down and would cut the title.
    implicitWidth: Math.ceil(leftPadding + rightPadding + implicitContentWidth)

    Accessible.name: title
    // Told also where Qt Quick keeps the button's state to itself (no reader yet).
    Accessible.checkable: true
    Accessible.checked: selected

    contentItem: Text {
        text: control.title
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: control.selected ? Font.DemiBold : Font.Normal
        color: control.selected ? Theme.accent : Theme.textSecondary
        elide: Text.ElideRight
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
    }
    background: Rectangle {
        radius: 6
        color: control.selected ? Theme.faded(Theme.accent, 0.11) : Theme.surface
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.accent
            : control.selected ? Theme.faded(Theme.accent, 0.45) : Theme.border
    }
}
