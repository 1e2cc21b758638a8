import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// One row of the leaderboard table, with the divider below it (none after the last row).
Item {
    id: row
    required property var modelData
    required property RankingsViewModel viewModel
    // The list's one width for every rank cell (the widest rank's).
    property real rankColumnWidth: 42

    objectName: "rankingRow"
    height: modelData.last ? 70 : 71

    Accessible.role: Accessible.Row
    Accessible.name: "第 " + modelData.rank + " 名 " + modelData.name + " " + modelData.valueHelp

    Rectangle {
        objectName: "rankingRowFill"
        width: parent.width
        height: 70
        color: row.modelData.own ? Theme.faded(Theme.accent, 0.07)
            : row.modelData.striped ? Theme.faded(Theme.rowStripe, 0.25) : "transparent"
    }

    RowLayout {
        x: 20
        width: parent.width - 40
        height: 70
        spacing: 14

        Item {
            objectName: "rankingRowRankCell"
            Layout.preferredWidth: row.rankColumnWidth
            Layout.preferredHeight: 34
            RankNumber {
                id: rankBadge
                objectName: "rankingRowRank"
                anchors.centerIn: parent
                rank: row.modelData.rank
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            spacing: 12
            PlayerAvatar {
                name: row.modelData.name
                url: ""
                size: 34
                color: row.viewModel.color
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                // The name as wide as it needs, cut only when the badge would not fit.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: Math.max(nameLabel.implicitHeight, youBadge.visible ? youBadge.implicitHeight : 0)
                    PlainLabel {
                        id: nameLabel
                        objectName: "rankingRowName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - (youBadge.visible ? youBadge.width + 7 : 0))
                        text: row.modelData.name
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        HoverHandler { id: nameHover }
                        PlainToolTip {
                            visible: nameHover.hovered && text !== ""
                            text: row.modelData.name
                        }
                    }
                    StatusBadge {
                        id: youBadge
                        objectName: "rankingRowYou"
                        anchors.verticalCenter: parent.verticalCenter
                        x: nameLabel.width + 7
                        visible: row.modelData.own
                        text: "你"
                        color: Theme.accent
                    }
                }
                PlainLabel {
                    objectName: "rankingRowDetail"
                    Layout.fillWidth: true
                    text: row.modelData.detail
                    font.pixelSize: 10
                    color: row.modelData.detailWarning ? Theme.warning : Theme.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    HoverHandler { id: detailHover }
                    PlainToolTip {
                        visible: detailHover.hovered && text !== ""
                        text: row.modelData.detail
                    }
                }
            }
        }

        FittedFigure {
            objectName: "rankingRowAccuracy"
            visible: row.viewModel.knowledgeColumns
            Layout.preferredWidth: 100
            Layout.maximumWidth: 100
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignRight
            text: row.modelData.accuracy
            helpText: row.modelData.accuracy
            pixelSize: 13
            weight: Font.Medium
            color: Theme.info
        }
        FittedFigure {
            objectName: "rankingRowVouchers"
            visible: row.viewModel.knowledgeColumns
            Layout.preferredWidth: 116
            Layout.maximumWidth: 116
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignRight
            text: row.modelData.vouchers
            helpText: row.modelData.vouchersHelp
            pixelSize: 13
            weight: Font.Normal
        }
        FittedFigure {
            objectName: "rankingRowValue"
            Layout.preferredWidth: row.viewModel.valueColumnWidth
            Layout.maximumWidth: row.viewModel.valueColumnWidth
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignRight
            text: row.modelData.value
            helpText: row.modelData.valueHelp
            pixelSize: 15
            minimumScale: 0.7
            color: row.modelData.valueColor
            selectable: true
        }
    }

    Rectangle {
        visible: !row.modelData.last
        x: 20
        y: 70
        width: parent.width - 40
        height: 1
        color: Theme.divider
    }
}
