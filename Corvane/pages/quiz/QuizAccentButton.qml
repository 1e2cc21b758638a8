import QtQuick
import Corvane

// The page's primary buttons: the shared accent button, pressed with Return as well as Space,
// with a visible focus ring.
AccentButton {
    id: control
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    QuizFocusRing { control: control }
}
