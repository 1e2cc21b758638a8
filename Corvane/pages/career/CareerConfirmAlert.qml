import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Pages

// The confirmation of a careers action: its question, "取消" and the default "确认".
Popup {
    id: root
    property string title
    signal confirmed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape
    width: 380

    T.Overlay.modal: Rectangle { color: Theme.faded(Theme.background, 0.6) }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }

    onOpened: confirmButton.forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        objectName: "careerConfirmContent"
        width: root.availableWidth
        spacing: 12
        // A dialog to assistive technology: its question, then what it means.
        Accessible.role: Accessible.Dialog
        Accessible.name: root.title
        Accessible.description: "操作将同步到澜川能城服务器。"
        PlainLabel {
            objectName: "careerConfirmTitle"
            Layout.fillWidth: true
            text: root.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        PlainLabel {
            Layout.fillWidth: true
            text: "操作将同步到澜川能城服务器。"
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 10
            AccentButton {
                id: confirmButton
                objectName: "careerConfirmButton"
                compact: true
                text: "确认"
                onClicked: {
                    root.confirmed();
                    root.close();
                }
            }
            QuietButton {
                objectName: "careerConfirmCancelButton"
                text: "取消"
                onClicked: root.close()
            }
        }
    }
}
