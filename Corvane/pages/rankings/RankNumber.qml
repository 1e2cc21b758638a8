import QtQuick
import Corvane.Pages

// A rank badge: the rank with at least two digits in the rank's colour, on a tint of that
// colour for ranks up to 3 and on a clear ground above. The frame keeps its size whatever the
// number of digits.
Item {
    id: root
    // A row id is 64-bit: a double holds every rank a board can reach exactly (to 2^53), where
    // an int would wrap past 2^31 - 1.
    property double rank: 0
    property bool compact: false

    width: implicitWidth
    height: implicitHeight
    implicitWidth: compact ? 24 : 34
    implicitHeight: compact ? 26 : 34

    Accessible.role: Accessible.StaticText
    Accessible.name: "第 " + root.rank + " 名"

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: RankingStyle.rankFill(root.rank)
    }
    Text {
        objectName: "rankNumberText"
        anchors.centerIn: parent
        text: RankingStyle.rankText(root.rank)
        textFormat: Text.PlainText
        font.pixelSize: root.compact ? 12 : 15
        font.weight: Font.DemiBold
        color: RankingStyle.rankColor(root.rank)
    }
}
