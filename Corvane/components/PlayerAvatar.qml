import QtQuick
import Corvane.Components

// A player's square picture: the initial on a tinted tile, covered by the avatar image when
// the platform gives a safe https address for one. Nothing is requested for any other address.
Item {
    id: root
    property string name
    property string url
    property real size: 28
    property color color: Theme.accent

    readonly property string imageSource: DisplayRules.safeImageUrl(url)
    readonly property real cornerRadius: 0.23 * size

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: DisplayRules.avatarLabel(name)

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.faded(root.color, 0.12)
    }
    PlainLabel {
        objectName: "avatarInitial"
        anchors.centerIn: parent
        text: DisplayRules.initial(root.name)
        font.pixelSize: Math.max(1, 0.38 * root.size)
        font.weight: Font.DemiBold
        color: root.color
    }
    // One download per address for the whole window: the picture reaches this avatar whenever
    // it arrives, shown or not, and is drawn at the avatar's size in device pixels.
    AvatarPicture {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
        visible: status === AvatarPicture.Ready
        radius: root.cornerRadius
        source: root.imageSource
    }
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.color: Theme.faded(root.color, 0.18)
        border.width: 1
    }
}
