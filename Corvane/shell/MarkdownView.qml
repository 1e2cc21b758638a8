import QtQuick
import QtQuick.Layouts
import Corvane

// Markdown shown line by line: headings and body lines, inline styles and links; only https
// links open. The rich text comes from Markdown.rows, which escapes everything it did not make.
ColumnLayout {
    id: root
    property string text

    spacing: 9

    Repeater {
        model: Markdown.rows(root.text)

        TextEdit {
            required property var modelData

            objectName: "markdownRow"

            Layout.fillWidth: true
            Layout.topMargin: modelData.heading ? 9 : 0
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.RichText
            text: modelData.html
            color: modelData.heading ? Theme.textPrimary : Theme.textMuted
            selectionColor: Theme.faded(Theme.accent, 0.4)
            font.pixelSize: modelData.heading ? 15 : 12
            font.weight: modelData.heading ? Font.DemiBold : Font.Normal
            onLinkActivated: link => Markdown.activate(modelData.links, link)

            HoverHandler {
                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
            }
        }
    }
}
