pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The figures column: the unavailable card, the syncing card or the figures, chosen by the
// view model (the error first). `columnWidth` is the width the page gives the column.
ColumnLayout {
    id: root
    property PlayerCenterViewModel vm
    property real columnWidth: 1000

    spacing: 16

    // Unavailable
    Panel {
        objectName: "figuresUnavailable"
        visible: root.vm.content === PlayerCenterViewModel.Unavailable
        padding: 18
        ColumnLayout {
            width: parent.width
            spacing: 8
            StateMessage {
                Layout.fillWidth: true
                icon: "wifi.exclamationmark"
                title: "玩家资料暂不可用"
                detail: root.vm.summaryErrorText
            }
            QuietButton {
                objectName: "resyncButton"
                Layout.alignment: Qt.AlignHCenter
                text: "重新同步"
                enabled: !(Launcher.model && Launcher.model.accountBusy)
                onClicked: root.vm.refreshProfile()
            }
        }
    }

    // Syncing
    Panel {
        objectName: "figuresSyncing"
        visible: root.vm.content === PlayerCenterViewModel.Syncing
        padding: 18
        ColumnLayout {
            width: parent.width
            spacing: 14
            LoadingIndicator {
                Layout.topMargin: 50
                Layout.alignment: Qt.AlignHCenter
                running: parent.visible
            }
            PlainLabel {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 50
                text: "正在同步玩家资料…"
                font.pixelSize: 13
                color: Theme.textMuted
            }
        }
    }

    // Figures
    ColumnLayout {
        objectName: "figuresContent"
        visible: root.vm.content === PlayerCenterViewModel.Figures
        Layout.fillWidth: true
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            PlainLabel {
                text: "我的资产"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            PlainLabel {
                text: "不同账户余额独立记账"
                font.pixelSize: 11
                color: Theme.textMuted
            }
            Item { Layout.fillWidth: true }
        }
        GridLayout {
            objectName: "assetGrid"
            Layout.fillWidth: true
            columns: root.vm.assetColumns(root.columnWidth)
            columnSpacing: 12
            rowSpacing: 12
            Repeater {
                model: [
                    { title: "金币余额", value: root.vm.goldBalance, unit: "金币", icon: "circle.hexagongrid", color: Theme.warning },
                    { title: "收益电网券", value: root.vm.earnedVoucherBalance, unit: "电网券", icon: "ticket", color: Theme.accent },
                    { title: "Nexo 学习券", value: root.vm.nexoVoucherBalance, unit: "学习券", icon: "graduationcap", color: Theme.info },
                    { title: "银行未偿还本金", value: root.vm.loanOutstanding, unit: "电网券", icon: "building.columns", color: Theme.warning }
                ]
                DashboardMetric {
                    id: assetTile
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.minimumWidth: 10
                    Layout.preferredWidth: 10
                    Layout.fillHeight: true
                    title: assetTile.modelData.title
                    value: assetTile.modelData.value
                    unit: assetTile.modelData.unit
                    icon: assetTile.modelData.icon
                    color: assetTile.modelData.color
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            PlainLabel {
                text: "实缴税款"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Item { Layout.fillWidth: true }
            PlainLink {
                objectName: "taxRankingLink"
                color: Theme.accent
                text: "查看缴税排行榜  ›"
                pixelSize: 12
                onClicked: root.vm.showRanking("tax")
            }
        }
        GridLayout {
            objectName: "taxGrid"
            Layout.fillWidth: true
            columns: 3
            columnSpacing: 12
            rowSpacing: 12
            Repeater {
                model: root.vm.taxTiles
                PlayerTaxTile {
                    id: taxTile
                    required property var modelData
                    required property int index
                    objectName: "taxTile" + taxTile.index
                    Layout.fillWidth: true
                    Layout.minimumWidth: 10
                    Layout.preferredWidth: 10
                    title: taxTile.modelData.title
                    value: taxTile.modelData.value
                    caption: taxTile.modelData.caption
                    help: taxTile.modelData.help
                    onClicked: root.vm.showRanking("tax")
                }
            }
        }

        GridLayout {
            objectName: "cardRow"
            Layout.fillWidth: true
            columns: root.vm.cardsSideBySide(root.columnWidth) ? 2 : 1
            columnSpacing: 16
            rowSpacing: 16

            Panel {
                objectName: "progressCard"
                padding: 18
                Layout.preferredWidth: 10
                Layout.alignment: Qt.AlignTop
                ColumnLayout {
                    width: parent.width
                    spacing: 18
                    CardHeading {
                        Layout.fillWidth: true
                        title: "云端进度"
                        icon: "icloud"
                        color: Theme.info
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        StatusBadge {
                            objectName: "cloudStatusBadge"
                            text: root.vm.cloudStatus
                            color: root.vm.layoutSaved ? Theme.success : Theme.textMuted
                        }
                        Item { Layout.fillWidth: true }
                        PlainLabel {
                            text: root.vm.nuclearLevelText
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: Theme.accent
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Theme.divider
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        text: root.vm.playerDataText
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                    QuietButton {
                        objectName: "mapsButton"
                        text: "我的地图"
                        symbol: "map"
                        onClicked: root.vm.showMaps = true
                    }
                    PlayerInfoRow { title: "完成战役"; icon: "flag.checkered"; value: root.vm.missionsText }
                    PlayerInfoRow { title: "游戏时长"; icon: "clock"; value: root.vm.playHoursText }
                    PlayerInfoRow { title: "游戏日期"; icon: "calendar"; value: root.vm.gameDateText }
                    PlainLabel {
                        Layout.fillWidth: true
                        text: root.vm.closingNote
                        font.pixelSize: 11
                        color: Theme.textMuted
                        wrapMode: Text.Wrap
                    }
                }
            }

            Panel {
                objectName: "rewardsCard"
                padding: 18
                Layout.preferredWidth: 10
                Layout.alignment: Qt.AlignTop
                ColumnLayout {
                    width: parent.width
                    spacing: 18
                    CardHeading {
                        Layout.fillWidth: true
                        title: "收益与记录"
                        icon: "chart.line.uptrend.xyaxis"
                        color: Theme.accent
                    }
                    PlayerInfoRow { title: "待入账奖励"; icon: "hourglass"; value: root.vm.pendingRewardText }
                    PlayerInfoRow { title: "累计营收"; icon: "chart.bar"; value: root.vm.lifetimeRevenueText }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Theme.divider
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        text: "查询最近 72 小时的收益电网券收支，核对每笔变动与入账后的余额。"
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: font.pixelSize + 10
                    }
                    QuietButton {
                        objectName: "achievementsButton"
                        text: "我的成就"
                        symbol: "rosette"
                        onClicked: root.vm.showAchievements = true
                    }
                    QuietButton {
                        objectName: "ledgerButton"
                        text: "查看收支明细"
                        symbol: "list.bullet.rectangle"
                        onClicked: root.vm.showLedger = true
                    }
                    PlainLink {
                        objectName: "debtRankingLink"
                        color: Theme.accent
                        pixelSize: 11
                        text: "查看银行负债榜"
                        symbol: "arrow.up.right"
                        onClicked: root.vm.showRanking("debt")
                    }
                }
            }
        }
    }
}
