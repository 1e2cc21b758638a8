import QtQuick
import QtQuick.Templates as T
import Corvane

// A button without chrome (the plain style): an optional symbol and a text in one colour.
T.AbstractButton {
    id: control
    property string symbol: ""
    // Where the symbol stands: before the text, or after it.
    property bool symbolTrailing: false
    property color color: Theme.accent
    property real pixelSize: 11

    focusPolicy: Qt.StrongFocus
    padding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: Math.max(implicitContentHeight, 18)
    opacity: !enabled ? 0.4 : (pressed ? 0.7 : 1)
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: if (control.enabled) control.clicked()
    Keys.onEnterPressed: if (control.enabled) control.clicked()

    contentItem: Row {
        spacing: 5
        layoutDirection: control.symbolTrailing ? Qt.RightToLeft : Qt.LeftToRight
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.symbol !== ""
            name: control.symbol
            size: control.pixelSize
            color: control.color
        }
        PlainLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font.pixelSize: control.pixelSize
            color: control.color
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    HomeFocusRing { cornerRadius: 4 }
}
