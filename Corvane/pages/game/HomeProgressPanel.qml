import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// The running game operation: status, percentage, bar, download detail, and the pause button
// while downloading.
Panel {
    id: panel
    objectName: "progressPanel"
    required property GameCenterViewModel vm

    padding: 16

    ColumnLayout {
        width: panel.availableWidth
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            PlainLabel {
                objectName: "progressStatus"
                Layout.fillWidth: true
                text: panel.vm.statusText
                font.pixelSize: 12
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            PlainLabel {
                objectName: "progressPercent"
                // As wide as "100%", so the figures do not shift the row while they change.
                Layout.minimumWidth: widest.implicitWidth
                horizontalAlignment: Text.AlignRight
                text: panel.vm.percentText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: "进度 " + text

                PlainLabel {
                    id: widest
                    visible: false
                    text: "100%"
                    font: parent.font
                }
            }
            QuietButton {
                objectName: "pauseButton"
                visible: panel.vm.pauseVisible
                text: "暂停"
                onClicked: panel.vm.pauseDownload()
            }
        }

        Rectangle {
            objectName: "progressBar"
            Layout.fillWidth: true
            implicitHeight: 6
            radius: 3
            color: Theme.rowStripe
            Accessible.role: Accessible.ProgressBar
            Accessible.name: "游戏操作进度"

            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, panel.vm.progress))
                height: parent.height
                radius: 3
                color: Theme.accent
            }
        }

        PlainLabel {
            objectName: "downloadDetail"
            Layout.fillWidth: true
            visible: text !== ""
            text: panel.vm.downloadDetail
            font.pixelSize: 11
            font.family: "monospace"
            color: Theme.textMuted
            elide: Text.ElideRight
        }
    }
}
