import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The knowledge challenge: profile tiles, paper options, the open paper with its submit bar or
// the last results, the history sheet and the replace-paper confirmation. Layout only: the
// state and every rule live in KnowledgeViewModel.
ColumnLayout {
    id: page
    objectName: "knowledgeView"
    property real contentWidth: 1000
    readonly property KnowledgeViewModel viewModel: vm
    readonly property bool signedIn: Launcher.model !== null && Launcher.model.signedIn

    spacing: 22

    KnowledgeViewModel {
        id: vm
        model: Launcher.model
    }

    Sheet {
        objectName: "quizHistorySheet"
        shown: vm.showHistory
        sheet: Component { QuizHistoryView {} }
        onDismissed: vm.showHistory = false
    }

    ConfirmDialog {
        objectName: "replacePaperDialog"
        shown: vm.replacePaper
        title: "当前答卷尚未提交，重新组卷？"
        actionText: "重新组卷"
        cancelText: "继续作答"
        onAccepted: vm.confirmReplacePaper()
        onClosed: vm.replacePaper = false
    }

    // Header
    RowLayout {
        Layout.fillWidth: true
        SectionHeading {
            Layout.fillWidth: true
            title: "让知识为电网充能"
            subtitle: "完成电力知识挑战，赢取收益电网券"
        }
        QuietButton {
            objectName: "quizHistoryButton"
            visible: page.signedIn
            symbol: "clock.arrow.circlepath"
            text: "答题记录与错题"
            onClicked: vm.showHistory = true
        }
        QuietButton {
            objectName: "knowledgeBoardButton"
            visible: page.signedIn
            symbol: "trophy"
            text: "知识排行榜"
            enabled: vm.leaderboardEnabled
            onClicked: vm.openLeaderboard()
        }
    }

    LoginRequiredView {
        visible: !page.signedIn
    }

    // Profile tiles. Their row is no child of the page's layout: a nested row whose tiles were
    // rebuilt while it was hidden (each visit hides it until the profile has loaded) kept them
    // where they were made, one over the other at its start, until the window was resized
    // (see QtQuickInternals.h). A row of its own arranges itself whenever its tiles change.
    Item {
        Layout.fillWidth: true
        implicitHeight: tileRow.implicitHeight
        visible: page.signedIn && vm.hasProfile

        RowLayout {
            id: tileRow
            objectName: "quizTiles"
            width: parent.width
            spacing: 12
            // Counted, not listed: a new list of tiles would make the Repeater delete its
            // tiles while the row still arranges them until its next polish, and a width
            // change before that polish reaches freed items (QtQuickInternals.h). The count stays five, so
            // the tiles stay and only their texts change.
            Repeater {
                model: vm.tiles.length
                SmallMetric {
                    id: tile
                    required property int index
                    // The page's own view model, read by its id.
                    readonly property var tileData: vm.tiles[tile.index] ?? {} // qmllint disable unqualified
                    objectName: "quizTile_" + (tile.tileData.icon ?? "")
                    title: tile.tileData.title ?? ""
                    value: tile.tileData.value ?? ""
                    icon: tile.tileData.icon ?? ""
                    color: tile.tileData.tone === "warning" ? Theme.warning : Theme.accent
                }
            }
        }
    }

    // Options
    Panel {
        visible: page.signedIn
        padding: 18

        ColumnLayout {
            width: parent.width
            spacing: 18

            RowLayout {
                spacing: 18
                enabled: !vm.busy

                QuizPicker {
                    objectName: "domainPicker"
                    title: "专业"
                    enabled: !vm.domainLocked
                    options: vm.domainOptions
                    value: vm.domain
                    boxWidth: 200
                    boxMaximumWidth: 250
                    onPicked: value => vm.domain = value
                }
                QuizPicker {
                    objectName: "difficultyPicker"
                    title: "难度"
                    options: vm.difficultyOptions
                    value: vm.difficulty
                    boxWidth: 120
                    boxMaximumWidth: 150
                    onPicked: value => vm.difficulty = value
                }
                QuizPicker {
                    objectName: "countPicker"
                    title: "题数"
                    options: vm.countOptions
                    valueRole: "value"
                    value: vm.count
                    boxWidth: 110
                    onPicked: value => vm.count = value
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                AccentButton {
                    objectName: "randomPaperButton"
                    compact: true
                    symbol: "bolt.fill"
                    text: "随机答题"
                    enabled: vm.randomEnabled
                    onClicked: vm.startPaper(false)
                }
                QuietButton {
                    objectName: "lifeSafetyPaperButton"
                    symbol: "lock.shield"
                    text: "专业保命题"
                    enabled: vm.lifeSafetyEnabled
                    onClicked: vm.startPaper(true)
                }
                Item { Layout.fillWidth: true }
                QuietButton {
                    objectName: "refreshQuizButton"
                    symbol: "arrow.clockwise"
                    text: "刷新题库"
                    enabled: vm.refreshEnabled
                    onClicked: vm.refreshBootstrap()
                }
            }

            PlainLabel {
                objectName: "quizStatus"
                Layout.fillWidth: true
                visible: vm.status !== ""
                text: vm.status
                font.pixelSize: 12
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }

            LoadingIndicator {
                visible: vm.busy
                running: vm.busy
                implicitWidth: 20
                implicitHeight: 20
                Accessible.name: "正在处理"
            }
        }
    }

    // The open paper
    QuestionList {
        objectName: "quizQuestions"
        Layout.fillWidth: true
        visible: page.signedIn && vm.hasQuestions
        model: vm.questionList
        disabled: vm.busy
    }
    RowLayout {
        Layout.fillWidth: true
        visible: page.signedIn && vm.hasQuestions
        PlainLabel {
            text: "奖励由服务器判分并入账。"
            font.pixelSize: 11
            color: Theme.textMuted
        }
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "submitAnswersButton"
            text: "提交答案"
            enabled: !vm.busy
            onClicked: vm.submit()
        }
    }

    // The last results
    Repeater {
        model: page.signedIn && !vm.hasQuestions ? vm.results : []
        Panel {
            id: result
            required property var modelData
            required property int index
            objectName: "quizResult" + index
            padding: 18
            RowLayout {
                width: parent.width
                spacing: 8
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: result.modelData.correct ? "checkmark.circle.fill" : "xmark.circle"
                    size: 14
                    color: result.modelData.correct ? Theme.accent : Theme.warning
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: result.modelData.explanation
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // Nothing open
    Panel {
        objectName: "quizIdle"
        visible: page.signedIn && !vm.hasQuestions && vm.results.length === 0
        padding: 18
        StateMessage {
            width: parent.width
            icon: "lightbulb"
            title: "每一次答题，都是一次进步"
            detail: "选择专业和难度开始挑战。奖励与每日上限以当前题库设置为准。"
        }
    }
}
