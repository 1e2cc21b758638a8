import QtQuick
import QtQuick.Layouts
import Corvane.Components

// The prompt of the pages that need a signed-in player; its button asks the frame for the
// sign-in sheet.
Panel {
    padding: 18

    ColumnLayout {
        width: parent.width
        spacing: 0

        StateMessage {
            Layout.fillWidth: true
            icon: "person.crop.circle.badge.checkmark"
            title: "登录你的澜川能城账号"
            detail: "请使用与 Windows 启动器相同的账号登录，登录后即可查看你的玩家资料和云端进度。"
        }
        AccentButton {
            objectName: "loginRequiredButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 25
            // Until the remembered session is read, a sign-in here could race it.
            readonly property bool restoring: Launcher.model ? Launcher.model.sessionRestoring : false
            enabled: !restoring
            text: restoring ? "正在恢复登录…" : "登录账号"
            // Named by what signing in opens here, as other buttons read "登录账号" too.
            Accessible.name: "登录账号以查看" + (Launcher.model ? Launcher.model.pageTitleOf(Launcher.model.page) : "")
            onClicked: if (Launcher.model) Launcher.model.showLogin = true
        }
    }
}
