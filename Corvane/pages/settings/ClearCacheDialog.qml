import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Pages

// "清理所有下载缓存？": the clear-cache confirmation. Either button, Escape or a click outside
// closes it; only "清理缓存" clears.
Popup {
    id: root
    objectName: "clearCacheDialog"
    signal confirmed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(380, parent ? parent.width - 80 : 380)

    T.Overlay.modal: Rectangle { color: Theme.faded(Theme.background, 0.6) }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }

    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        objectName: "clearCacheDialogContent"
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 18
        // A dialog to assistive technology: its question.
        Accessible.role: Accessible.Dialog
        Accessible.name: "清理所有下载缓存？"
        PlainLabel {
            Layout.fillWidth: true
            text: "清理所有下载缓存？"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10

            AccentButton {
                objectName: "clearCacheConfirmButton"
                compact: true
                text: "清理缓存"
                onClicked: {
                    root.confirmed();
                    root.close();
                }
            }
            QuietButton {
                id: cancelButton
                objectName: "clearCacheCancelButton"
                text: "取消"
                onClicked: root.close()
            }
        }
    }
}
