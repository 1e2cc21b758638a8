import QtQuick
import QtQuick.Controls.Basic
import Corvane

// The one main window: the frame, the menu "游戏", the "提示" alert, the quit alert and the
// sheets. Closing it only hides it; the launcher keeps running and watching the game.
ApplicationWindow {
    id: window
    objectName: "mainWindow"

    readonly property LauncherModel model: Launcher.model

    title: "澜川能城 · Corvane"
    width: FrameMetrics.defaultWidth
    height: FrameMetrics.defaultHeight
    minimumWidth: FrameMetrics.minimumWidth
    minimumHeight: FrameMetrics.minimumHeight + (menuBar ? menuBar.height : 0)
    visible: true
    color: Theme.background
    font.pixelSize: 13

    // The dark look for the controls' own parts (menus, tool tips, dialogs).
    palette.window: Theme.surface
    palette.windowText: Theme.textPrimary
    palette.base: Theme.panel
    palette.alternateBase: Theme.rowStripe
    palette.text: Theme.textPrimary
    palette.button: Theme.rowStripe
    palette.buttonText: Theme.textPrimary
    palette.brightText: Theme.textPrimary
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.background
    palette.light: Theme.hover
    palette.midlight: Theme.rowStripe
    palette.mid: Theme.divider
    palette.dark: Theme.background
    palette.shadow: Theme.background
    palette.toolTipBase: Theme.panel
    palette.toolTipText: Theme.textPrimary
    palette.placeholderText: Theme.textMuted

    onVisibleChanged: if (visible) WindowController.contentShownAfterFrame(window)
    Component.onCompleted: if (visible) WindowController.contentShownAfterFrame(window)

    function bringToFront() {
        window.show();
        window.raise();
        window.requestActivate();
    }

    Connections {
        target: WindowController
        function onActivationRequested() { window.bringToFront() }
    }
    Connections {
        target: WindowController.quitController
        function onAttentionRequested() { window.bringToFront() }
        function onBusyAlertVisibleChanged() {
            if (WindowController.quitController.busyAlertVisible)
                busyAlert.open();
            else
                busyAlert.close();
        }
    }

    menuBar: MenuBar {
        id: appMenuBar
        objectName: "menuBar"
        background: Rectangle {
            color: Theme.surface
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.divider
            }
        }
        delegate: MenuBarItem {
            id: menuBarItem
            Accessible.name: text
            contentItem: PlainLabel {
                text: menuBarItem.text
                font.pixelSize: 12
                color: menuBarItem.highlighted ? Theme.textPrimary : Theme.textSecondary
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: menuBarItem.highlighted ? Theme.hover : "transparent"
                radius: 4
            }
        }

        // The application's own menu, where the desktop expects the quit command; quitting
        // from it goes through the quit rules like every other way out.
        Menu {
            objectName: "applicationMenu"
            title: "Corvane"
            delegate: ShortcutMenuItem {}
            Action {
                id: quitMenuAction
                text: "退出 Corvane"
                shortcut: "Ctrl+Q"
                onTriggered: WindowController.quitController.requestQuit()
            }
        }
        Menu {
            objectName: "gameMenu"
            title: "游戏"
            delegate: ShortcutMenuItem {}
            Action {
                text: "游戏中心"
                shortcut: "Ctrl+1"
                onTriggered: if (window.model) window.model.page = LauncherModel.Game
            }
            Action {
                text: "检查游戏更新"
                shortcut: "Ctrl+R"
                onTriggered: if (window.model) window.model.requestRefresh()
            }
            Action {
                text: "打开游戏目录"
                onTriggered: if (window.model) window.model.openInstallFolder()
            }
            MenuSeparator {}
            Action {
                text: "启动器设置"
                shortcut: "Ctrl+,"
                onTriggered: if (window.model) window.model.page = LauncherModel.Settings
            }
        }
    }

    ContentView {
        id: content
        anchors.fill: parent
        model: window.model
        onPageShown: entry => keyboardFocus.pageReplaced(entry)
    }

    // Every scrolling area keeps the focused control in view, page keys scroll, the focus never
    // drops to nowhere when its control goes away, a menu opens on its first entry that can be
    // chosen, and no key acts behind a modal popup but quitting.
    KeyboardFocus {
        id: keyboardFocus
        window: window
        pageArea: content.pageArea
        quitAction: quitMenuAction
        onMenuBarRequested: window.openMenuBar()
    }
    // F10 or Alt: the first menu opens; Left and Right go to the others. Escape gives the focus
    // back to where it was (KeyboardFocus).
    function openMenuBar() {
        const bar = appMenuBar;
        if (bar.count === 0 || bar.menuAt(0).visible)
            return;
        const first = bar.itemAt(0) as MenuBarItem;
        first.forceActiveFocus(Qt.MenuBarFocusReason);
        first.triggered();
    }

    AlertDialog {
        id: busyAlert
        objectName: "quitAlert"
        title: "正在处理游戏文件"
        message: "请等待本次安装、校验或启动完成后再退出。"
        buttonText: "继续等待"
        onClosed: WindowController.quitController.dismissBusyAlert()
    }
}
