import QtQuick
import QtQuick.Layouts
import Corvane

// Stand-in for the maps sheet: a sheet content created without arguments that can close itself.
Rectangle {
    id: view
    objectName: "terrainMapsView"
    signal dismiss()

    implicitWidth: 640
    implicitHeight: 420
    color: Theme.background
    radius: 12
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        SectionHeading {
            Layout.fillWidth: true
            title: "我的地图"
        }
        Item { Layout.fillHeight: true }
        QuietButton {
            objectName: "terrainMapsCloseButton"
            text: "关闭"
            Accessible.name: "关闭"
            onClicked: view.dismiss()
        }
    }
}
