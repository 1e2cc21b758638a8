import QtQuick
import Corvane

// The page's secondary buttons: the shared quiet button, pressed with Return as well as Space,
// with a visible focus ring.
QuietButton {
    id: control
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    QuizFocusRing { control: control }
}
