pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// "岗位市场": one card per posting of the requested page, the empty state and the pager.
ColumnLayout {
    id: tab
    objectName: "careerMarketTab"
    property CareerViewModel viewModel

    spacing: 16

    Panel {
        objectName: "careerMarketEmpty"
        padding: 18
        visible: tab.viewModel.marketEmptyShown
        StateMessage {
            width: parent.width
            icon: "briefcase"
            title: "暂无招聘岗位"
            detail: "单位发布招聘后会显示在这里。"
        }
    }

    Repeater {
        model: tab.viewModel.postings
        Panel {
            id: card
            required property var modelData
            objectName: "careerPosting" + modelData.index
            padding: 18

            ColumnLayout {
                width: parent.width
                spacing: 12

                // The salary stays on the title's first line (top-aligned, its baseline moved
                // onto the title's) however the title wraps. It keeps its whole width: the title
                // wraps to make room, down to a third of the row (or its own width when shorter),
                // and only a salary wider than the rest is cut (the tooltip shows it whole). The
                // two are placed by hand: a layout kept the salary at the width it had before
                // the card was sized.
                Item {
                    id: titleRow
                    readonly property real gap: 12
                    readonly property real salaryWidth: Math.min(postingSalary.implicitWidth,
                        Math.max(0, width - gap - Math.min(postingTitle.implicitWidth, width / 3)))
                    Layout.fillWidth: true
                    implicitHeight: Math.max(postingTitle.height, postingSalary.y + postingSalary.height)
                    PlainLabel {
                        id: postingTitle
                        objectName: "careerPostingTitle"
                        width: Math.max(0, titleRow.width - titleRow.gap - titleRow.salaryWidth)
                        text: card.modelData.title
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                    PlainLabel {
                        id: postingSalary
                        objectName: "careerPostingSalary"
                        x: titleRow.width - width
                        y: Math.max(0, postingTitle.baselineOffset - postingSalary.baselineOffset)
                        width: titleRow.salaryWidth
                        text: card.modelData.salary
                        font.pixelSize: 12
                        color: Theme.accent
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        HoverHandler { id: salaryHover }
                        PlainToolTip {
                            visible: salaryHover.hovered && postingSalary.truncated
                            text: postingSalary.text
                        }
                    }
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: card.modelData.company
                    font.pixelSize: 12
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: card.modelData.contract
                    font.pixelSize: 11
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: card.modelData.duties
                    PlainLabel {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
                RowLayout {
                    spacing: 10
                    QuietButton {
                        objectName: "careerApplyButton" + card.modelData.index
                        text: "应聘此岗位"
                        // One per posting: says which.
                        Accessible.name: text + "：" + card.modelData.title
                        enabled: !tab.viewModel.busy && card.modelData.qualified
                        onClicked: tab.viewModel.requestApplication(card.modelData.index)
                    }
                    PlainLabel {
                        visible: !card.modelData.qualified
                        text: "请先取得所需岗位证书"
                        font.pixelSize: 11
                        color: Theme.warning
                    }
                }
            }
        }
    }

    RowLayout {
        objectName: "careerPager"
        Layout.alignment: Qt.AlignHCenter
        spacing: 12
        QuietButton {
            objectName: "careerPreviousPage"
            text: "上一页"
            enabled: tab.viewModel.previousEnabled
            onClicked: tab.viewModel.previousPage()
        }
        PlainLabel {
            objectName: "careerPageNumber"
            text: "第 " + tab.viewModel.page + " 页"
            font.pixelSize: 12
            color: Theme.textMuted
        }
        QuietButton {
            objectName: "careerNextPage"
            text: "下一页"
            enabled: tab.viewModel.nextEnabled
            onClicked: tab.viewModel.nextPage()
        }
    }
}
