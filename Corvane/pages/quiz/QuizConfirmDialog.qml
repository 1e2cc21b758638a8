import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Pages

// A modal question with a confirming and a cancelling button; Escape cancels. Either button
// closes it.
Popup {
    id: root
    property string title
    property string confirmText
    property string cancelText
    property bool shown: false
    signal confirmed()
    signal dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape
    width: Math.min(420, parent ? parent.width - 80 : 420)

    onShownChanged: shown ? open() : close()
    onClosed: root.dismissed()

    T.Overlay.modal: Rectangle { color: Theme.faded(Theme.background, 0.6) }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 16
        // A dialog to assistive technology: its question.
        Accessible.role: Accessible.Dialog
        Accessible.name: root.title
        PlainLabel {
            Layout.fillWidth: true
            text: root.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10
            AccentButton {
                objectName: root.objectName + "Confirm"
                compact: true
                text: root.confirmText
                onClicked: {
                    root.close();
                    root.confirmed();
                }
            }
            // Focus starts on the cancelling button, the safe choice.
            QuietButton {
                focus: true
                objectName: root.objectName + "Cancel"
                text: root.cancelText
                onClicked: root.close()
            }
        }
    }
}
