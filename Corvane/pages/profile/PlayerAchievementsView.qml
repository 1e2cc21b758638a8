pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The achievements sheet. Layout only: loading and the concealment of hidden achievements live
// in PlayerAchievementsViewModel, so a hidden name never reaches this file.
Rectangle {
    id: view
    objectName: "playerAchievementsView"
    signal dismiss()
    // A dialog to assistive technology, named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: sheetHeading.title
    Accessible.description: sheetHeading.subtitle
    readonly property PlayerAchievementsViewModel viewModel: achievements

    implicitWidth: 640
    implicitHeight: 510
    color: Theme.background
    radius: 12
    border.width: 1
    border.color: Theme.border

    PlayerAchievementsViewModel {
        id: achievements
        model: Launcher.model
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        SheetHeading {
            id: sheetHeading
            title: "我的成就"
            subtitle: "官网账号的解锁记录和当前进度"
            closeObjectName: "achievementsCloseButton"
            onCloseClicked: view.dismiss()
            QuietButton {
                objectName: "achievementsRefreshButton"
                text: "刷新"
                enabled: !achievements.busy
                onClicked: achievements.refresh()
            }
        }

        PlainLabel {
            objectName: "achievementsError"
            visible: achievements.error !== null
            Layout.fillWidth: true
            text: achievements.error !== null ? achievements.error : ""
            color: Theme.warning
            wrapMode: Text.Wrap
        }

        LoadingIndicator {
            visible: achievements.busy
            running: achievements.busy
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }

        PlainLabel {
            objectName: "achievementsTally"
            visible: achievements.hasSystem
            text: achievements.tally
            color: Theme.accent
        }

        ListView {
            id: list
            objectName: "achievementsList"
            visible: achievements.hasSystem
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            model: achievements.rows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            delegate: ColumnLayout {
                id: entry
                required property var modelData
                width: list.width - 14
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Accessible.role: Accessible.ListItem
                    Accessible.name: entry.modelData.name + (entry.modelData.progress !== "" ? " " + entry.modelData.progress : "")
                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        name: entry.modelData.icon
                        size: 12
                        color: entry.modelData.unlocked ? Theme.accent : Theme.textMuted
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        PlainLabel {
                            Layout.fillWidth: true
                            text: entry.modelData.name
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                        PlainLabel {
                            Layout.fillWidth: true
                            visible: !entry.modelData.concealed
                            text: entry.modelData.text
                            font.pixelSize: 12
                            color: Theme.textMuted
                            wrapMode: Text.Wrap
                        }
                    }
                    PlainLabel {
                        Layout.alignment: Qt.AlignTop
                        visible: !entry.modelData.concealed
                        text: entry.modelData.progress
                        font.pixelSize: 12
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.divider
                }
            }
        }
        Item {
            visible: !achievements.hasSystem
            Layout.fillHeight: true
        }
    }
}
