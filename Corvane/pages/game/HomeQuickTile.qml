import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// One quick tile: a symbol, a title and a line of detail leading to another page or the website.
DrawnButton {
    id: tile
    property string symbol
    property string detail

    padding: 16
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: pressed ? 0.8 : 1
    Accessible.description: detail

    contentItem: RowLayout {
        spacing: 12
        Item {
            implicitWidth: 26
            implicitHeight: 18
            SymbolIcon {
                anchors.centerIn: parent
                name: tile.symbol
                size: 18
                color: Theme.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            PlainLabel {
                Layout.fillWidth: true
                text: tile.text
                font.pixelSize: 12
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            PlainLabel {
                Layout.fillWidth: true
                text: tile.detail
                font.pixelSize: 10
                color: Theme.textMuted
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        SymbolIcon {
            name: "chevron.right"
            size: 10
            color: Theme.textMuted
        }
    }
    background: Rectangle {
        radius: 8
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing {
        shown: tile.visualFocus
        radius: 9
    }
}
