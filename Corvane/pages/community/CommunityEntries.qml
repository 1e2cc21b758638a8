import QtQuick
import Corvane.Pages

// The player-group entries of the home page: one per platform that has groups, each opening
// that platform's group browser. Layout only: the groups come from CommunityEntriesViewModel.
Item {
    id: root
    objectName: "communityEntries"
    property bool compact: false
    readonly property CommunityEntriesViewModel viewModel: entriesModel

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    CommunityEntriesViewModel {
        id: entriesModel
        model: Launcher.model
        compact: root.compact
    }

    Row {
        id: row
        spacing: 8

        Repeater {
            model: entriesModel.entries
            onItemAdded: (index, item) => item.chosen.connect(root.open)
            delegate: DrawnButton {
                id: entry
                required property var modelData
                readonly property color tint: entry.modelData.platform === "wechat" ? Theme.success : Theme.info
                signal chosen(string platform)
                objectName: "communityEntry_" + entry.modelData.platform
                implicitWidth: label.implicitWidth + 22
                implicitHeight: entry.modelData.compact ? 34 : 46
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: entry.modelData.tooltip
                opacity: entry.pressed ? 0.75 : 1
                onClicked: entry.chosen(entry.modelData.platform)

                background: Rectangle {
                    radius: 8
                    color: Theme.faded(Theme.background, 0.88)
                    border.width: 1
                    border.color: Theme.faded(entry.tint, 0.38)
                }
                contentItem: Item {}

                Row {
                    id: label
                    anchors.centerIn: parent
                    spacing: 8
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: entry.modelData.symbol
                        size: 16
                        color: entry.tint
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        PlainLabel {
                            text: entry.modelData.title
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            maximumLineCount: 1
                        }
                        PlainLabel {
                            objectName: "communityEntryCount"
                            visible: !entry.modelData.compact
                            text: entry.modelData.countText
                            font.pixelSize: 10
                            color: Theme.textSecondary
                            maximumLineCount: 1
                        }
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "qrcode"
                        size: 14
                        color: Theme.textSecondary
                    }
                }
                HoverHandler {
                    id: entryHover
                    cursorShape: Qt.PointingHandCursor
                }
                PlainToolTip {
                    visible: entryHover.hovered && text !== ""
                    text: entry.modelData.tooltip
                }
                FocusRing {
                    shown: entry.visualFocus
                    radius: 10
                }
            }
        }
    }

    function open(platform: string) {
        entriesModel.selection = platform
    }

    // The browser of the chosen platform; any way of closing it clears the choice.
    Sheet {
        id: browserSheet
        objectName: "groupBrowserSheet"
        shown: entriesModel.selection !== ""
        sheet: Component { GroupBrowser {} }
        onSheetItemChanged: if (sheetItem) sheetItem.platform = entriesModel.selection
        onDismissed: entriesModel.selection = ""
    }
}
