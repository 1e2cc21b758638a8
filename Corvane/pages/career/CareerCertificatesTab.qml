pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// "岗位证书": the open certificate exams, each with the player's certificate for it.
ColumnLayout {
    id: tab
    objectName: "careerCertificatesTab"
    property CareerViewModel viewModel

    spacing: 16

    Panel {
        objectName: "careerCertificatesEmpty"
        padding: 18
        visible: tab.viewModel.certificatesEmptyShown
        StateMessage {
            width: parent.width
            icon: "rosette"
            title: "暂无开放的岗位考试"
        }
    }

    Repeater {
        model: tab.viewModel.certificates
        Panel {
            id: card
            required property var modelData
            required property int index
            objectName: "careerCertificate" + index
            padding: 18

            ColumnLayout {
                width: parent.width
                spacing: 13

                RowLayout {
                    spacing: 8
                    SymbolIcon {
                        name: "rosette"
                        size: 17
                        color: Theme.accent
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        text: card.modelData.name
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: card.modelData.examLine
                    font.pixelSize: 12
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
                PlainLabel {
                    Layout.fillWidth: true
                    visible: card.modelData.held
                    text: card.modelData.heldLine
                    font.pixelSize: 11
                    color: card.modelData.heldValid ? Theme.accent : Theme.warning
                    wrapMode: Text.Wrap
                }
                QuietButton {
                    objectName: "careerExamButton" + card.index
                    text: card.modelData.buttonTitle
                    // While the exam starts, the button that started it keeps the focus until
                    // the exam sheet takes it: disabled, it would hand the focus to its card and
                    // on to a neighbour, each announced before the sheet's first control. A
                    // press meanwhile does nothing while the page is busy.
                    enabled: !tab.viewModel.busy || activeFocus
                    opacity: tab.viewModel.busy ? 0.35 : 1
                    onClicked: tab.viewModel.startExam(card.modelData.certificateId)
                }
            }
        }
    }
}
