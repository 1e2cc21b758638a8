import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// The home page. Layout only: what it shows and does comes from GameCenterViewModel.
ColumnLayout {
    id: view
    objectName: "gameCenterView"

    // The width the frame gives the page (LauncherContentWidthKey); 1000 outside the frame.
    property real contentWidth: 1000
    readonly property GameCenterViewModel viewModel: home

    spacing: 18

    GameCenterViewModel {
        id: home
        model: Launcher.model
        contentWidth: view.contentWidth
    }

    // Hero and player card, both 332 high; the card has the width the page's rule gives it.
    // Placed by bindings, not a row layout: the widths follow the page width at once.
    Item {
        Layout.fillWidth: true
        implicitHeight: 332

        HomeHeroCard {
            width: Math.max(0, parent.width - playerCard.width - 16)
            height: 332
            vm: home
        }
        HomePlayerCard {
            id: playerCard
            x: parent.width - width
            width: home.playerCardWidth
            vm: home
        }
    }

    // Options bar.
    HomeOptionsBar {
        Layout.fillWidth: true
        vm: home
    }

    // The running game operation.
    HomeProgressPanel {
        visible: home.progressVisible
        vm: home
    }

    // The release or catalog error.
    Row {
        objectName: "errorLine"
        visible: home.errorVisible
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "wifi.exclamationmark"
            size: 11
            color: Theme.warning
        }
        PlainLabel {
            objectName: "errorText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, view.width - 16)
            text: home.errorText
            font.pixelSize: 11
            color: Theme.warning
            wrapMode: Text.Wrap
        }
    }

    // The player's role.
    Loader {
        objectName: "roleSummary"
        Layout.fillWidth: true
        active: home.signedIn
        // The summary draws nothing while the dashboard names no role: no gap is left for it
        // then. (Its own visibility cannot be read here: it follows the loader's.)
        visible: active && ((item as RoleSummaryView)?.viewModel.shown ?? false)
        sourceComponent: Component { RoleSummaryView {} }
    }

    // Leaderboard heading.
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 8
        PlainLabel {
            Layout.alignment: Qt.AlignBaseline
            text: "玩家与经营"
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        PlainLabel {
            Layout.alignment: Qt.AlignBaseline
            text: "社区排行概览"
            font.pixelSize: 11
            color: Theme.textMuted
        }
        Item { Layout.fillWidth: true }
        PlainLink {
            objectName: "allRankingsLink"
            text: "全部排行榜"
            symbol: "arrow.up.right"
            symbolTrailing: true
            color: Theme.accent
            pixelSize: 11
            onClicked: home.openPage(LauncherModel.Rankings)
        }
    }

    // Eight leaderboard previews and the release card.
    RowLayout {
        Layout.fillWidth: true
        spacing: 14
        RankingPreviewCard {
            objectName: "previewPowerIncome"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            metric: "powerIncome"
            alternatives: ["powerIncome", "cityProfit"]
        }
        RankingPreviewCard {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            metric: "balance"
        }
        RankingPreviewCard {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            metric: "knowledge"
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 14
        RankingPreviewCard {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            metric: "tax"
        }
        RankingPreviewCard {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            metric: "debt"
        }
        RankingPreviewCard {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            metric: "popularity"
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 14
        RankingPreviewCard {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            metric: "complaints"
        }
        RankingPreviewCard {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            metric: "testers"
        }
        HomeReleaseCard {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            vm: home
        }
    }

    // Quick tiles.
    RowLayout {
        objectName: "quickTiles"
        Layout.fillWidth: true
        spacing: 14
        HomeQuickTile {
            objectName: "quizTile"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            symbol: "lightbulb"
            text: "知识挑战"
            detail: "答题积累知识，查看挑战成绩"
            onClicked: home.openPage(LauncherModel.Quiz)
        }
        HomeQuickTile {
            objectName: "careerTile"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            symbol: "person.text.rectangle"
            text: "人员与证书"
            detail: "发现岗位，管理任职与证书"
            onClicked: home.openPage(LauncherModel.Career)
        }
        HomeQuickTile {
            objectName: "websiteTile"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            symbol: "globe.asia.australia"
            text: "官方社区"
            detail: "游戏资讯、玩家内容与交流"
            onClicked: home.openWebsite()
        }
    }

    // Any way of closing it answers it; only "重新安装" reinstalls.
    ConfirmDialog {
        objectName: "reinstallDialog"
        shown: home.confirmReinstall
        title: "重新下载并安装游戏？"
        message: "将校验并替换游戏程序，保留模组、DLC 和存档目录。"
        actionText: "重新安装"
        actionObjectName: "confirmReinstallButton"
        cancelObjectName: "cancelReinstallButton"
        onAccepted: home.confirmReinstallAccepted()
        onClosed: home.confirmReinstall = false
    }
}
