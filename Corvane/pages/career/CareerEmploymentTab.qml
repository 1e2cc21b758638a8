pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// "我的任职": the player's contracts, then the player's applications.
ColumnLayout {
    id: tab
    objectName: "careerEmploymentTab"
    property CareerViewModel viewModel

    spacing: 16

    Panel {
        objectName: "careerEmploymentEmpty"
        padding: 18
        visible: tab.viewModel.employmentEmptyShown
        StateMessage {
            width: parent.width
            icon: "person.text.rectangle"
            title: "你还没有任职合同"
            detail: "取得岗位证书后，可以在岗位市场申请任职。"
        }
    }

    Repeater {
        model: tab.viewModel.contracts
        Panel {
            id: contract
            required property var modelData
            objectName: "careerContract" + modelData.index
            padding: 18

            ColumnLayout {
                width: parent.width
                spacing: 12

                PlainLabel {
                    Layout.fillWidth: true
                    text: contract.modelData.title
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: contract.modelData.contract
                    font.pixelSize: 11
                    font.family: "monospace"
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: contract.modelData.pay
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: contract.modelData.period
                    font.pixelSize: 11
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
                PlainLabel {
                    Layout.fillWidth: true
                    visible: contract.modelData.active
                    text: contract.modelData.duty
                    font.pixelSize: 11
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
                QuietButton {
                    objectName: "careerResignButton" + contract.modelData.index
                    visible: contract.modelData.active
                    text: "申请离职"
                    enabled: !tab.viewModel.busy
                    onClicked: tab.viewModel.requestResignation(contract.modelData.index)
                }
            }
        }
    }

    Repeater {
        model: tab.viewModel.applications
        Panel {
            id: application
            required property var modelData
            objectName: "careerApplication" + modelData.index
            padding: 18

            ColumnLayout {
                width: parent.width
                spacing: 10

                PlainLabel {
                    Layout.fillWidth: true
                    text: application.modelData.title
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: application.modelData.status
                    font.pixelSize: 12
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
                QuietButton {
                    objectName: "careerWithdrawButton" + application.modelData.index
                    visible: application.modelData.canWithdraw
                    text: "撤回应聘"
                    enabled: !tab.viewModel.busy
                    onClicked: tab.viewModel.requestWithdrawal(application.modelData.index)
                }
            }
        }
    }
}
