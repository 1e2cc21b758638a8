import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane

// A modal alert with a title, a plain-text message and one button that dismisses it.
Popup {
    id: root
    property string title
    property string message
    property string buttonText: "知道了"

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape
    width: Math.min(420, parent ? parent.width - 80 : 420)

    // The button takes the keyboard focus, so Return and Space answer the alert.
    onOpened: button.forceActiveFocus(Qt.TabFocusReason)

    T.Overlay.modal: Rectangle { color: Theme.faded(Theme.background, 0.6) }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }

    ColumnLayout {
        width: parent.width
        spacing: 12
        // A dialog to assistive technology: its title, then its message.
        Accessible.role: Accessible.Dialog
        Accessible.name: root.title
        Accessible.description: root.message
        PlainLabel {
            Layout.fillWidth: true
            text: root.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        PlainLabel {
            Layout.fillWidth: true
            visible: text !== ""
            text: root.message
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        AccentButton {
            id: button
            objectName: "alertButton"
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            compact: true
            text: root.buttonText
            onClicked: root.close()
        }
    }
}
