pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Components

// The launcher's own folder panel, for a desktop that offers no folder chooser: a modal popup
// that shows one folder and its sub-folders. A row goes into its folder, "上一级" goes up,
// "新建文件夹" makes a folder there and goes into it; the action button keeps the folder shown,
// and only that one. Every row and button is a named Tab stop that Space, Return and the
// reader's action press as a click does; Escape or "取消" closes it choosing nothing.
Popup {
    id: root
    // Said above the list and as the dialog's name.
    property string message
    property string acceptText
    // Where it opens (the nearest folder above that exists, or the home folder).
    property url startFolder
    signal accepted(url folder)

    readonly property FolderListing listing: folders

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape
    width: Math.min(560, parent ? parent.width - 80 : 560)

    onAboutToShow: {
        naming = false;
        folders.show(startFolder);
    }
    onOpened: firstRowOrUp().forceActiveFocus(Qt.TabFocusReason)

    property bool naming: false

    FolderListing {
        id: folders
    }

    DialogName {
        target: root.contentItem.parent
        name: root.message
        description: folders.folder
    }

    T.Overlay.modal: Rectangle { color: Theme.faded(Theme.background, 0.6) }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.color: Theme.border
        border.width: 1
    }

    ColumnLayout {
        objectName: root.objectName + "Content"
        width: root.availableWidth
        spacing: 12

        PlainLabel {
            Layout.fillWidth: true
            text: root.message
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            QuietButton {
                id: upButton
                objectName: root.objectName + "Up"
                text: "上一级"
                symbol: "chevron.up"
                enabled: folders.hasParent
                onClicked: root.goUp()
            }
            // The folder shown, whole: a long path wraps inside the panel.
            PlainLabel {
                objectName: root.objectName + "Path"
                Layout.fillWidth: true
                text: folders.folder
                font.family: "monospace"
                font.pixelSize: 11
                color: Theme.textSecondary
                wrapMode: Text.WrapAnywhere
                Accessible.name: "当前文件夹：" + text
            }
            QuietButton {
                objectName: root.objectName + "NewFolder"
                text: "新建文件夹"
                symbol: "folder.badge.plus"
                onClicked: {
                    root.naming = true;
                    nameField.text = "";
                    nameField.forceActiveFocus(Qt.TabFocusReason);
                }
            }
        }
        // The new folder's name, while one is being made.
        RowLayout {
            Layout.fillWidth: true
            visible: root.naming
            spacing: 10
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 35
                radius: 7
                color: Theme.rowStripe
                border.color: nameField.activeFocus ? Theme.accent : Theme.border
                border.width: 1
                TextField {
                    id: nameField
                    objectName: root.objectName + "NewFolderName"
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    padding: 0
                    background: null
                    font.pixelSize: 12
                    color: Theme.textPrimary
                    placeholderText: "新文件夹名称"
                    placeholderTextColor: Theme.textMuted
                    selectionColor: Theme.faded(Theme.accent, 0.4)
                    activeFocusOnTab: root.naming
                    Accessible.name: placeholderText
                    Keys.onReturnPressed: root.makeFolder()
                    Keys.onEnterPressed: root.makeFolder()
                }
            }
            QuietButton {
                objectName: root.objectName + "CreateFolder"
                text: "创建"
                onClicked: root.makeFolder()
            }
        }
        PlainLabel {
            objectName: root.objectName + "Error"
            Layout.fillWidth: true
            visible: text !== ""
            text: folders.error
            font.pixelSize: 12
            color: Theme.warning
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 260
            radius: 8
            color: Theme.background
            border.color: Theme.border
            border.width: 1

            Flickable {
                id: scroller
                objectName: root.objectName + "List"
                anchors.fill: parent
                anchors.margins: 6
                clip: true
                contentWidth: width
                contentHeight: rows.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                Column {
                    id: rows
                    width: scroller.width - 12
                    spacing: 4
                    PlainLabel {
                        visible: folders.folders.length === 0 && folders.error === ""
                        padding: 8
                        text: "此文件夹中没有子文件夹"
                        font.pixelSize: 12
                        color: Theme.textMuted
                    }
                    Repeater {
                        id: rowRepeater
                        model: folders.folders
                        QuietButton {
                            required property string modelData
                            required property int index
                            objectName: root.objectName + "Row" + index
                            width: rows.width
                            text: modelData
                            symbol: "folder"
                            Accessible.name: modelData
                            Accessible.description: "打开文件夹"
                            onClicked: root.goInto(modelData)
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 10
            AccentButton {
                id: acceptButton
                objectName: root.objectName + "Accept"
                compact: true
                text: root.acceptText
                onClicked: {
                    const chosen = folders.folderUrl;
                    root.close();
                    root.accepted(chosen);
                }
            }
            QuietButton {
                objectName: root.objectName + "Cancel"
                text: "取消"
                onClicked: root.close()
            }
        }
    }

    // After the list changes the focus goes to its first row (or "上一级" in an empty folder, the
    // action at the top of the file system), so the keys go on from the top of the folder shown.
    function firstRowOrUp() {
        const first = rowRepeater.itemAt(0);
        if (first)
            return first;
        return upButton.enabled ? upButton : acceptButton;
    }
    function goInto(name: string) {
        if (folders.enter(name))
            firstRowOrUp().forceActiveFocus(Qt.TabFocusReason);
    }
    function goUp() {
        if (folders.up())
            firstRowOrUp().forceActiveFocus(Qt.TabFocusReason);
    }
    function makeFolder() {
        if (!folders.createFolder(nameField.text))
            return;
        // The focus leaves the name field before the field stops being a Tab stop.
        firstRowOrUp().forceActiveFocus(Qt.TabFocusReason);
        root.naming = false;
    }
}
