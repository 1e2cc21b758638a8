import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// "版本动态": the release the platform offers the account, or why there is none.
Panel {
    id: card
    objectName: "releaseCard"
    required property GameCenterViewModel vm

    padding: 18
    contentHeight: 222

    ColumnLayout {
        anchors.fill: parent
        spacing: 14

        CardHeading {
            Layout.fillWidth: true
            title: "版本动态"
            icon: "clock.arrow.circlepath"
            color: Theme.info
            actionTitle: "全部记录"
            onAction: card.vm.openPage(LauncherModel.Versions)
        }

        // Release rows.
        ColumnLayout {
            objectName: "releaseRows"
            visible: card.vm.releaseCardBody === GameCenterViewModel.ReleaseRows
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 14

            RowLayout {
                spacing: 8
                PlainLabel {
                    objectName: "releaseVersion"
                    text: card.vm.releaseVersionText
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                }
                StatusBadge {
                    objectName: "releaseChannel"
                    Layout.alignment: Qt.AlignVCenter
                    text: card.vm.releaseChannelText
                    color: Theme.success
                }
            }
            PlainLabel {
                objectName: "releaseNotes"
                Layout.fillWidth: true
                text: card.vm.releaseNotesText
                font.pixelSize: 12
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: 20
                maximumLineCount: 5
                elide: Text.ElideRight
            }
            Item { Layout.fillHeight: true }
            PlainLink {
                objectName: "releaseHistoryLink"
                text: "查看游戏历史记录"
                pixelSize: 11
                color: Theme.accent
                onClicked: card.vm.openPage(LauncherModel.Versions)
            }
        }

        StateMessage {
            objectName: "releaseSignInMessage"
            visible: card.vm.releaseCardBody === GameCenterViewModel.SignInMessage
            Layout.fillHeight: true
            icon: "person.crop.circle"
            title: "登录后查看 Mac 版本"
            detail: "官网按账号提供稳定版或提前体验版。"
        }

        StateMessage {
            objectName: "releaseErrorMessage"
            visible: card.vm.releaseCardBody === GameCenterViewModel.ErrorMessage
            Layout.fillHeight: true
            icon: "wifi.exclamationmark"
            title: "更新记录暂不可用"
            detail: card.vm.releaseErrorText
        }

        Item {
            objectName: "releaseLoading"
            visible: card.vm.releaseCardBody === GameCenterViewModel.LoadingState
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                anchors.centerIn: parent
                spacing: 12
                LoadingIndicator {
                    objectName: "releaseLoadingIndicator"
                    anchors.horizontalCenter: parent.horizontalCenter
                    implicitWidth: 22
                    implicitHeight: 22
                    running: parent.parent.visible
                }
                PlainLabel {
                    text: "正在获取版本信息…"
                    font.pixelSize: 12
                    color: Theme.textMuted
                }
            }
        }
    }
}
