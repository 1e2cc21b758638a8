import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvane.Components

// Every modal question or notice of the launcher: a title, an optional message, an optional
// action and the cancelling button. Shown while `shown` is true (or after open()). Escape, or
// any way of closing it, is the cancelling answer; only the action button emits `accepted`,
// before the dialog closes. The focus starts on the default answer, so Return answers it.
Popup {
    id: root
    property bool shown: false
    property string title
    property string message
    // Empty: a notice with the cancelling button alone.
    property string actionText
    property string cancelText: "取消"
    // Return presses the action rather than the cancelling button.
    property bool actionIsDefault: false
    property bool actionFirst: true
    property bool closeOnOutsidePress: false
    property real preferredWidth: 420
    // Names the buttons for whoever looks for them.
    property string actionObjectName: objectName + "Confirm"
    property string cancelObjectName: objectName + "Cancel"
    signal accepted()
    signal cancelled()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 22
    closePolicy: closeOnOutsidePress ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.CloseOnEscape
    width: Math.min(preferredWidth, parent ? parent.width - 80 : preferredWidth)

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onOpened: {
        const answer = actionText === "" ? noticeButton
            : actionIsDefault ? actionButton
            : actionFirst ? trailingCancel : leadingCancel;
        answer.forceActiveFocus(Qt.TabFocusReason);
    }

    // One dialog to assistive technology: the popup's own, named by the title and described by
    // the message.
    DialogName {
        target: root.contentItem.parent
        name: root.title
        description: root.message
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
            objectName: root.objectName + "Title"
            Layout.fillWidth: true
            text: root.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        PlainLabel {
            Layout.fillWidth: true
            visible: text !== ""
            text: root.message
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 10
            // The cancelling button before the action, where the dialog asks for that order.
            QuietButton {
                id: leadingCancel
                objectName: visible ? root.cancelObjectName : ""
                visible: root.actionText !== "" && !root.actionFirst
                text: root.cancelText
                onClicked: root.cancel()
            }
            AccentButton {
                id: actionButton
                objectName: root.actionObjectName
                visible: root.actionText !== ""
                compact: true
                text: root.actionText
                onClicked: {
                    root.accepted();
                    root.close();
                }
            }
            QuietButton {
                id: trailingCancel
                objectName: visible ? root.cancelObjectName : ""
                visible: root.actionText !== "" && root.actionFirst
                text: root.cancelText
                onClicked: root.cancel()
            }
            // A notice's one button is its only answer, drawn as the primary one.
            AccentButton {
                id: noticeButton
                objectName: visible ? root.cancelObjectName : ""
                visible: root.actionText === ""
                compact: true
                text: root.cancelText
                onClicked: root.cancel()
            }
        }
    }

    function cancel() {
        root.cancelled();
        root.close();
    }
}
