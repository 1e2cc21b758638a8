import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Pages

// The alert of a session conflict: "取消" or "接管并登录".
Popup {
    id: root
    signal cancelled()
    signal takeoverChosen()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape
    width: 360

    // "接管并登录" is the default answer (Return); Escape or "取消" declines.
    onOpened: confirmButton.forceActiveFocus(Qt.TabFocusReason)

    T.Overlay.modal: Rectangle { color: Theme.faded(Theme.background, 0.6) }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }

    ColumnLayout {
        width: parent.width
        objectName: "takeoverAlertContent"
        spacing: 12
        // A dialog to assistive technology: its question, then what it means.
        Accessible.role: Accessible.Dialog
        Accessible.name: "账号已在其他设备登录"
        Accessible.description: "继续后，原设备的启动器会话将失效。"
        PlainLabel {
            Layout.fillWidth: true
            text: "账号已在其他设备登录"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        PlainLabel {
            Layout.fillWidth: true
            text: "继续后，原设备的启动器会话将失效。"
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 10
            QuietButton {
                objectName: "takeoverCancelButton"
                text: "取消"
                onClicked: {
                    root.cancelled();
                    root.close();
                }
            }
            AccentButton {
                id: confirmButton
                objectName: "takeoverConfirmButton"
                compact: true
                text: "接管并登录"
                onClicked: {
                    root.close();
                    root.takeoverChosen();
                }
            }
        }
    }
}
