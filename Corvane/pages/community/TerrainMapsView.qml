pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// "我的地图": the player's terrain maps, each with its thumbnail and a link to the website's map
// viewer. Layout only: the load and the rules live in TerrainMapsViewModel.
Rectangle {
    id: view
    objectName: "terrainMapsView"
    signal dismiss()
    // A dialog to assistive technology, named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: sheetHeading.title
    Accessible.description: sheetHeading.subtitle
    readonly property TerrainMapsViewModel viewModel: mapsModel

    implicitWidth: 660
    implicitHeight: 520
    width: 660
    height: 520
    radius: 12
    color: Theme.background
    border.width: 1
    border.color: Theme.border

    TerrainMapsViewModel {
        id: mapsModel
        model: Launcher.model
    }

    Component.onCompleted: sheetHeading.closeButton.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        SheetHeading {
            id: sheetHeading
            objectName: "mapsHeading"
            title: "我的地图"
            subtitle: mapsModel.subtitle
            closeObjectName: "mapsCloseButton"
            onCloseClicked: view.dismiss()
            QuietButton {
                objectName: "createMapButton"
                text: "创建地图 ↗"
                onClicked: mapsModel.openCreateMap()
            }
            QuietButton {
                objectName: "mapsRefreshButton"
                text: "刷新"
                enabled: !mapsModel.busy
                onClicked: mapsModel.refresh()
            }
        }

        LoadingIndicator {
            objectName: "mapsLoading"
            visible: mapsModel.busy
            running: mapsModel.busy
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            Accessible.name: "地图加载中"
        }

        PlainLabel {
            objectName: "mapsError"
            Layout.fillWidth: true
            visible: mapsModel.hasError
            text: mapsModel.error
            color: Theme.warning
            wrapMode: Text.Wrap
        }

        StateMessage {
            objectName: "mapsEmptyState"
            Layout.fillWidth: true
            visible: mapsModel.showEmptyState
            icon: "map"
            title: "还没有创建地图"
            detail: ""
        }

        // A lazily built stack: only the cards in view (and a screen's worth around them) exist,
        // so a long list asks for the thumbnails of those cards only.
        ListView {
            id: list
            objectName: "mapsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 12
            model: mapsModel.maps
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            // A card out of view is not built, so Tab alone would never reach its button: from a
            // card's button Tab and Shift+Tab step to the nearest card on that side whose button
            // can be pressed, building it and scrolling it into view. Past the last card the
            // focus moves on as usual. Returns whether a card took the focus.
            function focusCard(from: int, step: int): bool {
                stepping = true;
                try {
                    for (let at = from + step; at >= 0 && at < count; at += step) {
                        positionViewAtIndex(at, ListView.Contain);
                        if (focusButtonOf(itemAtIndex(at)))
                            return true;
                    }
                    return false;
                } finally {
                    stepping = false;
                }
            }
            // Shift+Tab from after the list lands on the last card that happens to be built, not
            // the last card: the list is entered at its end instead.
            property bool stepping: false
            function enteredBackwards(index: int) {
                if (!stepping)
                    focusCard(count, -1);
            }
            function focusButtonOf(card: var): bool {
                return card !== null && card.focusButton();
            }

            delegate: Panel {
                id: card
                required property var modelData
                required property int index
                objectName: "mapCard" + index
                function focusButton(): bool {
                    if (!viewButton.enabled)
                        return false;
                    viewButton.forceActiveFocus(Qt.TabFocusReason);
                    return true;
                }
                width: list.width - 12
                padding: 14

                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 16

                    Rectangle {
                        objectName: "mapThumbnail"
                        Layout.preferredWidth: 88
                        Layout.preferredHeight: 64
                        radius: 6
                        color: Theme.rowStripe
                        SymbolIcon {
                            anchors.centerIn: parent
                            visible: thumbnail.status !== RemotePicture.Ready
                            name: "map"
                            size: 22
                            color: Theme.info
                        }
                        RemotePicture {
                            id: thumbnail
                            objectName: "mapThumbnailPicture"
                            anchors.fill: parent
                            source: card.modelData.thumbnail
                            crop: true
                            cornerRadius: 6
                            Accessible.role: Accessible.Graphic
                            Accessible.name: card.modelData.name + " 缩略图"
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 7
                        PlainLabel {
                            objectName: "mapName"
                            Layout.fillWidth: true
                            text: card.modelData.name
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                        PlainLabel {
                            objectName: "mapSizeLine"
                            Layout.fillWidth: true
                            text: card.modelData.sizeLine
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                        PlainLabel {
                            objectName: "mapStatusLine"
                            Layout.fillWidth: true
                            text: card.modelData.statusLine
                            font.pixelSize: 12
                            color: Theme.textMuted
                            elide: Text.ElideRight
                        }
                    }
                    QuietButton {
                        id: viewButton
                        objectName: "viewMapButton"
                        Keys.onTabPressed: event => event.accepted = list.focusCard(card.index, 1)
                        Keys.onBacktabPressed: event => event.accepted = list.focusCard(card.index, -1)
                        // A card's own Shift+Tab moves with another reason, so this is the focus
                        // coming from outside the list.
                        onActiveFocusChanged: if (activeFocus && focusReason === Qt.BacktabFocusReason)
                            list.enteredBackwards(card.index)
                        text: "查看地图 ↗"
                        enabled: card.modelData.canView
                        Accessible.name: "查看地图 " + card.modelData.name
                        onClicked: mapsModel.openMap(card.index)
                    }
                }
            }
        }
    }
}
