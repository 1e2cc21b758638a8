import QtQuick
import Corvane.Pages

// Read-only platform text the player can select and copy; always plain text.
TextEdit {
    readOnly: true
    selectByMouse: true
    activeFocusOnPress: false
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Theme.textPrimary
    selectionColor: Theme.faded(Theme.accent, 0.4)
    font.pixelSize: 13
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
