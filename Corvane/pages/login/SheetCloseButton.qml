import QtQuick
import Corvane.Pages

// The "xmark" close button in a sheet's header: plain, muted, 28 × 28 points. Reached with Tab,
// pressed with Space or Return.
DrawnButton {
    id: root
    property string accessibleName

    focusPolicy: Qt.TabFocus
    padding: 0
    implicitWidth: 28
    implicitHeight: 28
    opacity: !enabled ? 0.4 : (pressed ? 0.7 : 1)
    Accessible.name: accessibleName

    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: "xmark"
            size: 14
            color: Theme.textMuted
        }
    }
    FocusRing {
        shown: root.visualFocus
        spread: 1
        radius: 7
    }
}
