import QtQuick
import QtQuick.Layouts
import Corvane

// The footer: whether a game operation runs, the model's status line, and the names.
Rectangle {
    id: root
    objectName: "footerBar"
    property FrameViewModel frameModel

    color: Theme.surface

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.divider
        z: 1
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 8

        Rectangle {
            objectName: "activityDot"
            Layout.preferredWidth: 5
            Layout.preferredHeight: 5
            radius: 2.5
            color: root.frameModel && root.frameModel.activityBusy ? Theme.accent : Theme.textMuted
        }
        PlainLabel {
            id: status
            objectName: "statusLine"
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth)
            text: root.frameModel && root.frameModel.model ? root.frameModel.model.status : ""
            font.pixelSize: 10
            color: Theme.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
            HoverHandler { id: statusHover }
            PlainToolTip {
                objectName: "statusToolTip"
                visible: statusHover.hovered && text !== ""
                text: status.text
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 10
        }
        PlainLabel {
            text: "TOLV · Corvane"
            font.pixelSize: 10
            color: Theme.textMuted
        }
    }
}
