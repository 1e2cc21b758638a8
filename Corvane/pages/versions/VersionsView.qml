pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// The version history: header, then the error, the cards or the empty message. The cards and
// their open states live in VersionsViewModel, so a refresh keeps what the player opened.
ColumnLayout {
    id: page
    objectName: "versionsView"
    readonly property VersionsViewModel viewModel: vm

    spacing: 20

    VersionsViewModel {
        id: vm
        model: Launcher.model
    }

    RowLayout {
        Layout.fillWidth: true
        SectionHeading {
            Layout.fillWidth: true
            title: "版本记录"
            subtitle: "澜川能城的功能更新与改进记录"
        }
        QuietButton {
            objectName: "refreshVersionsButton"
            text: "刷新记录"
            symbol: "arrow.clockwise"
            onClicked: vm.refresh()
        }
    }

    Panel {
        objectName: "versionsError"
        visible: vm.content === VersionsViewModel.Error
        padding: 18
        StateMessage {
            width: parent.width
            icon: "wifi.exclamationmark"
            title: "暂时无法读取版本记录"
            detail: vm.errorText
        }
    }

    Repeater {
        model: vm.content === VersionsViewModel.Cards ? vm.cards : null
        VersionHistoryCard {
            id: versionCard
            required property int index
            required property string version
            required property string title
            required property string time
            required property string notes
            required property bool latest
            required property bool expanded
            required property string toggleName
            objectName: "versionCard" + versionCard.index
            Layout.fillWidth: true
            versionText: versionCard.version
            titleText: versionCard.title
            timeText: versionCard.time
            notesText: versionCard.notes
            isLatest: versionCard.latest
            isExpanded: versionCard.expanded
            toggleLabel: versionCard.toggleName
            onToggled: vm.toggle(versionCard.index)
        }
    }

    Panel {
        objectName: "versionsEmpty"
        visible: vm.content === VersionsViewModel.Empty
        padding: 18
        StateMessage {
            width: parent.width
            icon: "clock.arrow.circlepath"
            title: "暂无版本记录"
        }
    }
}
