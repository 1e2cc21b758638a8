import QtQuick
import QtQuick.Layouts
import Corvane

// Stand-in until the community entries land: one button per group platform.
RowLayout {
    property bool compact: false

    spacing: 6

    QuietButton {
        text: "QQ 群"
        Accessible.name: text
    }
    QuietButton {
        text: "微信群"
        Accessible.name: text
    }
}
