pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The earned-voucher ledger sheet. Layout only: paging and checks live in WalletLedgerViewModel.
Rectangle {
    id: view
    objectName: "walletLedgerView"
    signal dismiss()
    // A dialog to assistive technology, named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: sheetHeading.title
    Accessible.description: sheetHeading.subtitle
    readonly property WalletLedgerViewModel viewModel: ledger

    implicitWidth: 700
    implicitHeight: 560
    color: Theme.background
    radius: 12
    border.width: 1
    border.color: Theme.border

    WalletLedgerViewModel {
        id: ledger
        model: Launcher.model
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 20

        SheetHeading {
            id: sheetHeading
            title: "收益电网券收支"
            subtitle: "最近 72 小时 · 金额由服务器记账"
            closeObjectName: "ledgerCloseButton"
            onCloseClicked: view.dismiss()
        }

        RowLayout {
            objectName: "ledgerSummary"
            visible: ledger.hasData
            Layout.fillWidth: true
            spacing: 12
            // Equal shares whatever the figures: a long one is shortened inside its own tile.
            SmallMetric { objectName: "ledgerSummaryTile"; Layout.preferredWidth: 1; title: "云端收益券余额"; value: ledger.balanceText; icon: "ticket"; color: Theme.accent }
            SmallMetric { objectName: "ledgerSummaryTile"; Layout.preferredWidth: 1; title: "72 小时收入"; value: ledger.incomeText; icon: "arrow.down.left"; color: Theme.success }
            SmallMetric { objectName: "ledgerSummaryTile"; Layout.preferredWidth: 1; title: "72 小时支出"; value: ledger.expenseText; icon: "arrow.up.right"; color: Theme.warning }
        }

        ColumnLayout {
            visible: ledger.error !== null
            Layout.fillWidth: true
            spacing: 8
            PlainLabel {
                objectName: "ledgerError"
                Layout.fillWidth: true
                text: ledger.error !== null ? ledger.error : ""
                font.pixelSize: 12
                color: Theme.warning
                wrapMode: Text.Wrap
            }
            QuietButton {
                objectName: "ledgerRetryButton"
                text: "重试"
                onClicked: ledger.retry()
            }
        }

        StateMessage {
            objectName: "ledgerEmpty"
            Layout.fillWidth: true
            visible: ledger.entryCount === 0 && !ledger.busy && ledger.error === null
            icon: "tray"
            title: "暂无收支记录"
        }
        // Laid out lazily: only the rows in view (and a screen's worth around them) are built, so
        // the list grows page by page at the cost of one screen. Appended rows keep the delegates
        // of the rows already shown.
        ListView {
            id: list
            objectName: "ledgerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 12
            model: ledger.entries
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: Panel {
                id: entry
                required property string title
                required property string time
                required property string amount
                required property string amountHelp
                required property bool income
                required property string balance
                required property string balanceHelp
                objectName: "ledgerRow"
                width: list.width - 14
                padding: 18

                RowLayout {
                    width: parent.width
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 7
                        PlainLabel {
                            Layout.fillWidth: true
                            text: entry.title
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                        PlainLabel {
                            Layout.fillWidth: true
                            text: entry.time
                            font.pixelSize: 10
                            color: Theme.textMuted
                            elide: Text.ElideRight
                        }
                    }
                    ColumnLayout {
                        spacing: 7
                        PlainLabel {
                            Layout.alignment: Qt.AlignRight
                            text: entry.amount
                            font.pixelSize: 12
                            color: entry.income ? Theme.accent : Theme.warning
                            HoverHandler { id: amountHover }
                            PlainToolTip {
                                visible: amountHover.hovered && text !== ""
                                text: entry.amountHelp
                            }
                        }
                        PlainLabel {
                            Layout.alignment: Qt.AlignRight
                            text: entry.balance
                            font.pixelSize: 10
                            color: Theme.textMuted
                            HoverHandler { id: balanceHover }
                            PlainToolTip {
                                visible: balanceHover.hovered && text !== ""
                                text: entry.balanceHelp
                            }
                        }
                    }
                }
            }
        }

        // Under the list, not among its rows: a row out of view is not built, so a button at the
        // end of the rows would be no Tab stop and no reader's target until the list had been
        // scrolled to its end.
        QuietButton {
            objectName: "ledgerMoreButton"
            Layout.alignment: Qt.AlignHCenter
            visible: ledger.hasMore
            enabled: !ledger.busy
            text: "加载更多"
            onClicked: ledger.loadMore()
        }

        LoadingIndicator {
            objectName: "ledgerBusy"
            visible: ledger.busy
            running: ledger.busy
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }
    }
}
