import QtQuick
import Corvane

// The accent button of the community views, with the same name and focus outline.
AccentButton {
    id: control
    Accessible.name: text

    CommunityFocusRing {
        shown: control.visualFocus
    }
}
