import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The role strip of the home page: the current role, two figures of it that open their
// leaderboards, and the expert level. Draws nothing while the dashboard carries none of them.
Panel {
    id: root
    objectName: "roleSummaryView"
    readonly property RoleSummaryViewModel viewModel: summaryModel

    visible: summaryModel.shown
    padding: 14

    RoleSummaryViewModel {
        id: summaryModel
        model: Launcher.model
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 18

        Row {
            objectName: "roleTitle"
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: summaryModel.title
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "bolt.fill"
                size: 12
                color: Theme.accent
            }
            PlainLabel {
                objectName: "roleTitleText"
                anchors.verticalCenter: parent.verticalCenter
                text: summaryModel.title
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.accent
                maximumLineCount: 1
            }
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.preferredHeight: 26
            color: Theme.divider
        }

        Repeater {
            model: summaryModel.tiles
            onItemAdded: (index, item) => item.open.connect(summaryModel.openBoard)
            delegate: DrawnButton {
                id: tile
                required property var modelData
                required property int index
                signal open(string metric)
                objectName: "roleTile" + index
                Layout.fillWidth: true
                implicitWidth: tileRow.implicitWidth
                implicitHeight: Math.max(tileRow.implicitHeight, 24)
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: tile.modelData.label + " " + tile.modelData.tooltip
                opacity: tile.pressed ? 0.7 : 1
                onClicked: tile.open(tile.modelData.metric)

                contentItem: Item {}
                RowLayout {
                    id: tileRow
                    anchors.fill: parent
                    spacing: 7
                    PlainLabel {
                        text: tile.modelData.label
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.textMuted
                        maximumLineCount: 1
                    }
                    PlainLabel {
                        objectName: "roleTileFigure"
                        text: tile.modelData.figure
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        maximumLineCount: 1
                        HoverHandler { id: figureHover }
                        PlainToolTip {
                            visible: figureHover.hovered && text !== ""
                            text: tile.modelData.tooltip
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                FocusRing {
                    shown: tile.visualFocus
                    radius: 6
                }
            }
        }

        Row {
            objectName: "roleLevel"
            visible: summaryModel.hasLevel
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: summaryModel.levelText
            Accessible.description: summaryModel.levelTooltip
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "rosette"
                size: 12
                color: Theme.warning
            }
            PlainLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: summaryModel.levelText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.warning
                maximumLineCount: 1
            }
            HoverHandler { id: levelHover }
            PlainToolTip {
                visible: levelHover.hovered && text !== ""
                text: summaryModel.levelTooltip
            }
        }
    }
}
