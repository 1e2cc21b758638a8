import QtQuick
import Corvane

// The "xmark" close button in a sheet's header: plain, muted, 28 × 28 points.
Item {
    id: root
    property string accessibleName
    signal clicked()

    implicitWidth: 28
    implicitHeight: 28
    opacity: !enabled ? 0.4 : (tap.pressed ? 0.7 : 1)
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (enabled) root.clicked()

    SymbolIcon {
        anchors.centerIn: parent
        name: "xmark"
        size: 14
        color: Theme.textMuted
    }
    TapHandler {
        id: tap
        onTapped: root.clicked()
    }
}
