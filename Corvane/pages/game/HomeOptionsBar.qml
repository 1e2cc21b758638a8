import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// The one-line strip under the top row: platform and package size, and the secondary game
// actions. Every item reads the view model; nothing is kept here.
RowLayout {
    id: bar
    objectName: "optionsBar"
    required property GameCenterViewModel vm

    spacing: 10

    Row {
        spacing: 5
        Layout.alignment: Qt.AlignVCenter
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "desktopcomputer"
            size: 11
            color: Theme.textSecondary
        }
        PlainLabel {
            objectName: "platformLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.vm.platformText
            font.pixelSize: 11
            color: Theme.textSecondary
        }
    }
    PlainLabel {
        objectName: "releaseSizeLabel"
        visible: text !== ""
        text: bar.vm.releaseSizeText
        font.pixelSize: 11
        color: Theme.textMuted
    }
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 10
    }
    QuietButton {
        objectName: "checkUpdatesButton"
        font.pixelSize: 11
        text: "检查更新"
        symbol: "arrow.clockwise"
        enabled: bar.vm.checkUpdatesEnabled
        onClicked: bar.vm.checkForUpdates()
    }
    QuietButton {
        objectName: "gameFolderButton"
        font.pixelSize: 11
        text: "游戏目录"
        symbol: "folder"
        onClicked: bar.vm.openInstallFolder()
    }
    QuietButton {
        id: servicesButton
        objectName: "playerServicesButton"
        font.pixelSize: 11
        // Drawn at its ideal size: the row never compresses it.
        Layout.minimumWidth: implicitWidth
        text: "玩家服务"
        Accessible.role: Accessible.ButtonMenu
        onClicked: servicesMenu.popup(servicesButton, 0, servicesButton.height + 4)

        HomeMenu {
            id: servicesMenu
            objectName: "playerServicesMenu"
            HomeMenuItem {
                objectName: "testersItem"
                text: "玩家测试名单"
                onTriggered: bar.vm.showRanking("testers")
            }
            HomeMenuItem {
                objectName: "taxItem"
                text: "缴税排行榜"
                onTriggered: bar.vm.showRanking("tax")
            }
            HomeMenuSeparator {}
            HomeMenuItem {
                text: "社区关卡"
                onTriggered: bar.vm.openServiceLink("community")
            }
            HomeMenuItem {
                text: "DLC 商城"
                onTriggered: bar.vm.openServiceLink("dlc")
            }
            HomeMenuItem {
                text: "模组中心"
                onTriggered: bar.vm.openServiceLink("mods")
            }
            HomeMenuItem {
                text: "电网市场"
                onTriggered: bar.vm.openServiceLink("market")
            }
            HomeMenuItem {
                objectName: "feedbackItem"
                text: "论坛反馈"
                onTriggered: bar.vm.openServiceLink("feedback")
            }
        }
    }
    QuietButton {
        objectName: "verifyButton"
        font.pixelSize: 11
        visible: bar.vm.verifyVisible
        text: "校验文件"
        enabled: bar.vm.verifyEnabled
        onClicked: bar.vm.verifyInstallation()
    }
    QuietButton {
        id: moreButton
        objectName: "moreOptionsButton"
        // Borderless, the symbol alone.
        implicitWidth: 24
        leftPadding: 0
        rightPadding: 0
        symbol: "ellipsis"
        text: ""
        helpText: "更多游戏选项"
        Accessible.name: "更多游戏选项"
        Accessible.role: Accessible.ButtonMenu
        background: Item {}
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                name: "ellipsis"
                size: 14
                color: Theme.textSecondary
            }
        }
        onClicked: moreMenu.popup(moreButton, moreButton.width - 200, moreButton.height + 4)

        HomeMenu {
            id: moreMenu
            objectName: "moreOptionsMenu"
            width: 200
            HomeMenuItem {
                objectName: "reinstallItem"
                text: "修复或重新安装游戏"
                enabled: bar.vm.reinstallEnabled
                onTriggered: bar.vm.confirmReinstall = true
            }
            HomeMenuSeparator {}
            HomeMenuItem {
                objectName: "installLocationItem"
                text: "安装位置设置"
                onTriggered: bar.vm.openPage(LauncherModel.Settings)
            }
        }
    }
}
