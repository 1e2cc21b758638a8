import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// "消息中心": the platform messages of the dashboard, live, with refresh and "全部标为已读".
// Layout only: the rules live in GameMessagesViewModel.
Rectangle {
    id: view
    objectName: "gameMessagesView"
    signal dismiss()
    // A dialog to assistive technology, named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: sheetHeading.title
    Accessible.description: sheetHeading.subtitle
    readonly property GameMessagesViewModel viewModel: messagesModel

    implicitWidth: 640
    implicitHeight: 500
    width: 640
    height: 500
    radius: 12
    color: Theme.background
    border.width: 1
    border.color: Theme.border

    GameMessagesViewModel {
        id: messagesModel
        model: Launcher.model
    }

    Component.onCompleted: sheetHeading.closeButton.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        SheetHeading {
            id: sheetHeading
            objectName: "messagesHeading"
            title: "消息中心"
            subtitle: messagesModel.subtitle
            closeObjectName: "messagesCloseButton"
            onCloseClicked: view.dismiss()
            QuietButton {
                objectName: "messagesRefreshButton"
                text: "刷新"
                enabled: !messagesModel.busy
                onClicked: messagesModel.refresh()
            }
        }

        PlainLabel {
            objectName: "messagesErrorLine"
            Layout.fillWidth: true
            visible: messagesModel.errorLine !== ""
            text: messagesModel.errorLine
            color: Theme.warning
            wrapMode: Text.Wrap
        }

        ScrollView {
            id: scroll
            objectName: "messagesList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scroll.availableWidth - 12
                spacing: 8

                StateMessage {
                    objectName: "messagesEmptyState"
                    visible: messagesModel.showEmptyState
                    icon: "bell"
                    title: "暂无消息"
                    detail: ""
                }
                Repeater {
                    model: messagesModel.messages
                    delegate: Panel {
                        id: card
                        required property var modelData
                        required property int index
                        objectName: "messageCard" + index
                        padding: 18
                        Accessible.role: Accessible.StaticText
                        Accessible.name: card.modelData.title

                        ColumnLayout {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            spacing: 12
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Rectangle {
                                    objectName: "unreadDot"
                                    visible: card.modelData.isUnread
                                    Layout.preferredWidth: 7
                                    Layout.preferredHeight: 7
                                    radius: 3.5
                                    color: Theme.accent
                                    Accessible.role: Accessible.Indicator
                                    Accessible.name: "未读"
                                }
                                PlainLabel {
                                    objectName: "messageTitle"
                                    Layout.fillWidth: true
                                    text: card.modelData.title
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.Wrap
                                }
                                PlainLabel {
                                    objectName: "messageTime"
                                    text: card.modelData.updatedAt
                                    font.pixelSize: 11
                                    color: Theme.textMuted
                                }
                            }
                            // Selectable, never rich: markup in a message shows as written.
                            TextEdit {
                                id: body
                                objectName: "messageBody"
                                Layout.fillWidth: true
                                text: card.modelData.body
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                selectByKeyboard: true
                                activeFocusOnTab: true
                                wrapMode: TextEdit.Wrap
                                color: Theme.textPrimary
                                selectionColor: Theme.faded(Theme.accent, 0.45)
                                font.pixelSize: 13
                                Accessible.role: Accessible.EditableText
                                Accessible.name: card.modelData.title !== "" ? card.modelData.title : "消息内容"
                                Accessible.readOnly: true
                                Accessible.description: text

                                FocusRing {
                                    shown: body.activeFocus
                                    radius: 4
                                }
                            }
                        }
                    }
                }
            }
        }

        QuietButton {
            objectName: "markAllReadButton"
            visible: messagesModel.markAvailable
            text: "全部标为已读"
            enabled: !messagesModel.busy
            onClicked: messagesModel.markAllRead()
        }
    }
}
