import QtQuick
import Corvane

// The quiet button of the community views: named for assistive tools by its text and outlined
// while it has the keyboard focus.
QuietButton {
    id: control
    Accessible.name: text

    CommunityFocusRing {
        shown: control.visualFocus
    }
}
