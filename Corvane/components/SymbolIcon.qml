import QtQuick
import Corvane.Components

// A bundled symbol icon by its symbol name (for example "chevron.right"), in any colour.
Item {
    id: root
    property string name
    property real size: 16
    property color color: Theme.textPrimary

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.centerIn: parent
        width: root.size
        height: root.size
        opacity: root.color.a
        fillMode: Image.PreserveAspectFit
        smooth: true
        asynchronous: false
        sourceSize.width: Math.ceil(root.size * 2)
        sourceSize.height: Math.ceil(root.size * 2)
        source: root.name === "" ? ""
            : "image://symbol/" + root.name + "?color="
              + encodeURIComponent(Qt.rgba(root.color.r, root.color.g, root.color.b, 1).toString())
    }
}
