import QtQuick
import Corvane

// A quiet button of the settings page: named for assistive tools by its text, pressed with
// Space or Return, outlined while it has the keyboard focus.
QuietButton {
    id: control
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    SettingsFocusRing {
        shown: control.visualFocus
    }
}
