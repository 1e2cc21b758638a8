import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The careers page "人员与证书". Layout only: CareerViewModel holds the data and the rules.
ColumnLayout {
    id: view
    objectName: "careerView"
    property real contentWidth: 1000
    readonly property CareerViewModel viewModel: vm
    readonly property bool signedIn: Launcher.model !== null && Launcher.model.signedIn

    width: contentWidth
    spacing: 22

    CareerViewModel {
        id: vm
        model: Launcher.model
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        SectionHeading {
            Layout.fillWidth: true
            title: "在电网中找到你的岗位"
            subtitle: "浏览招聘、管理合同与参加岗位证书考试"
        }
        QuietButton {
            objectName: "careerRefreshButton"
            text: "刷新"
            enabled: vm.refreshEnabled
            onClicked: vm.refresh()
        }
    }

    LoginRequiredView {
        objectName: "careerLoginRequired"
        Layout.fillWidth: true
        visible: !view.signedIn
    }

    // The tab picker "页面".
    Rectangle {
        objectName: "careerTabPicker"
        visible: view.signedIn
        Layout.fillWidth: true
        Layout.maximumWidth: 530
        implicitHeight: segments.implicitHeight + 6
        radius: 8
        color: Theme.surface
        border.color: Theme.border
        border.width: 1
        Accessible.role: Accessible.PageTabList
        Accessible.name: "页面"

        RowLayout {
            id: segments
            anchors.fill: parent
            anchors.margins: 3
            spacing: 3
            CareerSegment {
                objectName: "careerTab0"
                Layout.fillWidth: true
                text: "岗位市场"
                selected: vm.tab === text
                onClicked: vm.tab = text
            }
            CareerSegment {
                objectName: "careerTab1"
                Layout.fillWidth: true
                text: "我的任职"
                selected: vm.tab === text
                onClicked: vm.tab = text
            }
            CareerSegment {
                objectName: "careerTab2"
                Layout.fillWidth: true
                text: "岗位证书"
                selected: vm.tab === text
                onClicked: vm.tab = text
            }
        }
    }

    PlainLabel {
        objectName: "careerStatus"
        Layout.fillWidth: true
        visible: view.signedIn && vm.status !== ""
        text: vm.status
        font.pixelSize: 12
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }

    LoadingIndicator {
        objectName: "careerBusy"
        visible: view.signedIn && vm.busy
        running: visible
        implicitWidth: 20
        implicitHeight: 20
        padding: 0
        Accessible.name: "正在加载"
    }

    CareerMarketTab {
        Layout.fillWidth: true
        visible: view.signedIn && vm.tab === "岗位市场"
        viewModel: vm
    }
    CareerCertificatesTab {
        Layout.fillWidth: true
        visible: view.signedIn && vm.tab === "岗位证书"
        viewModel: vm
    }
    CareerEmploymentTab {
        Layout.fillWidth: true
        visible: view.signedIn && vm.tab !== "岗位市场" && vm.tab !== "岗位证书"
        viewModel: vm
    }

    // Asks before an action is sent; closing it by either button drops the action.
    ConfirmDialog {
        objectName: "careerConfirm"
        shown: vm.hasPending
        title: vm.pendingTitle
        message: "操作将同步到澜川能城服务器。"
        actionText: "确认"
        actionIsDefault: true
        preferredWidth: 380
        actionObjectName: "careerConfirmButton"
        cancelObjectName: "careerConfirmCancelButton"
        onAccepted: vm.confirmPending()
        onClosed: vm.dismissPending()
    }

    // The running certificate exam; closing it reloads nothing.
    Sheet {
        objectName: "careerExamSheet"
        shown: vm.examOpen
        sheet: Component { CertificateExamView {} }
        // The sheet's content is built each time it opens: hand it the attempt.
        onSheetItemChanged: if (sheetItem) vm.attachExam(sheetItem.viewModel)
        onDismissed: vm.closeExam()
    }
}
