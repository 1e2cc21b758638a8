import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane

// A menu entry that names its action's keyboard shortcut at the trailing edge.
MenuItem {
    id: entry
    readonly property string shortcutText: action && action.shortcut ? String(action.shortcut) : ""

    font.pixelSize: 12
    Accessible.name: text
    contentItem: RowLayout {
        spacing: 28
        PlainLabel {
            Layout.fillWidth: true
            text: entry.text
            font: entry.font
            color: !entry.enabled ? Theme.textMuted : (entry.highlighted ? Theme.textPrimary : Theme.textSecondary)
            verticalAlignment: Text.AlignVCenter
        }
        PlainLabel {
            objectName: "shortcutText"
            visible: text !== ""
            text: entry.shortcutText
            font: entry.font
            color: Theme.textMuted
            verticalAlignment: Text.AlignVCenter
        }
    }
}
