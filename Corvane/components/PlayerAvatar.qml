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
    // The largest avatar the launcher draws (the player center's): every avatar of one address
    // shares one decode at this size, or at its own where that is larger.
    readonly property real largestAvatar: 54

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
    // One download and one decode per address for the whole window: the picture reaches this
    // avatar whenever it arrives, shown or not.
    RemotePicture {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
        visible: status === RemotePicture.Ready
        crop: true
        cornerRadius: root.cornerRadius
        largestSize: Qt.size(Math.max(root.size, root.largestAvatar), Math.max(root.size, root.largestAvatar))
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
