pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The leaderboard panel's content: title and explanation with the search field, one of the
// five board states, the table and the footer.
ColumnLayout {
    id: list
    objectName: "rankingList"
    required property RankingsViewModel viewModel
    // The rank column: 42 wide, or as wide as the widest rank's badge. One width for the whole
    // list, heading included, so the players' column starts at one place in every row.
    readonly property real rankColumnWidth: Math.max(42, widestRankBadge.implicitWidth)

    spacing: 0

    RankNumber {
        id: widestRankBadge
        visible: false
        rank: list.viewModel.widestRank
    }

    // Title, explanation and search.
    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 20
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            RowLayout {
                spacing: 7
                SymbolIcon {
                    name: list.viewModel.icon
                    size: 16
                    color: Theme.textPrimary
                }
                PlainLabel {
                    objectName: "rankingListHeading"
                    text: list.viewModel.heading
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
            }
            PlainLabel {
                objectName: "rankingListExplanation"
                Layout.fillWidth: true
                text: list.viewModel.explanation
                font.pixelSize: 11
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }
        }
        Item {
            Layout.minimumWidth: 10
            Layout.preferredWidth: 10
        }
        Rectangle {
            objectName: "rankingSearch"
            visible: list.viewModel.searchShown
            Layout.preferredWidth: 200
            Layout.preferredHeight: searchRow.implicitHeight + 20
            radius: 6
            color: Theme.surface
            border.color: searchInput.activeFocus ? Theme.accent : Theme.border
            border.width: 1

            RowLayout {
                id: searchRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 7

                SymbolIcon {
                    name: "magnifyingglass"
                    size: 11
                    color: Theme.textMuted
                }
                TextField {
                    id: searchInput
                    objectName: "rankingSearchField"
                    Layout.fillWidth: true
                    padding: 0
                    background: null
                    font.pixelSize: 11
                    color: Theme.textPrimary
                    placeholderText: list.viewModel.searchPlaceholder
                    placeholderTextColor: Theme.textMuted
                    selectionColor: Theme.faded(Theme.accent, 0.4)
                    text: list.viewModel.search
                    activeFocusOnTab: true
                    Accessible.name: placeholderText
                    onTextEdited: list.viewModel.search = text
                }
                PlainLink {
                    objectName: "rankingSearchClear"
                    visible: list.viewModel.search !== ""
                    implicitHeight: 14
                    symbol: "xmark.circle.fill"
                    color: Theme.textMuted
                    toolTip: "清除搜索"
                    Accessible.name: "清除搜索"
                    onClicked: {
                        list.viewModel.clearSearch();
                        searchInput.forceActiveFocus();
                    }
                }
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.border
    }

    // Sign-in needed.
    ColumnLayout {
        objectName: "rankingSignInState"
        Layout.fillWidth: true
        visible: list.viewModel.state === "signIn"
        spacing: 0
        StateMessage {
            icon: "lock"
            title: list.viewModel.signInTitle
            detail: list.viewModel.detail
        }
        AccentButton {
            objectName: "rankingSignInButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 30
            text: "登录账号"
            // Named by the board it opens, as other buttons read "登录账号" too.
            Accessible.name: "登录账号以查看" + list.viewModel.heading
            onClicked: list.viewModel.signIn()
        }
    }

    // Loading.
    Item {
        objectName: "rankingLoadingState"
        Layout.fillWidth: true
        Layout.preferredHeight: 240
        visible: list.viewModel.state === "loading"
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 14
            LoadingIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: parent.visible
            }
            PlainLabel {
                Layout.alignment: Qt.AlignHCenter
                text: "正在同步最新排行…"
                font.pixelSize: 13
                color: Theme.textMuted
            }
        }
    }

    // Error.
    ColumnLayout {
        objectName: "rankingErrorState"
        Layout.fillWidth: true
        visible: list.viewModel.state === "error"
        spacing: 0
        StateMessage {
            icon: "wifi.exclamationmark"
            title: "排行榜暂时不可用"
            detail: list.viewModel.errorText
        }
        QuietButton {
            objectName: "rankingReloadButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 28
            text: "重新加载"
            onClicked: list.viewModel.refresh()
        }
    }

    // Rows: the table header, then the rows or the no-match message.
    ColumnLayout {
        objectName: "rankingTable"
        Layout.fillWidth: true
        visible: list.viewModel.state === "rows"
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 39
            color: Theme.surface
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 14
                HeaderCell { cellWidth: list.rankColumnWidth; text: "排名"; horizontalAlignment: Text.AlignHCenter }
                HeaderCell { cellWidth: -1; text: "玩家"; horizontalAlignment: Text.AlignLeft }
                HeaderCell {
                    visible: list.viewModel.knowledgeColumns
                    cellWidth: 100
                    text: "答题正确率"
                }
                HeaderCell {
                    visible: list.viewModel.knowledgeColumns
                    cellWidth: 116
                    text: "累计收益电网券"
                }
                HeaderCell {
                    objectName: "rankingValueHeading"
                    cellWidth: list.viewModel.valueColumnWidth
                    text: list.viewModel.valueHeading
                }
            }
        }

        // Built lazily: the list covers only the part of the table that is in view of the
        // page's scroll area, so a long board creates only the rows that can be seen.
        Item {
            id: rowsArea
            objectName: "rankingRowsArea"
            readonly property int rowCount: list.viewModel.rows.length
            readonly property real rowPitch: 71
            property Flickable scroller: null
            property real windowTop: 0
            property real windowBottom: height

            Layout.fillWidth: true
            Layout.preferredHeight: rowCount > 0 ? rowCount * rowPitch - 1 : 0
            visible: rowCount > 0

            function findScroller() {
                for (let at = parent; at; at = at.parent) {
                    if (at instanceof Flickable)
                        return at;
                }
                return null;
            }
            function place() {
                // A page built in the background completes before it is put into the page area.
                if (!scroller)
                    scroller = findScroller();
                if (!scroller) {
                    windowTop = 0;
                    windowBottom = height;
                    return;
                }
                const origin = mapToItem(scroller.contentItem, 0, 0).y;
                windowTop = Math.max(0, Math.min(height, scroller.contentY - origin));
                windowBottom = Math.max(windowTop, Math.min(height, scroller.contentY + scroller.height - origin));
            }
            Component.onCompleted: {
                scroller = findScroller();
                place();
            }
            onHeightChanged: place()
            onYChanged: place()
            Connections {
                target: rowsArea.scroller
                function onContentYChanged() { rowsArea.place() }
                function onHeightChanged() { rowsArea.place() }
                function onContentHeightChanged() { rowsArea.place() }
            }
            // An item above the table that grows or shrinks (the podium, a message) moves the
            // table without any of the signals above: the place is checked again each frame.
            Connections {
                target: rowsArea.Window.window
                function onAfterAnimating() { rowsArea.place() }
            }

            ListView {
                id: rowsView
                objectName: "rankingRows"
                width: parent.width
                y: rowsArea.windowTop
                height: rowsArea.windowBottom - rowsArea.windowTop
                contentY: y
                interactive: false
                // No current item: it would be kept alive out of view.
                currentIndex: -1
                onCountChanged: currentIndex = -1
                highlightFollowsCurrentItem: false
                reuseItems: true
                cacheBuffer: 0
                boundsBehavior: Flickable.StopAtBounds
                model: list.viewModel.rows
                delegate: RankingListRow {
                    width: rowsView.width
                    viewModel: list.viewModel
                    rankColumnWidth: list.rankColumnWidth
                }
            }
        }
        StateMessage {
            objectName: "rankingNoMatch"
            visible: rowsArea.rowCount === 0
            Layout.minimumHeight: 200
            icon: "magnifyingglass"
            title: "未找到匹配的玩家"
            detail: list.viewModel.noMatchDetail
        }
    }

    // Empty.
    StateMessage {
        objectName: "rankingEmptyState"
        visible: list.viewModel.state === "empty"
        Layout.minimumHeight: 250
        icon: "chart.bar.xaxis"
        title: "暂无符合条件的玩家数据"
        detail: list.viewModel.note
    }

    // Footer: whenever the board has an update time.
    Rectangle {
        objectName: "rankingFooter"
        Layout.fillWidth: true
        Layout.preferredHeight: footerRow.implicitHeight + 26
        visible: list.viewModel.footerShown
        color: Theme.faded(Theme.surface, 0.45)
        RowLayout {
            id: footerRow
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 13
            anchors.bottomMargin: 13
            SymbolIcon {
                name: "person.2"
                size: 10
                color: Theme.textMuted
            }
            PlainLabel {
                objectName: "rankingFooterCount"
                text: list.viewModel.footerCount
                font.pixelSize: 10
                color: Theme.textMuted
            }
            Item {
                Layout.fillWidth: true
            }
            PlainLabel {
                objectName: "rankingFooterTime"
                text: list.viewModel.footerTime
                font.pixelSize: 10
                color: Theme.textMuted
            }
        }
    }

    // A column heading in its column's width (-1: the remaining width).
    component HeaderCell: PlainLabel {
        property real cellWidth: -1
        Layout.fillWidth: cellWidth < 0
        Layout.preferredWidth: cellWidth < 0 ? 0 : cellWidth
        Layout.minimumWidth: cellWidth < 0 ? 0 : cellWidth
        Layout.maximumWidth: cellWidth < 0 ? 100000 : cellWidth
        horizontalAlignment: Text.AlignRight
        font.pixelSize: 11
        font.weight: Font.Medium
        color: Theme.textMuted
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
