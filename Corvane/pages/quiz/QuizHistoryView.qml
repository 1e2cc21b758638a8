pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The quiz history sheet: recent papers, and the wrong-answer review of one. Layout only: the
// state and the loads live in QuizHistoryViewModel.
Rectangle {
    id: view
    objectName: "quizHistoryView"
    signal dismiss()
    // A dialog to assistive technology, named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: sheetHeading.title
    Accessible.description: sheetHeading.subtitle
    readonly property QuizHistoryViewModel viewModel: vm

    implicitWidth: 730
    implicitHeight: 540
    color: Theme.background
    radius: 12
    border.width: 1
    border.color: Theme.border

    QuizHistoryViewModel {
        id: vm
        model: Launcher.model
    }

    function toneColor(tone) {
        return tone === "success" ? Theme.success : tone === "warning" ? Theme.warning : Theme.textSecondary;
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        SheetHeading {
            id: sheetHeading
            title: vm.reviewMode ? "错题回顾" : "答题记录"
            subtitle: vm.reviewMode ? "核对所选答案、正确选项与解析" : "最近 50 份试卷"
            closeObjectName: "historyCloseButton"
            onCloseClicked: view.dismiss()
            QuietButton {
                objectName: "historyRefreshButton"
                visible: !vm.reviewMode
                text: "刷新"
                enabled: !vm.busy
                onClicked: vm.refresh()
            }
            QuietButton {
                objectName: "historyBackButton"
                visible: vm.reviewMode
                text: "返回列表"
                onClicked: vm.backToList()
            }
        }

        PlainLabel {
            objectName: "historyError"
            Layout.fillWidth: true
            visible: vm.error !== null
            text: vm.error !== null ? vm.error : ""
            color: Theme.warning
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }

        LoadingIndicator {
            visible: vm.busy
            running: vm.busy
            implicitWidth: 20
            implicitHeight: 20
            Accessible.name: "正在加载"
        }

        Flickable {
            id: scroller
            objectName: "historyList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: entries.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: entries
                width: scroller.width - 12
                spacing: 12

                StateMessage {
                    objectName: "historyEmpty"
                    visible: !vm.reviewMode && vm.history.length === 0 && !vm.busy && vm.error === null
                    icon: "tray"
                    title: "还没有答题记录"
                }
                Repeater {
                    model: vm.reviewMode ? [] : vm.history
                    Panel {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: "historyRow" + index
                        padding: 16
                        RowLayout {
                            width: row.availableWidth
                            spacing: 14
                            ColumnLayout {
                                spacing: 8
                                PlainLabel {
                                    text: row.modelData.title
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                }
                                PlainLabel {
                                    text: row.modelData.time
                                    font.pixelSize: 11
                                    color: Theme.textMuted
                                }
                            }
                            Item { Layout.fillWidth: true }
                            ColumnLayout {
                                visible: row.modelData.submitted
                                spacing: 6
                                PlainLabel {
                                    objectName: "historyScore"
                                    Layout.alignment: Qt.AlignRight
                                    text: row.modelData.scoreLine
                                    font.pixelSize: 12
                                }
                                PlainLabel {
                                    objectName: "historyReward"
                                    Layout.alignment: Qt.AlignRight
                                    text: row.modelData.rewardLine
                                    font.pixelSize: 12
                                    color: Theme.accent
                                }
                            }
                            QuietButton {
                                objectName: "reviewButton" + row.index
                                visible: row.modelData.submitted
                                text: "错题回顾"
                                enabled: !vm.busy
                                onClicked: vm.review(row.modelData.attemptId)
                            }
                            PlainLabel {
                                visible: !row.modelData.submitted
                                text: "未提交"
                                font.pixelSize: 12
                                color: Theme.textMuted
                            }
                        }
                    }
                }

                StateMessage {
                    objectName: "reviewEmpty"
                    visible: vm.reviewMode && vm.reviewItems.length === 0
                    icon: "checkmark.circle"
                    title: "本卷没有错题"
                }
                Repeater {
                    model: vm.reviewMode ? vm.reviewItems : []
                    Panel {
                        id: item
                        required property var modelData
                        required property int index
                        objectName: "reviewItem" + index
                        padding: 18
                        ColumnLayout {
                            width: item.availableWidth
                            spacing: 12
                            QuizSelectableText {
                                Layout.fillWidth: true
                                text: item.modelData.stem
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            Repeater {
                                model: item.modelData.options
                                RowLayout {
                                    id: choice
                                    required property var modelData
                                    required property int index
                                    objectName: "reviewOption" + item.index + "_" + index
                                    readonly property color tone: view.toneColor(modelData.tone)
                                    Layout.fillWidth: true
                                    spacing: 8
                                    SymbolIcon {
                                        objectName: "reviewOptionIcon"
                                        Layout.alignment: Qt.AlignTop
                                        Layout.topMargin: 2
                                        name: choice.modelData.icon
                                        size: 13
                                        color: choice.tone
                                    }
                                    QuizSelectableText {
                                        Layout.maximumWidth: item.availableWidth - 70
                                        text: choice.modelData.label
                                        color: choice.tone
                                    }
                                    PlainLabel {
                                        objectName: "reviewOptionSelected"
                                        visible: choice.modelData.selected
                                        text: "已选"
                                        font.pixelSize: 11
                                        color: choice.tone
                                    }
                                    Item { Layout.fillWidth: true }
                                }
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 1
                                color: Theme.divider
                            }
                            QuizSelectableText {
                                id: explanation
                                objectName: "reviewExplanation"
                                Layout.fillWidth: true
                                text: item.modelData.explanation
                                color: Theme.textSecondary
                                font.pixelSize: 12
                                // Set once: a delegate's text does not change.
                                Component.onCompleted: vm.spaceLines(explanation.textDocument, 5)
                            }
                        }
                    }
                }
            }
        }
    }
}
