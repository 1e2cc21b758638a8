import QtQuick
import Corvane.Components

// The one label for any text that comes from the platform or the user: always plain text,
// so markup in it is shown as written and never loads anything.
Text {
    textFormat: Text.PlainText
    // Read by assistive technology as what it says.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    color: Theme.textPrimary
    font.pixelSize: 13
}
