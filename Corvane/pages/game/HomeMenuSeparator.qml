import QtQuick
import QtQuick.Controls.Basic
import Corvane.Pages

// The divider between groups of a HomeMenu.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.divider
    }
}
