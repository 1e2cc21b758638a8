import QtQuick
import QtQuick.Controls.Basic
import Corvane.Components

// Every secondary action: muted text on a striped fill with a thin border.
Button {
    id: control
    property string symbol: ""
    // Shown on hover; empty for none (a symbol-only button names itself here).
    property string helpText: ""

    font.pixelSize: 12
    font.weight: Font.Medium
    leftPadding: 15
    rightPadding: 15
    topPadding: 0
    bottomPadding: 0
    implicitHeight: 35
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    opacity: enabled ? 1 : 0.35
    hoverEnabled: false
    Accessible.name: text

    // Return presses the focused button as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: ButtonLabel {
        symbol: control.symbol
        text: control.text
        font: control.font
        color: Theme.textSecondary
    }

    background: Rectangle {
        radius: 7
        color: control.pressed ? Theme.hover : Theme.rowStripe
        border.color: Theme.border
        border.width: 1
    }

    // Focus from the keyboard, or given by an alert as it opens (its default answer).
    FocusRing {
        shown: control.visualFocus || (control.activeFocus && control.focusReason === Qt.PopupFocusReason)
        radius: 7 + spread
    }
    HoverHandler {
        id: hover
    }
    PlainToolTip {
        visible: hover.hovered && text !== ""
        text: control.helpText
    }
}
