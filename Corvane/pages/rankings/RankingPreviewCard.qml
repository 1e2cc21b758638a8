pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvane.Pages

// A home-page card with the top three rows of one leaderboard and a link to the whole board.
// `metric` is the board's raw value ("powerIncome"); `alternatives` the raw values offered as
// chips (only the power-income card has them).
Panel {
    id: card
    objectName: "rankingPreviewCard"

    property string metric: "powerIncome"
    property var alternatives: []
    readonly property RankingPreviewViewModel viewModel: vm

    padding: 16
    // The stack's fixed height.
    contentHeight: 226
    Accessible.role: Accessible.Grouping
    Accessible.name: vm.title

    ColumnLayout {
        width: parent.width
        height: parent.height
        spacing: 12

        RankingPreviewViewModel {
            id: vm
            model: Launcher.model
            metric: card.metric
            alternatives: card.alternatives
        }

        // Heading with the "全部" link.
        CardHeading {
            objectName: "rankingPreviewHeading"
            Layout.fillWidth: true
            title: vm.title
            icon: vm.icon
            color: vm.color
            actionTitle: "全部"
            actionObjectName: "rankingPreviewAll"
            onAction: vm.openAll()
        }

        // Second line: the alternative chips, or the caption with "TOP 3".
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 30

            RowLayout {
                anchors.fill: parent
                visible: vm.chips.length > 0
                spacing: 5
                // By count: a new choice updates the chips in place, so the pressed one keeps the focus.
                Repeater {
                    model: vm.chips.length
                    // One choice between the card's boards: a radio button to assistive technology,
                    // checked while its board is shown (the button's own state, which Qt Quick
                    // tells whenever a screen reader asks).
                    delegate: T.RadioButton {
                        id: chip
                        required property int index
                        readonly property var modelData: vm.chips[index] ?? { metric: "", title: "", selected: false }
                        objectName: "rankingPreviewChip-" + modelData.metric
                        Layout.fillWidth: true
                        Layout.preferredWidth: 100
                        Layout.preferredHeight: 30
                        focusPolicy: Qt.StrongFocus
                        text: modelData.title
                        checked: modelData.selected
                        Accessible.name: modelData.title
                        // Told also where Qt Quick keeps the button's state to itself (no reader yet).
                        Accessible.checkable: true
                        Accessible.checked: modelData.selected
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: card.viewModel.choose(modelData.metric)
                        contentItem: Text {
                            text: chip.modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: chip.modelData.selected ? Theme.accent : Theme.textMuted
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            radius: 5
                            color: chip.modelData.selected ? Theme.rowStripe : Theme.surface
                            border.width: chip.visualFocus ? 2 : 1
                            border.color: chip.visualFocus ? Theme.accent
                                : chip.modelData.selected ? Theme.faded(Theme.accent, 0.35) : Theme.divider
                        }
                    }
                }
            }
            RowLayout {
                anchors.fill: parent
                visible: vm.chips.length === 0
                PlainLabel {
                    objectName: "rankingPreviewCaption"
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: vm.caption
                    font.pixelSize: 11
                    color: Theme.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Item {
                    Layout.fillWidth: true
                }
                PlainLabel {
                    text: "TOP 3"
                    font.pixelSize: 9
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    color: Theme.textMuted
                }
            }
        }

        // The board area: exactly one state.
        Item {
            id: boardArea
            objectName: "rankingPreviewBoard"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 157

            // Sign-in, error and empty: symbol, title, detail and (sign-in, error) a button.
            ColumnLayout {
                id: placeholder
                objectName: "rankingPreviewPlaceholder"
                readonly property string state: vm.state
                anchors.centerIn: parent
                width: parent.width
                visible: state === "signIn" || state === "error" || state === "empty"
                spacing: 9

                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: placeholder.state === "signIn" ? "lock"
                        : placeholder.state === "error" ? "wifi.exclamationmark" : "chart.bar.xaxis"
                    size: 23
                    color: Theme.faded(Theme.textMuted, 0.75)
                }
                PlainLabel {
                    objectName: "rankingPreviewPlaceholderTitle"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: placeholder.width
                    text: placeholder.state === "signIn" ? vm.signInTitle
                        : placeholder.state === "error" ? "榜单暂时不可用" : "暂无排行数据"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                }
                PlainLabel {
                    objectName: "rankingPreviewPlaceholderDetail"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: placeholder.width
                    visible: text !== ""
                    text: placeholder.state === "signIn" ? vm.caption
                        : placeholder.state === "error" ? vm.errorDetail : vm.emptyDetail
                    font.pixelSize: 10
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                PlainLink {
                    objectName: "rankingPreviewAction"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 3
                    visible: placeholder.state === "signIn" || placeholder.state === "error"
                    text: placeholder.state === "signIn" ? "登录账号" : "重新加载"
                    // Named by the board it opens, as every card's button reads "登录账号".
                    Accessible.name: placeholder.state === "signIn" ? "登录账号以查看" + vm.title : text
                    pixelSize: 11
                    color: Theme.accent
                    onClicked: placeholder.state === "signIn" ? vm.signIn() : vm.reloadBoard()
                }
                // The whole error placeholder carries the error text.
                HoverHandler {
                    id: placeholderHover
                }
                PlainToolTip {
                    visible: placeholderHover.hovered && placeholder.state === "error" && text !== ""
                    text: vm.errorText
                }
            }

            // Loading.
            ColumnLayout {
                objectName: "rankingPreviewLoading"
                anchors.centerIn: parent
                visible: vm.state === "loading"
                spacing: 12
                LoadingIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    running: parent.visible
                }
                PlainLabel {
                    Layout.alignment: Qt.AlignHCenter
                    text: "正在同步榜单…"
                    font.pixelSize: 12
                    color: Theme.textMuted
                }
            }

            // The top three rows, kept at the top.
            Column {
                objectName: "rankingPreviewRows"
                width: parent.width
                visible: vm.state === "rows"
                spacing: 0

                Repeater {
                    model: vm.rows
                    delegate: Column {
                        id: previewRow
                        required property var modelData
                        width: parent.width
                        Accessible.role: Accessible.Row
                        Accessible.name: "第 " + modelData.rank + " 名 " + modelData.name + " " + modelData.valueHelp

                        Rectangle {
                            visible: !previewRow.modelData.first
                            width: parent.width
                            height: 1
                            color: Theme.divider
                        }
                        RowLayout {
                            objectName: "rankingPreviewRow"
                            width: parent.width
                            height: 51
                            spacing: 11

                            RankNumber {
                                objectName: "rankingPreviewRank"
                                rank: previewRow.modelData.rank
                                compact: true
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 5
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 5
                                    PlainLabel {
                                        objectName: "rankingPreviewName"
                                        Layout.fillWidth: true
                                        Layout.maximumWidth: Math.ceil(implicitWidth)
                                        text: previewRow.modelData.name
                                        font.pixelSize: 12
                                        font.weight: Font.Medium
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        HoverHandler { id: previewNameHover }
                                        PlainToolTip {
                                            visible: previewNameHover.hovered && text !== ""
                                            text: previewRow.modelData.name
                                        }
                                    }
                                    PlainLabel {
                                        objectName: "rankingPreviewYou"
                                        visible: previewRow.modelData.own
                                        text: "你"
                                        font.pixelSize: 9
                                        color: Theme.accent
                                    }
                                    Item {
                                        Layout.fillWidth: true
                                    }
                                }
                                FittedFigure {
                                    objectName: "rankingPreviewValue"
                                    Layout.fillWidth: true
                                    text: previewRow.modelData.value
                                    helpText: previewRow.modelData.valueHelp
                                    pixelSize: 12
                                    minimumScale: 1
                                    color: previewRow.modelData.valueColor
                                }
                            }
                            PlainLabel {
                                visible: previewRow.modelData.title !== ""
                                Layout.maximumWidth: 72
                                text: previewRow.modelData.title
                                font.pixelSize: 10
                                color: Theme.textMuted
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                HoverHandler { id: titleHover }
                                PlainToolTip {
                                    visible: titleHover.hovered && text !== ""
                                    text: previewRow.modelData.title
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
