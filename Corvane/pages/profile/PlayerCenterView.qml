import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// The player center: header, then the sign-in prompt or the profile card beside (or above) the
// figures column, and the maps, ledger and achievements sheets. Layout only: the texts and
// rules live in PlayerCenterViewModel.
ColumnLayout {
    id: page
    objectName: "playerCenterView"

    // The width the frame gives the page (LauncherContentWidthKey); 1000 outside the frame.
    property real contentWidth: 1000
    readonly property PlayerCenterViewModel viewModel: vm
    readonly property bool wide: vm.sideBySide(contentWidth)

    spacing: 22

    PlayerCenterViewModel {
        id: vm
        model: Launcher.model
    }

    RowLayout {
        Layout.fillWidth: true
        SectionHeading {
            Layout.fillWidth: true
            title: "玩家中心"
            subtitle: "账户资产、游戏进度与个人权益"
        }
        QuietButton {
            objectName: "refreshProfileButton"
            text: "刷新资料"
            symbol: "arrow.clockwise"
            enabled: vm.refreshEnabled
            onClicked: vm.refreshProfile()
        }
    }

    LoginRequiredView {
        objectName: "playerLoginRequired"
        visible: !vm.signedIn
        Layout.fillWidth: true
    }

    // One container for both arrangements, so its children keep their identity and state when
    // the width crosses 850.
    GridLayout {
        id: body
        objectName: "playerBody"
        visible: vm.signedIn
        Layout.fillWidth: true
        columns: page.wide ? 2 : 1
        columnSpacing: 16
        rowSpacing: 16

        Panel {
            objectName: "profilePanel"
            padding: 18
            Layout.fillWidth: !page.wide
            Layout.preferredWidth: page.wide ? 310 : -1
            Layout.maximumWidth: page.wide ? 310 : 100000
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft

            ColumnLayout {
                width: parent.width
                spacing: 13

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    PlayerAvatar {
                        objectName: "profileAvatar"
                        name: vm.name
                        url: vm.avatarURL
                        size: 54
                        color: Theme.accent
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        PlainLabel {
                            objectName: "profileName"
                            Layout.fillWidth: true
                            text: vm.name
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        PlainLabel {
                            objectName: "profileUsername"
                            Layout.fillWidth: true
                            text: "@" + vm.username
                            font.pixelSize: 11
                            font.family: "monospace"
                            color: Theme.textMuted
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
                PlayerInfoRow {
                    objectName: "emailRow"
                    visible: vm.email !== ""
                    title: "邮箱"
                    icon: "envelope"
                    value: vm.email
                }
                PlayerInfoRow {
                    objectName: "playerIDRow"
                    title: "玩家 ID"
                    icon: "person.crop.circle"
                    value: vm.userIDText
                }
                PlayerInfoRow {
                    objectName: "devicesRow"
                    title: "已绑定设备"
                    icon: "desktopcomputer"
                    value: vm.devicesText
                }
                PlainLink {
                    objectName: "accountPageLink"
                    color: Theme.accent
                    pixelSize: 11
                    text: "管理官网账号 ↗"
                    onClicked: vm.openAccountPage()
                }
            }
        }

        PlayerFigures {
            objectName: "figuresColumn"
            vm: vm
            columnWidth: vm.figuresWidth(page.contentWidth)
            Layout.fillWidth: true
            Layout.preferredWidth: columnWidth
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft
        }
    }

    Sheet {
        objectName: "mapsSheet"
        shown: vm.showMaps
        sheet: Component { TerrainMapsView {} }
        onDismissed: vm.showMaps = false
    }
    Sheet {
        objectName: "ledgerSheet"
        shown: vm.showLedger
        sheet: Component { WalletLedgerView {} }
        onDismissed: vm.showLedger = false
    }
    Sheet {
        objectName: "achievementsSheet"
        shown: vm.showAchievements
        sheet: Component { PlayerAchievementsView {} }
        onDismissed: vm.showAchievements = false
    }
}
