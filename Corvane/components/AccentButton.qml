import QtQuick
import QtQuick.Controls.Basic
import Corvane.Components

// The primary action of a page, card or sheet: dark text on the accent fill.
Button {
    id: control
    property bool compact: false
    property string symbol: ""

    font.pixelSize: compact ? 12 : 14
    font.weight: Font.DemiBold
    leftPadding: compact ? 16 : 24
    rightPadding: compact ? 16 : 24
    topPadding: 0
    bottomPadding: 0
    implicitHeight: compact ? 34 : 44
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    opacity: enabled ? 1 : 0.65
    hoverEnabled: false
    Accessible.name: text

    // Return presses the focused button as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: ButtonLabel {
        symbol: control.symbol
        text: control.text
        font: control.font
        color: Theme.background
    }

    background: Rectangle {
        radius: 8
        color: Theme.faded(Theme.accent, !control.enabled ? 0.3 : (control.pressed ? 0.75 : 1))
    }

    // Focus from the keyboard, or given by an alert as it opens (its default answer).
    FocusRing {
        shown: control.visualFocus || (control.activeFocus && control.focusReason === Qt.PopupFocusReason)
        radius: 8 + spread
    }
}
