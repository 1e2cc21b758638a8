import QtQuick
import QtQuick.Layouts
import Corvane.Components

// The heading row of a sheet: its title and subtitle, the sheet's own buttons (the children
// given), and "关闭" at the trailing end.
RowLayout {
    id: root
    property string title
    property string subtitle
    property string closeObjectName
    property bool closeEnabled: true
    // The sheet's own buttons, between the heading and "关闭".
    default property alias actions: actionRow.data
    readonly property alias closeButton: close
    signal closeClicked()

    Layout.fillWidth: true
    spacing: 10

    SectionHeading {
        Layout.fillWidth: true
        title: root.title
        subtitle: root.subtitle
    }
    RowLayout {
        id: actionRow
        spacing: root.spacing
        visible: children.length > 0
    }
    QuietButton {
        id: close
        objectName: root.closeObjectName
        text: "关闭"
        enabled: root.closeEnabled
        onClicked: root.closeClicked()
    }
}
