import QtQuick
import Corvane.Pages

// A rank badge: the rank with at least two digits in the rank's colour, on a tint of that
// colour for ranks up to 3 and on a clear ground above. A long rank first shrinks its digits to
// 0.7 of their size inside the frame; a rank still too long widens the frame, so its digits
// never run out of the badge.
Item {
    id: root
    // A row id is 64-bit: a double holds every rank a board can reach exactly (to 2^53), where
    // an int would wrap past 2^31 - 1.
    property double rank: 0
    property bool compact: false

    readonly property real frameWidth: compact ? 24 : 34
    readonly property real fullSize: compact ? 12 : 15
    // Room kept between the digits and the frame's edges.
    readonly property real inset: 3
    readonly property real fit: natural.advanceWidth <= 0 ? 1
        : Math.max(0.7, Math.min(1, (frameWidth - 2 * inset) / natural.advanceWidth))

    width: implicitWidth
    height: implicitHeight
    implicitWidth: Math.max(frameWidth, Math.ceil(natural.advanceWidth * fit + 2 * inset))
    implicitHeight: compact ? 26 : 34

    Accessible.role: Accessible.StaticText
    Accessible.name: "第 " + root.rank + " 名"

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: RankingStyle.rankFill(root.rank)
    }
    TextMetrics {
        id: natural
        text: digits.text
        font.family: digits.font.family
        font.pixelSize: root.fullSize
        font.weight: Font.DemiBold
    }
    Text {
        id: digits
        objectName: "rankNumberText"
        anchors.centerIn: parent
        text: RankingStyle.rankText(root.rank)
        textFormat: Text.PlainText
        font.pixelSize: root.fullSize * root.fit
        font.weight: Font.DemiBold
        color: RankingStyle.rankColor(root.rank)
    }
}
