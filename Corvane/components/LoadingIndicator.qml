import QtQuick
import QtQuick.Controls.Basic
import Corvane.Components

// The spinner of pages, cards and sheets while they load. The Basic style draws its dots in
// the palette's "dark" colour, which the window sets to its own background for the controls'
// other parts: on a panel that draws nothing one can see. The dots take `color` instead. The
// style's inset of 6 would leave a small spinner (22 points) too little room to draw any dot.
BusyIndicator {
    property color color: Theme.accent

    padding: 0
    palette.dark: color
}
