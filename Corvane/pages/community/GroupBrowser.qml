import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// The group browser of one platform: pick a group, read its number and description, copy a QQ
// number, scan its QR code. Layout only: the rules live in GroupBrowserViewModel.
Rectangle {
    id: view
    objectName: "groupBrowser"
    signal dismiss()
    // A dialog to assistive technology, named by its heading.
    Accessible.role: Accessible.Dialog
    Accessible.name: browserModel.heading
    property string platform
    readonly property GroupBrowserViewModel viewModel: browserModel
    readonly property color tint: browserModel.platform === "wechat" ? Theme.success : Theme.info

    implicitWidth: 625
    implicitHeight: column.implicitHeight + 48
    width: 625
    height: implicitHeight
    radius: 12
    color: Theme.background
    border.width: 1
    border.color: Theme.border

    GroupBrowserViewModel {
        id: browserModel
        model: Launcher.model
        platform: view.platform
    }

    Component.onCompleted: closeButton.forceActiveFocus()

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            Row {
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: browserModel.symbol
                    size: 19
                    color: view.tint
                }
                PlainLabel {
                    objectName: "groupBrowserHeading"
                    anchors.verticalCenter: parent.verticalCenter
                    text: browserModel.heading
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    color: view.tint
                }
            }
            Item { Layout.fillWidth: true }
            QuietButton {
                id: closeButton
                objectName: "groupBrowserCloseButton"
                text: "关闭"
                onClicked: view.dismiss()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        StateMessage {
            objectName: "groupBrowserEmpty"
            visible: !browserModel.hasGroup
            icon: "tray"
            title: "暂无可用群聊"
            detail: ""
        }

        RowLayout {
            objectName: "groupBrowserBody"
            visible: browserModel.hasGroup
            Layout.fillWidth: true
            spacing: 22

            // The group's information, in a fixed frame: the parts keep their own heights and
            // the description gets the lines that are left above the scan caption (at most five),
            // so long texts are cut inside the frame and the caption stays at its bottom.
            Item {
                objectName: "groupInfoColumn"
                Layout.preferredWidth: 225
                Layout.preferredHeight: 320
                Layout.alignment: Qt.AlignTop

                Column {
                    width: parent.width
                    spacing: 14

                    ComboBox {
                        id: picker
                        objectName: "groupPicker"
                        visible: browserModel.names.length >= 2
                        width: parent.width
                        model: browserModel.names
                        currentIndex: browserModel.index
                        onActivated: index => browserModel.index = index
                        Accessible.name: "选择群聊"
                        // The group shown, said after the picker's name (a combo box has no value; see QtQuickInternals.h).
                        Accessible.description: picker.displayText
                        // Group names are the platform's text: plain in the field and in the list.
                        contentItem: PlainLabel {
                            leftPadding: 10
                            rightPadding: picker.indicator.width + 6
                            text: picker.displayText
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        delegate: ItemDelegate {
                            id: option
                            required property string modelData
                            required property int index
                            width: ListView.view ? ListView.view.width : 225
                            highlighted: ListView.isCurrentItem
                            Accessible.name: modelData
                            contentItem: PlainLabel {
                                text: option.modelData
                                color: Theme.textPrimary
                                elide: Text.ElideRight
                            }
                            background: Rectangle {
                                color: option.highlighted ? Theme.hover : Theme.panel
                            }
                        }
                        background: Rectangle {
                            implicitHeight: 32
                            radius: 7
                            color: Theme.rowStripe
                            border.width: picker.visualFocus ? 2 : 1
                            border.color: picker.visualFocus ? Theme.accent : Theme.border
                        }
                    }

                    PlainLabel {
                        objectName: "groupName"
                        width: parent.width
                        text: browserModel.groupName
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        HoverHandler { id: nameHover }
                        PlainToolTip {
                            visible: nameHover.hovered && text !== ""
                            text: browserModel.groupName
                        }
                    }

                    // Selectable, so a number can be copied by hand on every platform.
                    TextEdit {
                        id: numberText
                        objectName: "groupNumber"
                        visible: browserModel.groupNumber !== ""
                        width: parent.width
                        text: browserModel.numberLabel + browserModel.groupNumber
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        selectByKeyboard: true
                        activeFocusOnTab: true
                        wrapMode: TextEdit.Wrap
                        // At most two lines: a text edit has no line limit of its own.
                        height: Math.min(implicitHeight, Math.ceil(numberMetrics.lineSpacing * 2))
                        clip: true
                        color: Theme.warning
                        selectionColor: Theme.faded(Theme.accent, 0.45)
                        font.pixelSize: 14
                        FontMetrics {
                            id: numberMetrics
                            font: numberText.font
                        }
                        Accessible.role: Accessible.EditableText
                        Accessible.name: text
                        Accessible.readOnly: true

                        FocusRing {
                            shown: numberText.activeFocus
                            radius: 4
                        }
                    }

                    QuietButton {
                        objectName: "copyNumberButton"
                        visible: browserModel.copyButton
                        text: browserModel.copied ? "群号已复制" : "复制群号"
                        symbol: browserModel.copied ? "checkmark" : "doc.on.doc"
                        onClicked: browserModel.copyNumber()
                    }

                    PlainLabel {
                        id: description
                        objectName: "groupDescription"
                        width: parent.width
                        text: browserModel.groupDescription
                        font.pixelSize: 13
                        lineHeightMode: Text.FixedHeight
                        lineHeight: font.pixelSize + 10
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                        // The lines that fit above the caption and the 4 points before it.
                        maximumLineCount: Math.max(1, Math.min(5, Math.floor((caption.y - 4 - y) / lineHeight)))
                        elide: Text.ElideRight
                        HoverHandler { id: descriptionHover }
                        PlainToolTip {
                            visible: descriptionHover.hovered && text !== ""
                            text: browserModel.groupDescription
                        }
                    }
                }

                Row {
                    id: caption
                    anchors.bottom: parent.bottom
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "qrcode.viewfinder"
                        size: 13
                        color: view.tint
                    }
                    PlainLabel {
                        objectName: "scanCaption"
                        anchors.verticalCenter: parent.verticalCenter
                        text: browserModel.caption
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: view.tint
                    }
                }
            }

            // The QR card: white, so the code scans.
            Rectangle {
                objectName: "qrCard"
                Layout.preferredWidth: 328
                Layout.preferredHeight: 328
                Layout.alignment: Qt.AlignTop
                radius: 12
                color: "white"

                Item {
                    id: qrView
                    x: 12
                    y: 12
                    width: 304
                    height: 304
                    readonly property string picture: browserModel.picture

                    RemotePicture {
                        id: remoteCode
                        objectName: "qrRemotePicture"
                        anchors.fill: parent
                        visible: qrView.picture === "remote" && status === RemotePicture.Ready
                        source: qrView.picture === "remote" ? browserModel.pictureURL : ""
                        generation: browserModel.retry
                        Accessible.role: Accessible.Graphic
                        Accessible.name: browserModel.caption
                    }
                    BusyIndicator {
                        objectName: "qrLoading"
                        anchors.centerIn: parent
                        visible: running
                        running: qrView.picture === "remote"
                            && (remoteCode.status === RemotePicture.Loading || remoteCode.status === RemotePicture.Null)
                        palette.dark: "#404040"
                        Accessible.name: "二维码加载中"
                    }
                    Column {
                        objectName: "qrFailure"
                        anchors.centerIn: parent
                        spacing: 16
                        visible: qrView.picture === "remote" && remoteCode.status === RemotePicture.Error
                        PlainLabel {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "二维码加载失败"
                            color: "black"
                        }
                        AccentButton {
                            objectName: "qrRetryButton"
                            anchors.horizontalCenter: parent.horizontalCenter
                            compact: true
                            text: "重新加载"
                            onClicked: browserModel.reloadPicture()
                        }
                    }

                    Image {
                        id: bundledCode
                        objectName: "qrBundledPicture"
                        anchors.fill: parent
                        visible: qrView.picture === "bundled" && status === Image.Ready
                        source: qrView.picture === "bundled" ? browserModel.imageResource : ""
                        sourceSize.width: 608
                        sourceSize.height: 608
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        mipmap: true
                        Accessible.role: Accessible.Graphic
                        Accessible.name: browserModel.caption
                    }

                    PlainLabel {
                        objectName: "qrUnavailable"
                        anchors.centerIn: parent
                        visible: qrView.picture === "none"
                            || (qrView.picture === "bundled" && bundledCode.status === Image.Error)
                        text: "该群暂无可用二维码"
                        color: "black"
                    }
                }
            }
        }
    }
}
