import QtQuick
import Corvane.Components

// A one-line figure that shrinks down to a floor of its size before it is cut off, with a
// help text on hover; optionally selectable so it can be copied.
Item {
    id: root
    property string text
    property string helpText
    property real pixelSize: 14
    property real minimumScale: 0.7
    property int weight: Font.DemiBold
    property color color: Theme.textPrimary
    property bool selectable: false
    property int horizontalAlignment: Text.AlignLeft
    // What a screen reader reads for the figure; the shown text when empty.
    property string accessibleName

    // One node for the figure, whichever of its two texts is drawn.
    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleName !== "" ? accessibleName : text
    Accessible.description: helpText

    readonly property real fittedSize: {
        if (metrics.advanceWidth <= 0 || width <= 0)
            return pixelSize;
        const scale = Math.min(1, width / metrics.advanceWidth);
        return pixelSize * Math.max(minimumScale, scale);
    }
    readonly property bool overflows: metrics.advanceWidth * minimumScale > width

    implicitWidth: metrics.advanceWidth
    implicitHeight: plain.implicitHeight

    TextMetrics {
        id: metrics
        text: root.text
        font.pixelSize: root.pixelSize
        font.weight: root.weight
        font.family: plain.font.family
    }
    PlainLabel {
        id: plain
        anchors.fill: parent
        visible: !root.selectable || root.overflows
        Accessible.ignored: true
        text: root.text
        color: root.color
        font.pixelSize: root.fittedSize
        font.weight: root.weight
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: root.horizontalAlignment
        verticalAlignment: Text.AlignVCenter
    }
    TextInput {
        anchors.fill: parent
        visible: root.selectable && !root.overflows
        text: root.text
        readOnly: true
        selectByMouse: true
        Accessible.ignored: true
        color: root.color
        selectionColor: Theme.faded(Theme.accent, 0.4)
        font.pixelSize: root.fittedSize
        font.weight: root.weight
        horizontalAlignment: root.horizontalAlignment
        verticalAlignment: TextInput.AlignVCenter
    }
    HoverHandler {
        id: hover
    }
    PlainToolTip {
        visible: hover.hovered && text !== ""
        text: root.helpText
    }
}
