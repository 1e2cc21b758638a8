import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane

// The left column: brand, the page entries, the feedback entry and the client badge. The
// compact form (narrow windows) keeps only the symbols.
ColumnLayout {
    id: root
    property bool compact: false
    property FrameViewModel frameModel

    spacing: 0

    // The entry of `page`.
    function entryFor(page: int): Item {
        for (let i = 0; i < entries.children.length; ++i) {
            const entry = entries.children[i];
            if (entry.objectName === "nav-" + page)
                return entry;
        }
        return null;
    }

    // Brand
    Item {
        Layout.preferredHeight: 88
        Layout.fillWidth: true
        Row {
            x: root.compact ? 19 : 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 38
                height: 38
                source: "qrc:/Corvane/resources/images/LauncherLogo.svg"
                sourceSize.width: 76
                sourceSize.height: 76
                fillMode: Image.PreserveAspectFit
                Accessible.name: "Corvane 启动器图标"
            }
            Column {
                visible: !root.compact
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                PlainLabel {
                    text: "Corvane"
                    font.pixelSize: 18
                    font.bold: true
                }
                PlainLabel {
                    text: "澜川能城启动器"
                    font.pixelSize: 10
                    color: Theme.textMuted
                }
            }
        }
    }

    // Navigation: scrolls when the window is too short; brand and badge stay in place.
    Flickable {
        id: navigation
        objectName: "sidebarNavigation"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 0
        Layout.maximumHeight: entries.implicitHeight
        Layout.preferredHeight: entries.implicitHeight
        contentHeight: entries.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: entries
            x: root.compact ? 10 : 12
            width: navigation.width - 2 * x
            spacing: 6

            PlainLabel {
                visible: !root.compact
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.bottomMargin: 7
                text: "游戏与社区"
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Theme.textMuted
            }
            SidebarEntry { page: LauncherModel.Game; compact: root.compact; frameModel: root.frameModel }
            SidebarEntry { page: LauncherModel.Rankings; compact: root.compact; frameModel: root.frameModel }
            SidebarEntry { page: LauncherModel.Quiz; compact: root.compact; frameModel: root.frameModel }
            SidebarEntry { page: LauncherModel.Career; compact: root.compact; frameModel: root.frameModel }
            SidebarEntry { page: LauncherModel.Versions; compact: root.compact; frameModel: root.frameModel }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                Layout.leftMargin: 9
                Layout.rightMargin: 9
                color: Theme.divider
            }
            SidebarEntry { page: LauncherModel.Profile; compact: root.compact; frameModel: root.frameModel }
            SidebarEntry { page: LauncherModel.Settings; compact: root.compact; frameModel: root.frameModel }
            SidebarButton {
                objectName: "nav-feedback"
                title: "玩家反馈"
                symbol: "bubble.left.and.bubble.right"
                compact: root.compact
                onClicked: Launcher.openFeedback()
            }
        }
    }

    Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 15
    }

    // Client badge
    ColumnLayout {
        visible: !root.compact
        Layout.fillWidth: true
        Layout.margins: 22
        spacing: 12
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }
        RowLayout {
            Layout.fillWidth: true
            SymbolIcon {
                name: "desktopcomputer"
                size: 10
                color: Theme.textMuted
            }
            PlainLabel {
                text: "macOS 客户端"
                font.pixelSize: 10
                color: Theme.textMuted
            }
            Item { Layout.fillWidth: true }
            PlainLabel {
                text: "v" + Launcher.launcherVersion
                font.pixelSize: 10
                color: Theme.textMuted
            }
        }
    }
}
