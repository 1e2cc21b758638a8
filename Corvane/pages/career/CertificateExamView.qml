pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The certificate exam sheet. Layout only: CertificateExamViewModel holds the attempt (which
// the careers page hands over), the countdown, the answers and the submission.
Rectangle {
    id: view
    objectName: "certificateExamView"
    readonly property CertificateExamViewModel viewModel: examModel
    // While a submission runs the sheet cannot be closed.
    readonly property bool dismissible: examModel.dismissible
    signal dismiss()
    // A dialog to assistive technology, named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: sheetHeading.title
    Accessible.description: sheetHeading.subtitle

    implicitWidth: 760
    implicitHeight: 630
    color: Theme.background
    radius: 12
    border.width: 1
    border.color: Theme.border

    CertificateExamViewModel {
        id: examModel
        model: Launcher.model
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 25
        spacing: 18

        SheetHeading {
            id: sheetHeading
            spacing: 16
            title: examModel.title
            subtitle: examModel.subtitle
            closeObjectName: "examCloseButton"
            closeEnabled: !examModel.busy
            onCloseClicked: view.dismiss()
            PlainLabel {
                objectName: "examCountdown"
                visible: !examModel.finished
                text: examModel.countdownText
                font.pixelSize: 22
                font.family: "monospace"
                color: examModel.countdownColor
                Accessible.role: Accessible.StaticText
                Accessible.name: "剩余时间 " + text
            }
        }

        PlainLabel {
            objectName: "examAccountWarning"
            Layout.fillWidth: true
            visible: !examModel.sessionMatches
            text: "登录账号已变化，请关闭考试窗口重新登录。"
            color: Theme.warning
            wrapMode: Text.Wrap
        }
        PlainLabel {
            objectName: "examStatus"
            Layout.fillWidth: true
            visible: examModel.status !== ""
            text: examModel.status
            font.pixelSize: 12
            color: Theme.warning
            wrapMode: Text.Wrap
        }

        Flickable {
            id: scroller
            objectName: "examScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: content
                width: scroller.width - 12
                spacing: 15

                QuestionList {
                    objectName: "examQuestions"
                    Layout.fillWidth: true
                    visible: !examModel.finished
                    model: examModel.questionList
                    disabled: examModel.questionsDisabled
                }

                StateMessage {
                    objectName: "examResultMessage"
                    Layout.fillWidth: true
                    visible: examModel.finished
                    icon: examModel.resultIcon
                    title: examModel.resultTitle
                    detail: examModel.resultDetail
                }
                PlainLabel {
                    objectName: "examCertificateLine"
                    Layout.fillWidth: true
                    visible: examModel.finished && examModel.certificateLine !== ""
                    text: examModel.certificateLine
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: examModel.finished ? examModel.resultRows : []
                    Panel {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: "examResultRow" + index
                        padding: 18
                        ColumnLayout {
                            width: row.availableWidth
                            spacing: 8
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                SymbolIcon {
                                    Layout.alignment: Qt.AlignTop
                                    name: row.modelData.correct ? "checkmark.circle" : "xmark.circle"
                                    size: 13
                                    color: row.modelData.correct ? Theme.accent : Theme.warning
                                }
                                PlainLabel {
                                    Layout.fillWidth: true
                                    text: row.modelData.stem
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                }
                            }
                            PlainLabel {
                                Layout.fillWidth: true
                                text: row.modelData.explanation
                                font.pixelSize: 12
                                color: Theme.textMuted
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: !examModel.finished
            LoadingIndicator {
                objectName: "examBusy"
                visible: examModel.busy
                running: visible
                implicitWidth: 20
                implicitHeight: 20
                padding: 0
                Accessible.name: "正在交卷"
            }
            Item { Layout.fillWidth: true }
            AccentButton {
                objectName: "examSubmitButton"
                text: "提交试卷"
                enabled: examModel.submitEnabled
                onClicked: examModel.submit()
            }
        }
    }
}
