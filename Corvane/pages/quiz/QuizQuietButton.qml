import QtQuick
import Corvane

// The page's secondary buttons: the shared quiet button, pressed with Return as well as Space,
// with a visible focus ring.
QuietButton {
    id: button
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    QuizFocusRing { control: button }
}
