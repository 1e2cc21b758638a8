import QtQuick
import QtQuick.Layouts
import Corvane

// Placeholder until the messages sheet is built.
Rectangle {
    id: sheet
    signal dismiss()

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 48
    radius: 12
    color: Theme.background
    border.color: Theme.border
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12
        SectionHeading {
            Layout.fillWidth: true
            title: "游戏消息"
            subtitle: "消息页面正在建设中。"
        }
        QuietButton {
            Layout.alignment: Qt.AlignRight
            text: "关闭"
            onClicked: sheet.dismiss()
        }
    }
}
