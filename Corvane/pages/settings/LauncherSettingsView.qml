import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// "设置": install location, download cache, about and the launcher update. Layout only; the
// view model holds every rule.
ColumnLayout {
    id: page
    objectName: "settingsView"

    // The width the frame gives the page (LauncherContentWidthKey); 1000 outside the frame.
    property real contentWidth: 1000
    readonly property LauncherSettingsViewModel viewModel: vm

    spacing: 22

    LauncherSettingsViewModel {
        id: vm
        model: Launcher.model
    }

    SectionHeading {
        Layout.fillWidth: true
        title: "启动器设置"
        subtitle: "管理本机的游戏安装与下载"
    }

    // Install location.
    Panel {
        objectName: "installLocationPanel"
        padding: 18

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 17

            SettingsSectionLabel {
                text: "游戏安装位置"
                symbol: "externaldrive"
            }
            TextEdit {
                id: installRootText
                objectName: "installRootText"
                Layout.fillWidth: true
                text: vm.installRoot
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                activeFocusOnTab: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: 11
                color: Theme.textMuted
                selectionColor: Theme.faded(Theme.accent, 0.4)
                selectedTextColor: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: "游戏安装位置"
                Accessible.description: text

                FocusRing {
                    shown: installRootText.activeFocus
                    radius: 4 + spread
                }
            }
            PlainLabel {
                Layout.fillWidth: true
                text: "游戏文件保存在独立目录，更新启动器不会覆盖游戏存档。"
                font.pixelSize: 12
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }
            RowLayout {
                QuietButton {
                    objectName: "chooseInstallLocationButton"
                    text: "选择安装位置…"
                    // Not while the desktop's chooser is out: one question at a time.
                    enabled: vm.chooseLocationEnabled && !desktopChooser.busy
                    onClicked: {
                        if (!vm.requestInstallLocation())
                            return;
                        desktopChooser.open(folderPanel.message, folderPanel.acceptText, vm.installLocationFolder,
                                            page.Window.window);
                    }
                }
                QuietButton {
                    objectName: "openInstallFolderButton"
                    text: "打开安装目录"
                    onClicked: vm.openInstallFolder()
                }
            }
        }
    }

    // Download cache.
    Panel {
        objectName: "downloadCachePanel"
        padding: 18

        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 9
                SettingsSectionLabel {
                    text: "下载缓存"
                    symbol: "arrow.down.circle"
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: "清理已下载的安装包和断点记录，保留已安装游戏。"
                    font.pixelSize: 12
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
            }
            QuietButton {
                objectName: "clearCacheButton"
                text: "清理缓存"
                enabled: vm.clearCacheEnabled
                onClicked: vm.askClearCache()
            }
        }
    }

    // About and the launcher update.
    Panel {
        objectName: "aboutPanel"
        padding: 18

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 17

            SettingsSectionLabel {
                text: "关于 Corvane Mac"
                symbol: "info.circle"
            }
            RowLayout {
                spacing: 12
                Repeater {
                    model: [vm.versionText, "macOS 13+", "Apple Silicon / Intel"]
                    delegate: PlainLabel {
                        required property string modelData
                        objectName: "aboutFact"
                        text: modelData
                        font.family: "monospace"
                        font.pixelSize: 12
                        color: Theme.textMuted
                    }
                }
            }
            PlainLabel {
                text: "澜川能城专用启动器 · TOLV"
                font.pixelSize: 12
            }
            RowLayout {
                objectName: "updateButtons"
                QuietButton {
                    objectName: "checkUpdateButton"
                    text: vm.checkTitle
                    enabled: !vm.updateBusy
                    onClicked: vm.startUpdateCheck()
                }
                QuietButton {
                    objectName: "downloadUpdateButton"
                    visible: vm.releaseFound
                    text: "下载新版安装包"
                    enabled: !vm.updateBusy
                    onClicked: vm.startUpdateDownload()
                }
                QuietButton {
                    objectName: "settingsWebsiteButton"
                    text: "游戏官网 ↗"
                    Accessible.name: "游戏官网"
                    onClicked: vm.openWebsite()
                }
            }
            PlainLabel {
                objectName: "updateStatusText"
                Layout.fillWidth: true
                visible: vm.updateStatus !== ""
                text: vm.updateStatus
                font.pixelSize: 12
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }
            PlainLabel {
                objectName: "creditLine"
                Layout.fillWidth: true
                text: vm.creditLine
                font.pixelSize: 10
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }
        }
    }

    // The desktop's own folder chooser where the session offers one, else the launcher's own
    // panel: modal (nothing else in the window acts while it is open, so no download or launch
    // starts under it), and it goes with the page.
    DesktopFolderChooser {
        id: desktopChooser
        onChosen: folder => vm.chooseInstallLocation(folder)
        onUnavailable: folderPanel.open()
    }
    FolderPanel {
        id: folderPanel
        objectName: "installLocationFolderPanel"
        message: Launcher.model ? Launcher.model.installLocationMessage() : ""
        acceptText: Launcher.model ? Launcher.model.installLocationButtonText() : ""
        startFolder: vm.installLocationFolder
        onAccepted: folder => vm.chooseInstallLocation(folder)
    }

    // Either button, Escape or a click outside closes it; only "清理缓存" clears.
    ConfirmDialog {
        objectName: "clearCacheDialog"
        shown: vm.confirmClear
        title: "清理所有下载缓存？"
        actionText: "清理缓存"
        closeOnOutsidePress: true
        preferredWidth: 380
        actionObjectName: "clearCacheConfirmButton"
        cancelObjectName: "clearCacheCancelButton"
        onAccepted: vm.clearCache()
        onClosed: vm.confirmClear = false
    }
}
