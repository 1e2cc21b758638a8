import QtQuick
import Corvane

// The page's primary buttons: the shared accent button, pressed with Return as well as Space,
// with a visible focus ring.
AccentButton {
    id: button
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    QuizFocusRing { control: button }
}
