import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Pages

// The reinstall confirmation: "重新安装" or "取消"; any way of closing it answers it.
Popup {
    id: root
    signal accepted()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape
    width: Math.min(420, parent ? parent.width - 80 : 420)

    onOpened: cancelButton.forceActiveFocus()

    T.Overlay.modal: Rectangle { color: Theme.faded(Theme.background, 0.6) }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }

    ColumnLayout {
        width: root.availableWidth
        spacing: 12
        // A dialog to assistive technology: its question, then what it means.
        Accessible.role: Accessible.Dialog
        Accessible.name: "重新下载并安装游戏？"
        Accessible.description: "将校验并替换游戏程序，保留模组、DLC 和存档目录。"
        PlainLabel {
            Layout.fillWidth: true
            text: "重新下载并安装游戏？"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        PlainLabel {
            Layout.fillWidth: true
            text: "将校验并替换游戏程序，保留模组、DLC 和存档目录。"
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 10
            AccentButton {
                objectName: "confirmReinstallButton"
                compact: true
                text: "重新安装"
                onClicked: {
                    root.accepted();
                    root.close();
                }
            }
            QuietButton {
                id: cancelButton
                objectName: "cancelReinstallButton"
                font.pixelSize: 12
                text: "取消"
                onClicked: root.close()
            }
        }
    }
}
