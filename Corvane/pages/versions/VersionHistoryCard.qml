import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// One release: a header that opens and closes the notes, and the notes while open.
Panel {
    id: card
    property string versionText
    property string titleText
    property string timeText
    property string notesText
    property bool isLatest: false
    property bool isExpanded: false
    property string toggleLabel
    signal toggled()

    padding: 0

    ColumnLayout {
        width: card.availableWidth
        spacing: 0

        DrawnButton {
            id: header
            objectName: "versionToggle"
            Layout.fillWidth: true
            padding: 20
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            Accessible.name: card.toggleLabel
            onClicked: card.toggled()

            FocusRing {
                shown: header.visualFocus
                spread: 0
                radius: 10
            }
            contentItem: RowLayout {
                    spacing: 16

                    Rectangle {
                        Layout.preferredWidth: 42
                        Layout.preferredHeight: 42
                        radius: 8
                        color: Theme.surface
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: card.isLatest ? "shippingbox" : "clock.arrow.circlepath"
                            size: 20
                            color: card.isLatest ? Theme.accent : Theme.textMuted
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 7
                        RowLayout {
                            Layout.alignment: Qt.AlignLeft
                            spacing: 9
                            PlainLabel {
                                text: "v" + card.versionText
                                font.pixelSize: 20
                                font.weight: Font.DemiBold
                            }
                            StatusBadge {
                                objectName: "latestBadge"
                                visible: card.isLatest
                                text: "最新版本"
                                color: Theme.success
                            }
                        }
                        PlainLabel {
                            objectName: "versionTitle"
                            Layout.fillWidth: true
                            visible: card.titleText !== ""
                            text: card.titleText
                            font.pixelSize: 12
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 12
                    }
                    PlainLabel {
                        text: card.timeText
                        font.pixelSize: 11
                        color: Theme.textMuted
                    }
                    Item {
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: card.isExpanded ? "chevron.up" : "chevron.down"
                            size: 11
                            color: Theme.textMuted
                        }
                    }
            }
        }

        Rectangle {
            visible: card.isExpanded
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }
        MarkdownView {
            objectName: "versionNotes"
            visible: card.isExpanded && card.notesText !== ""
            Layout.fillWidth: true
            Layout.margins: 22
            text: card.notesText
        }
        PlainLabel {
            objectName: "versionNoNotes"
            visible: card.isExpanded && card.notesText === ""
            Layout.fillWidth: true
            Layout.margins: 22
            text: "本版本暂未提供详细更新说明。"
            font.pixelSize: 12
            color: Theme.textMuted
        }
    }
}
