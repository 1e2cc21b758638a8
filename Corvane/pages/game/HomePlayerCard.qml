import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// The player card at the right of the top row: who is signed in, four account figures, the
// cloud save, and the buttons to sign in, open the player center or refresh the account.
Panel {
    id: card
    objectName: "playerCard"
    required property GameCenterViewModel vm

    padding: 18
    contentHeight: 296

    ColumnLayout {
        anchors.fill: parent
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            PlayerAvatar {
                objectName: "playerCardAvatar"
                name: card.vm.avatarName
                url: card.vm.avatarURL
                size: 42
                color: Theme.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 7
                PlainLabel {
                    objectName: "playerGreeting"
                    Layout.fillWidth: true
                    text: card.vm.greeting
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    maximumLineCount: 1
                    elide: Text.ElideRight

                    HoverHandler { id: greetingHover }
                    PlainToolTip {
                        visible: greetingHover.hovered && text !== ""
                        text: card.vm.greetingHelp
                    }
                }
                PlainLabel {
                    objectName: "playerSubtitle"
                    Layout.fillWidth: true
                    text: card.vm.subtitle
                    font.pixelSize: 10
                    color: Theme.textMuted
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }

        GridLayout {
            objectName: "playerFigures"
            Layout.fillWidth: true
            columns: 2
            rowSpacing: 8
            columnSpacing: 8

            Repeater {
                model: card.vm.figures
                SmallMetric {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.minimumWidth: 10
                    Layout.preferredWidth: 10
                    title: modelData.title
                    value: modelData.value
                    icon: modelData.symbol
                    color: modelData.tone === "warning" ? Theme.warning
                        : modelData.tone === "info" ? Theme.info : Theme.accent
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 7
            SymbolIcon {
                name: "icloud"
                size: 11
                color: Theme.info
            }
            PlainLabel {
                text: "云端进度"
                font.pixelSize: 11
                color: Theme.textMuted
            }
            Item { Layout.fillWidth: true }
            PlainLabel {
                objectName: "cloudStatus"
                text: card.vm.cloudStatus
                font.pixelSize: 11
                color: Theme.textSecondary
            }
        }

        Item { Layout.fillHeight: true }

        AccentButton {
            objectName: "signInButton"
            visible: !card.vm.signedIn
            Layout.fillWidth: true
            compact: true
            text: "登录我的账号"
            onClicked: card.vm.signIn()
        }
        RowLayout {
            visible: card.vm.signedIn
            Layout.fillWidth: true
            spacing: 10
            QuietButton {
                objectName: "playerCenterButton"
                Layout.fillWidth: true
                font.pixelSize: 12
                text: "玩家中心"
                onClicked: card.vm.openPage(LauncherModel.Profile)
            }
            QuietButton {
                objectName: "refreshAccountButton"
                symbol: "arrow.clockwise"
                text: ""
                font.pixelSize: 12
                Accessible.name: "刷新账号数据"
                enabled: card.vm.refreshAccountEnabled
                onClicked: card.vm.refreshAccount()
            }
        }
    }
}
