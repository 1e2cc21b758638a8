import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The sign-in sheet. Layout only: the state and rules live in LoginViewModel, the sign-in
// itself in the model.
Rectangle {
    id: view
    objectName: "loginView"
    signal dismiss()
    // A dialog to assistive technology, named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: sheetHeading.title
    Accessible.description: sheetHeading.subtitle
    // While a sign-in runs the sheet cannot be closed by Escape.
    readonly property bool dismissible: loginModel.dismissible
    readonly property LoginViewModel viewModel: loginModel

    implicitWidth: 440
    implicitHeight: column.implicitHeight + 60
    color: Theme.background
    // The window behind is the same colour: a thin outline sets the sheet apart.
    radius: 12
    border.width: 1
    border.color: Theme.border

    LoginViewModel {
        id: loginModel
        model: Launcher.model
        onDismissRequested: view.dismiss()
    }

    Component.onCompleted: {
        loginModel.shown();
        syncConflict();
    }
    Component.onDestruction: loginModel.closing()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 30
        spacing: 20

        // Header: logo and the close button.
        RowLayout {
            Layout.fillWidth: true
            Image {
                Layout.preferredWidth: 42
                Layout.preferredHeight: 42
                source: "qrc:/Corvane/resources/images/LauncherLogo.svg"
                sourceSize.width: 84
                sourceSize.height: 84
                fillMode: Image.PreserveAspectFit
                Accessible.name: "Corvane 启动器图标"
            }
            Item { Layout.fillWidth: true }
            SheetCloseButton {
                objectName: "closeLoginButton"
                accessibleName: "关闭登录"
                enabled: !loginModel.busy
                onClicked: view.dismiss()
            }
        }

        SectionHeading {
            id: sheetHeading
            Layout.fillWidth: true
            title: "登录澜川能城"
            subtitle: "与你的 Windows 启动器使用同一个账号"
        }

        SheetInputRow {
            enabled: !loginModel.busy
            caption: "账号"
            LoginTextField {
                objectName: "usernameField"
                form: loginModel
                key: "username"
                field: LoginViewModel.Username
                placeholderText: "用户名 / 邮箱"
                accessibleName: "账号"
                onSubmitted: loginModel.usernameSubmitted()
            }
        }

        SheetInputRow {
            enabled: !loginModel.busy
            caption: "密码"
            PasswordEntryField {
                objectName: "passwordField"
                form: loginModel
                key: "password"
                visibleKey: "passwordVisible"
                field: LoginViewModel.Password
                placeholder: "请输入密码"
                accessibilityName: "密码"
                newPassword: false
                // Return submits even while the button is disabled; the model then explains.
                onSubmitted: loginModel.submit(false)
            }
            captionAccessories: PlainLink {
                objectName: "passwordResetLink"
                text: "忘记密码？"
                symbol: "arrow.up.right"
                color: Theme.accent
                pixelSize: 12
                toolTip: "在浏览器中打开官网，使用绑定邮箱重置密码"
                onClicked: loginModel.openPasswordReset()
            }
        }

        SheetCheckBox {
            objectName: "rememberCheckBox"
            enabled: !loginModel.busy
            text: "记住登录（保存到 macOS 钥匙串）"
            checked: loginModel.remember
            onToggled: loginModel.remember = checked
        }

        // Message slot: the model's error, else the registration notice, else nothing.
        RowLayout {
            objectName: "loginMessage"
            Layout.fillWidth: true
            visible: loginModel.messageKind !== LoginViewModel.NoMessage
            spacing: 6
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                visible: loginModel.messageKind === LoginViewModel.NoticeMessage
                name: "checkmark.circle.fill"
                size: 12
                color: Theme.success
            }
            PlainLabel {
                objectName: "loginMessageText"
                Layout.fillWidth: true
                // Said as it appears, as an alert is.
                Accessible.role: Accessible.AlertMessage
                text: loginModel.messageText
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: loginModel.messageKind === LoginViewModel.ErrorMessage ? Theme.warning : Theme.success
            }
        }

        AccentButton {
            id: signInButton
            objectName: "loginSubmitButton"
            Layout.fillWidth: true
            enabled: loginModel.signInEnabled
            text: loginModel.signInTitle
            contentItem: Item {
                implicitWidth: 120
                implicitHeight: 20
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: loginModel.busy
                        running: loginModel.busy
                        implicitWidth: 16
                        implicitHeight: 16
                        padding: 0
                    }
                    PlainLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: signInButton.text
                        font: signInButton.font
                        color: Theme.background
                    }
                }
            }
            onClicked: loginModel.submit(false)
        }

        // "初次来到澜川能城？" between two lines.
        RowLayout {
            Layout.fillWidth: true
            spacing: 9
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.divider
            }
            PlainLabel {
                text: "初次来到澜川能城？"
                font.pixelSize: 11
                color: Theme.textMuted
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.divider
            }
        }

        QuietButton {
            id: registerButton
            objectName: "registerButton"
            Layout.fillWidth: true
            enabled: !loginModel.busy
            text: "注册账号"
            contentItem: Item {
                implicitWidth: 120
                implicitHeight: 20
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "person.crop.circle.badge.plus"
                        size: 13
                        color: Theme.textSecondary
                    }
                    PlainLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: registerButton.text
                        font: registerButton.font
                        color: Theme.textSecondary
                    }
                }
            }
            onClicked: loginModel.openRegistration()
        }

        PlainLabel {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "密码仅用于本次登录，不会保存在本机。"
            font.pixelSize: 10
            color: Theme.textMuted
        }
    }

    // "账号已在其他设备登录": take the other device's session over, or not.
    TakeoverAlert {
        id: takeoverAlert
        objectName: "takeoverAlert"
        onCancelled: loginModel.conflict = false
        onTakeoverChosen: {
            loginModel.conflict = false;
            loginModel.submit(true);
        }
        // Closed in any other way (Escape): the conflict is over as well.
        onClosed: loginModel.conflict = false
    }
    Connections {
        target: loginModel
        function onConflictChanged() { view.syncConflict() }
    }
    function syncConflict() {
        if (loginModel.conflict && !takeoverAlert.opened)
            takeoverAlert.open();
        else if (!loginModel.conflict && takeoverAlert.opened)
            takeoverAlert.close();
    }

    // The registration sheet, over this one. Each opening builds a new one, which gets the
    // model's client and hands the new account's name back.
    Sheet {
        id: registrationSheet
        objectName: "registrationSheet"
        shown: loginModel.showRegistration
        sheet: Component { RegistrationView {} }
        onDismissed: loginModel.showRegistration = false
        onSheetItemChanged: if (sheetItem) loginModel.attachRegistration(sheetItem.viewModel)
    }
}
