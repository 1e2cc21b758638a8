import QtQuick
import QtQuick.Templates as T
import Corvane.Components

// The base of a button its page draws itself (a tile, a tab, a chip): reached with Tab, pressed
// with Space or Return, a button to assistive tools, named by its text unless it says otherwise.
// It shows its focus as it likes; most declare `FocusRing { shown: control.visualFocus }`.
T.AbstractButton {
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
