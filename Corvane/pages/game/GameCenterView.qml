import QtQuick
import QtQuick.Layouts
import Corvane

// The home page. Layout only: what it shows and does comes from GameCenterViewModel.
ColumnLayout {
    id: view
    objectName: "gameCenterView"

    // The width the frame gives the page (LauncherContentWidthKey); 1000 outside the frame.
    property real contentWidth: 1000
    readonly property GameCenterViewModel viewModel: vm

    spacing: 18

    GameCenterViewModel {
        id: vm
        model: Launcher.model
        contentWidth: view.contentWidth
    }

    // 1. Hero and player card.
    RowLayout {
        Layout.fillWidth: true
        spacing: 16

        HomeHeroCard {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.preferredHeight: 332
            vm: vm
        }
        HomePlayerCard {
            Layout.fillWidth: false
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: vm.playerCardWidth
            vm: vm
        }
    }

    // 2. Options bar.
    HomeOptionsBar {
        Layout.fillWidth: true
        vm: vm
    }

    // 3. The running game operation.
    HomeProgressPanel {
        visible: vm.progressVisible
        vm: vm
    }

    // 4. The release or catalog error.
    Row {
        objectName: "errorLine"
        visible: vm.errorVisible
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
            text: vm.errorText
            font.pixelSize: 11
            color: Theme.warning
            wrapMode: Text.Wrap
        }
    }

    // 5. The player's role.
    Loader {
        objectName: "roleSummary"
        Layout.fillWidth: true
        active: vm.signedIn
        visible: active
        sourceComponent: Component { RoleSummaryView {} }
    }

    // 6. Leaderboard heading.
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
        HomeLinkButton {
            objectName: "allRankingsLink"
            text: "全部排行榜"
            symbol: "arrow.up.right"
            symbolTrailing: true
            color: Theme.accent
            pixelSize: 11
            onClicked: vm.openPage(LauncherModel.Rankings)
        }
    }

    // 7-9. Eight leaderboard previews and the release card.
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
            vm: vm
        }
    }

    // 10. Quick tiles.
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
            onClicked: vm.openPage(LauncherModel.Quiz)
        }
        HomeQuickTile {
            objectName: "careerTile"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            symbol: "person.text.rectangle"
            text: "人员与证书"
            detail: "发现岗位，管理任职与证书"
            onClicked: vm.openPage(LauncherModel.Career)
        }
        HomeQuickTile {
            objectName: "websiteTile"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            symbol: "globe.asia.australia"
            text: "官方社区"
            detail: "游戏资讯、玩家内容与交流"
            onClicked: vm.openWebsite()
        }
    }

    HomeReinstallDialog {
        id: reinstallDialog
        objectName: "reinstallDialog"
        onAccepted: vm.confirmReinstallAccepted()
        onClosed: vm.confirmReinstall = false
    }
    Connections {
        target: vm
        function onConfirmReinstallChanged() {
            if (vm.confirmReinstall && !reinstallDialog.opened)
                reinstallDialog.open();
            else if (!vm.confirmReinstall && reinstallDialog.opened)
                reinstallDialog.close();
        }
    }
}
