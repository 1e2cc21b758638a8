pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvane.Pages

// "玩家排行榜": group tabs, board chips, the podium and the leaderboard list. Layout only; the
// view model holds every rule.
ColumnLayout {
    id: page
    objectName: "rankingsView"

    // The width the frame gives the page (LauncherContentWidthKey); 1000 outside the frame.
    property real contentWidth: 1000
    readonly property RankingsViewModel viewModel: vm

    spacing: 20

    RankingsViewModel {
        id: vm
        model: Launcher.model
        contentWidth: page.contentWidth
    }

    // Header.
    RowLayout {
        Layout.fillWidth: true

        SectionHeading {
            Layout.fillWidth: true
            title: "玩家排行榜"
            subtitle: "每一度电，记录你的经营成绩。"
        }
        QuietButton {
            objectName: "rankingsRefreshButton"
            text: "刷新榜单"
            symbol: "arrow.clockwise"
            enabled: vm.refreshEnabled
            onClicked: vm.refresh()
        }
    }

    // Group tabs: five equal shares whose underlines form one bar.
    RowLayout {
        objectName: "rankingGroupTabs"
        Layout.fillWidth: true
        Layout.topMargin: 6
        spacing: 0

        // By count: a new selection updates the tabs in place, so the pressed one keeps the focus.
        Repeater {
            model: vm.groups.length
            // A page tab to assistive technology, checked while its group is shown: the tab's
            // own role and state, which Qt Quick tells whenever a screen reader asks.
            delegate: T.TabButton {
                id: tab
                required property int index
                readonly property var modelData: vm.groups[index] ?? { title: "", icon: "", selected: false }
                readonly property bool selected: modelData.selected

                objectName: "rankingGroupTab-" + modelData.title
                Layout.fillWidth: true
                Layout.preferredWidth: 100
                focusPolicy: Qt.StrongFocus
                text: modelData.title
                checked: selected
                Accessible.name: modelData.title
                // Told also where Qt Quick keeps the button's state to itself (no reader yet).
                Accessible.checkable: true
                Accessible.checked: selected
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: page.viewModel.selectGroup(modelData.title)

                implicitHeight: implicitContentHeight
                implicitWidth: implicitContentWidth
                contentItem: ColumnLayout {
                    spacing: 14
                    Row {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 6
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: tab.modelData.icon
                            size: 13
                            color: tab.selected ? Theme.accent : Theme.textMuted
                        }
                        PlainLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            text: tab.modelData.title
                            font.pixelSize: 13
                            font.weight: tab.selected ? Font.DemiBold : Font.Normal
                            color: tab.selected ? Theme.accent : Theme.textMuted
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 2
                        color: tab.selected ? Theme.accent : Theme.divider
                    }
                }
                // Inside the tab: the tabs stand edge to edge.
                FocusRing {
                    shown: tab.visualFocus
                    spread: 0
                    radius: 4
                }
            }
        }
    }

    // Board chips and badges.
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Repeater {
            model: vm.chips.length
            delegate: FilterChip {
                required property int index
                readonly property var modelData: vm.chips[index] ?? { metric: "", title: "", selected: false }
                objectName: "rankingChip-" + modelData.metric
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth)
                Layout.minimumWidth: 40
                title: modelData.title
                selected: modelData.selected
                onClicked: page.viewModel.selectMetric(modelData.metric)
            }
        }
        Item {
            Layout.fillWidth: true
        }
        StatusBadge {
            objectName: "rankingMyRankBadge"
            visible: vm.myRankBadge !== ""
            text: vm.myRankBadge
            color: Theme.warning
        }
        StatusBadge {
            objectName: "rankingLimitBadge"
            text: vm.limitBadge
            color: vm.color
        }
    }

    // Podium: the board's own first three rows, in equal shares of the width and of one height
    // (the tallest card's), set here rather than by a layout: a long name or figure must never
    // widen its card and push the others out of line.
    Item {
        id: podium
        objectName: "rankingPodium"
        Layout.fillWidth: true
        implicitHeight: cardHeight
        visible: vm.podium.length > 0
        readonly property int spacing: 12
        readonly property real cardWidth: vm.podium.length > 0
            ? (width - spacing * (vm.podium.length - 1)) / vm.podium.length : 0
        readonly property real cardHeight: {
            let tallest = 0;
            for (let i = 0; i < children.length; ++i)
                if (children[i].objectName === "rankingPodiumCard")
                    tallest = Math.max(tallest, children[i].implicitHeight);
            return tallest;
        }

        Repeater {
            model: vm.podium
            delegate: Panel {
                id: podiumCard
                required property var modelData
                required property int index
                objectName: "rankingPodiumCard"
                x: index * (podium.cardWidth + podium.spacing)
                width: podium.cardWidth
                height: podium.cardHeight
                padding: 16
                Accessible.role: Accessible.Grouping
                Accessible.name: "第 " + modelData.rank + " 名 " + modelData.name + " " + modelData.valueHelp

                ColumnLayout {
                    width: parent.width
                    spacing: 14

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        RankNumber {
                            rank: podiumCard.modelData.rank
                        }
                        // The name takes the room up to the crown.
                        PlainLabel {
                            objectName: "rankingPodiumName"
                            Layout.fillWidth: true
                            text: podiumCard.modelData.name
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            HoverHandler { id: podiumNameHover }
                            PlainToolTip {
                                visible: podiumNameHover.hovered && text !== ""
                                text: podiumCard.modelData.name
                            }
                        }
                        SymbolIcon {
                            objectName: "rankingCrown"
                            visible: podiumCard.modelData.crown
                            name: "crown.fill"
                            size: 14
                            color: Theme.warning
                        }
                    }
                    // Shrinks to 60 % to stay on one line, then wraps to a second: a figure of
                    // any length stays whole inside its card.
                    PlainLabel {
                        id: podiumValue
                        objectName: "rankingPodiumValue"
                        Layout.fillWidth: true
                        text: podiumCard.modelData.value
                        color: podiumCard.modelData.valueColor
                        font.pixelSize: valueMetrics.advanceWidth > 0 && width > 0
                            ? 21 * Math.max(0.6, Math.min(1, width / valueMetrics.advanceWidth)) : 21
                        font.weight: Font.DemiBold
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        TextMetrics {
                            id: valueMetrics
                            text: podiumValue.text
                            font.pixelSize: 21
                            font.weight: Font.DemiBold
                            font.family: podiumValue.font.family
                        }
                        HoverHandler { id: podiumValueHover }
                        PlainToolTip {
                            visible: podiumValueHover.hovered && text !== ""
                            text: podiumCard.modelData.valueHelp
                        }
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        text: podiumCard.modelData.caption
                        font.pixelSize: 10
                        color: Theme.textMuted
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }

    // The leaderboard.
    Panel {
        objectName: "rankingBoardPanel"
        padding: 0

        RankingList {
            width: parent.width
            viewModel: vm
        }
    }
}
