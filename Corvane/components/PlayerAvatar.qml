import QtQuick
import QtQuick.Window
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
    Image {
        id: picture
        objectName: "avatarPicture"
        visible: false
        asynchronous: true
        cache: false
        // Decoded no larger than the square needs (cropped to cover it), whatever the
        // platform sends.
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.ceil(root.size * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(root.size * Screen.devicePixelRatio)
        source: root.imageSource
        onStatusChanged: canvas.requestPaint()
    }
    // The image fills the square, aspect kept, clipped to the rounded tile. A canvas asked to
    // paint before it can (not yet available, or hidden with its page or card) keeps nothing of
    // the request: it paints again whenever it becomes able to, or its size changes.
    Canvas {
        id: canvas
        objectName: "avatarCanvas"
        anchors.fill: parent
        visible: picture.status === Image.Ready && root.imageSource !== ""
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onVisibleChanged: if (visible) requestPaint()
        onAvailableChanged: if (available) requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            if (picture.status !== Image.Ready || picture.implicitWidth <= 0 || picture.implicitHeight <= 0)
                return;
            const w = width, h = height, r = Math.min(root.cornerRadius, w / 2, h / 2);
            ctx.beginPath();
            ctx.moveTo(r, 0);
            ctx.arcTo(w, 0, w, h, r);
            ctx.arcTo(w, h, 0, h, r);
            ctx.arcTo(0, h, 0, 0, r);
            ctx.arcTo(0, 0, w, 0, r);
            ctx.closePath();
            ctx.clip();
            const scale = Math.max(w / picture.implicitWidth, h / picture.implicitHeight);
            const dw = picture.implicitWidth * scale, dh = picture.implicitHeight * scale;
            ctx.drawImage(picture, (w - dw) / 2, (h - dh) / 2, dw, dh);
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.color: Theme.faded(root.color, 0.18)
        border.width: 1
    }
}
