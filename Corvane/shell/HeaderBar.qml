import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane

// The header: where the user is, the website link and the account area (sign-in button, or
// messages, avatar and the account menu).
Rectangle {
    id: root
    objectName: "headerBar"
    property FrameViewModel frameModel

    color: Theme.faded(Theme.surface, 0.55)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 16

        PlainLabel {
            text: "澜川能城"
            font.pixelSize: 12
            color: Theme.textMuted
        }
        SymbolIcon {
            name: "chevron.right"
            size: 9
            color: Theme.faded(Theme.textMuted, 0.5)
        }
        PlainLabel {
            objectName: "pageTitle"
            text: root.frameModel ? root.frameModel.pageTitle : ""
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 20
        }
        PlainLink {
            objectName: "websiteButton"
            text: "游戏官网"
            symbol: "globe.asia.australia"
            color: Theme.textMuted
            onClicked: Launcher.openWebsite()
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.preferredHeight: 20
            color: Theme.border
        }

        PlainLabel {
            objectName: "restoringSessionLabel"
            visible: root.frameModel && root.frameModel.restoringSession
            text: "正在恢复登录…"
            font.pixelSize: 12
            color: Theme.textMuted
        }
        AccentButton {
            objectName: "signInButton"
            visible: root.frameModel && !root.frameModel.signedIn && !root.frameModel.restoringSession
            compact: true
            text: "登录账号"
            // Several buttons read "登录账号"; each is named by where it stands.
            Accessible.name: "登录账号（顶栏）"
            onClicked: root.frameModel.showSignIn()
        }
        PlainLink {
            objectName: "messagesButton"
            visible: root.frameModel && root.frameModel.signedIn
            text: root.frameModel ? root.frameModel.messagesText : ""
            symbol: root.frameModel ? root.frameModel.messagesSymbol : "bell"
            color: root.frameModel && root.frameModel.messagesHighlighted ? Theme.warning : Theme.textSecondary
            onClicked: root.frameModel.openMessages()
        }
        PlayerAvatar {
            objectName: "headerAvatar"
            visible: root.frameModel && root.frameModel.signedIn
            name: root.frameModel ? root.frameModel.playerName : ""
            url: root.frameModel ? root.frameModel.avatarURL : ""
            size: 28
            color: Theme.accent
        }
        DrawnButton {
            id: accountMenuButton
            objectName: "accountMenuButton"
            visible: root.frameModel && root.frameModel.signedIn
            focusPolicy: Qt.TabFocus
            hoverEnabled: true
            padding: 0
            text: root.frameModel ? root.frameModel.playerName : ""
            implicitWidth: implicitContentWidth
            implicitHeight: 28
            Layout.minimumWidth: implicitWidth
            opacity: pressed ? 0.7 : 1
            // The account menu, under the player's name (the controls of the Qt in use
            // announce it as a button; see QtQuickInternals.h).
            Accessible.role: Accessible.ButtonMenu
            Accessible.description: "账号菜单"
            onClicked: accountMenu.popup(accountMenuButton, 0, accountMenuButton.height + 6)

            contentItem: Row {
                spacing: 5
                PlainLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 150)
                    text: accountMenuButton.text
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignHCenter
                }
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.down"
                    size: 9
                    color: Theme.textMuted
                }
            }
            FocusRing {
                shown: accountMenuButton.visualFocus
                radius: 5
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }

            Menu {
                id: accountMenu
                objectName: "accountMenu"
                MenuItem {
                    objectName: "playerCenterItem"
                    text: "玩家中心"
                    Accessible.name: text
                    onTriggered: root.frameModel.openPlayerCenter()
                }
                MenuSeparator {}
                MenuItem {
                    objectName: "signOutItem"
                    text: "退出登录"
                    Accessible.name: text
                    enabled: root.frameModel ? root.frameModel.signOutEnabled : false
                    onTriggered: root.frameModel.signOut()
                }
            }
        }
    }
}
