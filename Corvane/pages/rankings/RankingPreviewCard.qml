import QtQuick
import QtQuick.Layouts
import Corvane

// Stand-in until the leaderboard preview card lands: the board's name in a panel.
Panel {
    id: card
    // The board (a RankingMetric raw value) and the boards it lets the player switch between.
    property string metric
    property var alternatives: []

    padding: 18
    Layout.preferredHeight: 258

    PlainLabel {
        text: card.metric
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
}
