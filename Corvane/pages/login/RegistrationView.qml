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

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    PlainLabel { text: "用户名"; font.pixelSize: 12; color: Theme.textSecondary }
                    LoginTextField {
                        objectName: "registrationUsernameField"
                        Layout.fillWidth: true
                        implicitHeight: 40
                        placeholderText: "3–32 位字母、数字、点、_ 或 -"
                        accessibleName: "用户名"
                        text: registrationModel.username
                        focusValue: registrationModel.focusField
                        field: RegistrationViewModel.Username
                        onEdited: value => registrationModel.username = value
                        onFocusRequested: value => registrationModel.focusField = value
                        onSubmitted: registrationModel.submitField(RegistrationViewModel.Username)
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    PlainLabel { text: "邮箱"; font.pixelSize: 12; color: Theme.textSecondary }
                    LoginTextField {
                        objectName: "registrationEmailField"
                        Layout.fillWidth: true
                        implicitHeight: 40
                        placeholderText: "用于接收验证码和找回密码"
                        accessibleName: "邮箱"
                        text: registrationModel.email
                        focusValue: registrationModel.focusField
                        field: RegistrationViewModel.Email
                        onEdited: value => registrationModel.email = value
                        onFocusRequested: value => registrationModel.focusField = value
                        onSubmitted: registrationModel.submitField(RegistrationViewModel.Email)
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    PlainLabel { text: "邮箱验证码"; font.pixelSize: 12; color: Theme.textSecondary }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        LoginTextField {
                            objectName: "registrationCodeField"
                            Layout.fillWidth: true
                            implicitHeight: 40
                            placeholderText: "6 位验证码"
                            accessibleName: "邮箱验证码"
                            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                            text: registrationModel.code
                            focusValue: registrationModel.focusField
                            field: RegistrationViewModel.Code
                            onEdited: value => registrationModel.code = value
                            onFocusRequested: value => registrationModel.focusField = value
                            onSubmitted: registrationModel.submitField(RegistrationViewModel.Code)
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
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    PlainLabel { text: "设置密码"; font.pixelSize: 12; color: Theme.textSecondary }
                    PasswordEntryField {
                        objectName: "registrationPasswordField"
                        Layout.fillWidth: true
                        placeholder: "6–128 个字符，包含字母和数字"
                        accessibilityName: "注册密码"
                        text: registrationModel.password
                        isVisible: registrationModel.passwordVisible
                        focusValue: registrationModel.focusField
                        field: RegistrationViewModel.Password
                        newPassword: true
                        onEdited: value => registrationModel.password = value
                        onVisibilityRequested: value => registrationModel.passwordVisible = value
                        onFocusRequested: value => registrationModel.focusField = value
                        onSubmitted: registrationModel.submitField(RegistrationViewModel.Password)
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    PlainLabel { text: "确认密码"; font.pixelSize: 12; color: Theme.textSecondary }
                    PasswordEntryField {
                        objectName: "registrationConfirmationField"
                        Layout.fillWidth: true
                        placeholder: "再次输入密码"
                        accessibilityName: "确认密码"
                        text: registrationModel.confirmation
                        isVisible: registrationModel.confirmationVisible
                        focusValue: registrationModel.focusField
                        field: RegistrationViewModel.Confirmation
                        newPassword: true
                        onEdited: value => registrationModel.confirmation = value
                        onVisibilityRequested: value => registrationModel.confirmationVisible = value
                        onFocusRequested: value => registrationModel.focusField = value
                        onSubmitted: registrationModel.submitField(RegistrationViewModel.Confirmation)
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
