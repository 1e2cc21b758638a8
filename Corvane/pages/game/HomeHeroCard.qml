import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// The hero: the game's picture under two gradients, its name, the community entries, the main
// button and the version line.
Item {
    id: hero
    objectName: "heroCard"
    required property GameCenterViewModel vm

    readonly property real cornerRadius: 10
    implicitHeight: 332

    // The picture fills the card, aspect kept, the overflow clipped to the card. Its corners
    // are rounded by a ring of the page's background colour whose inner edge is the card's
    // outline (the page stands on that colour).
    Item {
        anchors.fill: parent
        clip: true
        Image {
            anchors.fill: parent
            // Not before the card has its width, so it is drawn once.
            source: width > 0 ? "qrc:/Corvane/resources/images/GameHero.svg" : ""
            // Drawn at the size it covers on screen (in device pixels), at most its own 1600 ×
            // 600, not always at that: less to draw before the home page shows and less to
            // keep. Rounded up to a tenth of its width so a resized window draws it again only
            // now and then.
            readonly property real coverScale: Math.min(1, Math.max(width / 1600, height / 600)
                * Screen.devicePixelRatio)
            readonly property int drawnWidth: Math.max(160, Math.ceil(coverScale * 10) * 160)
            sourceSize.width: drawnWidth
            sourceSize.height: drawnWidth * 600 / 1600
            fillMode: Image.PreserveAspectCrop
            smooth: true
            Accessible.ignored: true
        }
        Rectangle {
            x: -hero.cornerRadius
            y: -hero.cornerRadius
            width: parent.width + 2 * hero.cornerRadius
            height: parent.height + 2 * hero.cornerRadius
            radius: 2 * hero.cornerRadius
            color: "transparent"
            border.width: hero.cornerRadius
            border.color: Theme.background
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: hero.cornerRadius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(6 / 255, 17 / 255, 25 / 255, 0.95) }
            GradientStop { position: 0.5; color: Qt.rgba(7 / 255, 19 / 255, 28 / 255, 0.75) }
            GradientStop { position: 1; color: Qt.rgba(7 / 255, 19 / 255, 28 / 255, 0.1) }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: hero.cornerRadius
        gradient: Gradient {
            GradientStop { position: 0.5; color: "transparent" }
            GradientStop { position: 1; color: Theme.faded(Theme.background, 0.7) }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            spacing: 7
            SymbolIcon {
                name: "bolt.fill"
                size: 11
                color: Theme.accent
            }
            PlainLabel {
                text: "WATT ERLY"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.family: "monospace"
                font.letterSpacing: 2.4
                color: Theme.accent
            }
            Item { Layout.fillWidth: true }
            StatusBadge {
                objectName: "maintenanceBadge"
                visible: hero.vm.maintenance
                text: "维护中"
                color: Theme.warning
            }
            CommunityEntries {
                objectName: "communityEntries"
                compact: hero.vm.compactCommunity
            }
        }
        PlainLabel {
            Layout.topMargin: 9
            text: "澜川能城"
            font.pixelSize: 42
            font.weight: Font.Bold
            // The CJK face's own line box is far taller than the glyphs.
            lineHeightMode: Text.FixedHeight
            lineHeight: 50
        }
        PlainLabel {
            Layout.topMargin: 8
            text: "建设 · 运营 · 掌控未来能源"
            font.pixelSize: 16
            font.weight: Font.Medium
            color: Theme.faded(Theme.textPrimary, 0.95)
        }
        PlainLabel {
            Layout.topMargin: 10
            Layout.maximumWidth: 340
            Layout.fillWidth: true
            text: "在有限的土地上搭建设施、接好线路，把电送到城市。"
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            lineHeightMode: Text.FixedHeight
            lineHeight: 19
        }
        Row {
            Layout.topMargin: 16
            spacing: 7
            Repeater {
                model: ["策略模拟", "沙盒建设", "管理运营"]
                Rectangle {
                    required property string modelData
                    implicitWidth: chipText.implicitWidth + 16
                    implicitHeight: chipText.implicitHeight + 10
                    radius: 4
                    color: Qt.rgba(1, 1, 1, 0.05)
                    border.color: Qt.rgba(1, 1, 1, 0.08)
                    border.width: 1
                    PlainLabel {
                        id: chipText
                        anchors.centerIn: parent
                        text: parent.modelData
                        font.pixelSize: 10
                        color: Theme.textSecondary
                    }
                }
            }
        }
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 18
        }
        AccentButton {
            id: primaryButton
            objectName: "primaryButton"
            text: hero.vm.primaryTitle
            symbol: hero.vm.primarySymbol
            enabled: hero.vm.primaryEnabled
            onClicked: hero.vm.performPrimaryAction()
        }
        Row {
            Layout.topMargin: 13
            spacing: 7
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 4
                height: 4
                radius: 2
                color: hero.vm.gameRunning ? Theme.success : Theme.textMuted
            }
            PlainLabel {
                objectName: "installedText"
                anchors.verticalCenter: parent.verticalCenter
                text: hero.vm.installedText
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            PlainLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: "·"
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            PlainLabel {
                objectName: "releaseText"
                anchors.verticalCenter: parent.verticalCenter
                text: hero.vm.releaseText
                font.pixelSize: 10
                color: Theme.textSecondary
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: hero.cornerRadius
        color: "transparent"
        border.color: Theme.border
        border.width: 1
    }
}
