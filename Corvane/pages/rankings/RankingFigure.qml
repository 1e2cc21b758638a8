import QtQuick
import Corvane

// A one-line board figure that shrinks to a floor of its size before it is cut, with its raw
// figure as help text; optionally selectable for copying. The text is the model's decimal
// text, shown as given.
Item {
    id: root
    property string text
    property string helpText
    property real pixelSize: 15
    property real minimumScale: 0.7
    property color color: Theme.textPrimary
    property int horizontalAlignment: Text.AlignLeft
    property bool selectable: false

    readonly property real fittedSize: metrics.advanceWidth <= 0 || width <= 0 ? pixelSize
        : pixelSize * Math.max(minimumScale, Math.min(1, width / metrics.advanceWidth))
    readonly property bool overflows: metrics.advanceWidth * minimumScale > width

    implicitWidth: metrics.advanceWidth
    implicitHeight: plain.implicitHeight

    TextMetrics {
        id: metrics
        text: root.text
        font.pixelSize: root.pixelSize
        font.weight: Font.DemiBold
        font.family: plain.font.family
    }
    PlainLabel {
        id: plain
        anchors.fill: parent
        visible: !root.selectable || root.overflows
        text: root.text
        color: root.color
        font.pixelSize: root.fittedSize
        font.weight: Font.DemiBold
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
        activeFocusOnTab: false
        color: root.color
        selectionColor: Theme.faded(Theme.accent, 0.4)
        font.pixelSize: root.fittedSize
        font.weight: Font.DemiBold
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
