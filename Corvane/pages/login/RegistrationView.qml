import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The registration sheet. Layout only: the state and rules live in RegistrationViewModel. The
// presenter hands the view model its client and takes the new account's name from `registered`.
Rectangle {
    id: registrationRoot
    objectName: "registrationView"
    signal dismiss()
    // A dialog to assistive technology, named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: sheetHeading.title
    Accessible.description: sheetHeading.subtitle
    readonly property bool dismissible: registrationModel.dismissible
    readonly property RegistrationViewModel viewModel: registrationModel

    implicitWidth: 470
    implicitHeight: 660
    width: 470
    height: 660
    color: Theme.background
    // The window behind is the same colour: a thin outline sets the sheet apart.
    radius: 12
    border.width: 1
    border.color: Theme.border

    RegistrationViewModel {
        id: registrationModel
        onDismissRequested: registrationRoot.dismiss()
    }

    Component.onCompleted: registrationModel.shown()
    Component.onDestruction: registrationModel.closing()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            Image {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                source: "qrc:/Corvane/resources/images/LauncherLogo.svg"
                sourceSize.width: 72
                sourceSize.height: 72
                fillMode: Image.PreserveAspectFit
                Accessible.name: "Corvane 启动器图标"
            }
            Item { Layout.fillWidth: true }
            SheetCloseButton {
                objectName: "closeRegistrationButton"
                accessibleName: "关闭注册"
                enabled: !registrationModel.busy
                onClicked: registrationRoot.dismiss()
            }
        }

        SectionHeading {
            id: sheetHeading
            Layout.fillWidth: true
            title: "创建账号"
            subtitle: "使用邮箱验证码注册，Windows 与 Mac 通用"
        }

        Flickable {
            id: formArea
            objectName: "registrationForm"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.implicitHeight + 4
            boundsBehavior: Flickable.StopAtBounds
            // The indicator stays in sight whenever the form is taller than its room.
            ScrollBar.vertical: ScrollBar {
                id: formScrollBar
                policy: formArea.contentHeight > formArea.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            // The form is taller than its room with CJK line heights: the group holding the
            // focused input scrolls into view, also when a message takes room from the form.
            function reveal(target) {
                let group = target;
                while (group && group.parent !== form)
                    group = group.parent;
                if (!group || contentHeight <= height)
                    return;
                const top = group.mapToItem(form, 0, 0).y + form.y;
                const bottom = top + group.height;
                if (top < contentY)
                    contentY = Math.max(0, top - 2);
                else if (bottom > contentY + height)
                    contentY = Math.min(contentHeight - height, bottom + 2 - height);
            }
            function revealFocus() {
                const window = registrationRoot.Window.window;
                if (window)
                    reveal(window.activeFocusItem);
            }
            // After the move has settled (layouts polished, the old input released).
            onHeightChanged: revealTimer.restart()
            Timer {
                id: revealTimer
                interval: 0
                onTriggered: formArea.revealFocus()
            }
            Connections {
                target: registrationRoot.Window.window
                function onActiveFocusItemChanged() { revealTimer.restart() }
            }

            ColumnLayout {
                id: form
                y: 2
                width: formArea.width - (formScrollBar.visible ? formScrollBar.width + 4 : 0)
                spacing: 14
                enabled: !registrationModel.busy

                SheetInputRow {
                    spacing: 7
                    caption: "用户名"
                    LoginTextField {
                        objectName: "registrationUsernameField"
                        implicitHeight: 40
                        form: registrationModel
                        key: "username"
                        field: RegistrationViewModel.Username
                        placeholderText: "3–32 位字母、数字、点、_ 或 -"
                        accessibleName: "用户名"
                        onSubmitted: registrationModel.submitField(field)
                    }
                }

                SheetInputRow {
                    spacing: 7
                    caption: "邮箱"
                    LoginTextField {
                        objectName: "registrationEmailField"
                        implicitHeight: 40
                        form: registrationModel
                        key: "email"
                        field: RegistrationViewModel.Email
                        placeholderText: "用于接收验证码和找回密码"
                        accessibleName: "邮箱"
                        onSubmitted: registrationModel.submitField(field)
                    }
                }

                SheetInputRow {
                    spacing: 7
                    caption: "邮箱验证码"
                    LoginTextField {
                        objectName: "registrationCodeField"
                        implicitHeight: 40
                        form: registrationModel
                        key: "code"
                        field: RegistrationViewModel.Code
                        placeholderText: "6 位验证码"
                        accessibleName: "邮箱验证码"
                        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                        onSubmitted: registrationModel.submitField(field)
                    }
                    QuietButton {
                        id: sendCodeButton
                        objectName: "sendCodeButton"
                        enabled: registrationModel.sendCodeEnabled
                        text: registrationModel.sendCodeTitle
                        // A fixed label width, so the countdown does not make the row jump.
                        contentItem: Item {
                            implicitWidth: 92
                            implicitHeight: 20
                            PlainLabel {
                                anchors.fill: parent
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                text: sendCodeButton.text
                                font: sendCodeButton.font
                                color: Theme.textSecondary
                            }
                        }
                        onClicked: registrationModel.sendCode()
                    }
                }

                SheetInputRow {
                    spacing: 7
                    caption: "设置密码"
                    PasswordEntryField {
                        objectName: "registrationPasswordField"
                        form: registrationModel
                        key: "password"
                        visibleKey: "passwordVisible"
                        field: RegistrationViewModel.Password
                        placeholder: "6–128 个字符，包含字母和数字"
                        accessibilityName: "注册密码"
                        newPassword: true
                        onSubmitted: registrationModel.submitField(field)
                    }
                }

                SheetInputRow {
                    spacing: 7
                    caption: "确认密码"
                    PasswordEntryField {
                        objectName: "registrationConfirmationField"
                        form: registrationModel
                        key: "confirmation"
                        visibleKey: "confirmationVisible"
                        field: RegistrationViewModel.Confirmation
                        placeholder: "再次输入密码"
                        accessibilityName: "确认密码"
                        newPassword: true
                        onSubmitted: registrationModel.submitField(field)
                    }
                }
            }
        }

        // Message slot: the error, else the success text of a code request, else nothing.
        RowLayout {
            objectName: "registrationMessage"
            Layout.fillWidth: true
            readonly property bool failed: registrationModel.error !== null && registrationModel.error !== undefined
            readonly property bool succeeded: !failed && registrationModel.status !== null
                && registrationModel.status !== undefined
            visible: failed || succeeded
            spacing: 6
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                name: parent.failed ? "exclamationmark.circle" : "envelope.badge"
                size: 12
                color: parent.failed ? Theme.warning : Theme.success
            }
            PlainLabel {
                objectName: "registrationMessageText"
                Layout.fillWidth: true
                // Said as it appears, as an alert is.
                Accessible.role: Accessible.AlertMessage
                text: parent.failed ? registrationModel.error : (parent.succeeded ? registrationModel.status : "")
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: parent.failed ? Theme.warning : Theme.success
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            QuietButton {
                objectName: "backToLoginButton"
                enabled: !registrationModel.busy
                text: "返回登录"
                onClicked: registrationRoot.dismiss()
            }
            AccentButton {
                id: createButton
                objectName: "createAccountButton"
                Layout.fillWidth: true
                enabled: !registrationModel.busy
                text: registrationModel.createTitle
                contentItem: Item {
                    implicitWidth: 120
                    implicitHeight: 20
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        BusyIndicator {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: registrationModel.createInProgress
                            running: registrationModel.createInProgress
                            implicitWidth: 16
                            implicitHeight: 16
                            padding: 0
                        }
                        PlainLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            text: createButton.text
                            font: createButton.font
                            color: Theme.background
                        }
                    }
                }
                onClicked: registrationModel.createAccount()
            }
        }

        PlainLabel {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "验证码 10 分钟内有效。注册成功后返回登录。"
            font.pixelSize: 10
            color: Theme.textMuted
        }
    }
}
