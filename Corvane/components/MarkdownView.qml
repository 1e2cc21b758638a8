import QtQuick
import QtQuick.Layouts
import Corvane.Components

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

            // The keyboard reaches a row's links one by one: Tab steps through them and then on,
            // Return or Space opens the one marked by the selection.
            property var linkRanges: []
            property int focusedLink: -1
            readonly property bool hasLinks: modelData.links.length > 0
            activeFocusOnTab: hasLinks
            // A row with links is a link to assistive technology, pressed to open the marked one
            // (the first when none is marked); any other row is text.
            Accessible.role: hasLinks ? Accessible.Link : Accessible.StaticText
            Accessible.onPressAction: {
                if (!hasLinks)
                    return;
                if (linkRanges.length === 0)
                    linkRanges = Markdown.linkRanges(textDocument);
                if (linkRanges.length > 0)
                    Markdown.activate(modelData.links, linkRanges[focusedLink >= 0 ? focusedLink : 0].href);
            }
            Accessible.name: focusedLink >= 0 && focusedLink < linkRanges.length
                ? getText(linkRanges[focusedLink].start, linkRanges[focusedLink].end) : modelData.text

            function markLink(index) {
                focusedLink = index;
                select(linkRanges[index].start, linkRanges[index].end);
            }
            function stepLinks(by, event) {
                const next = focusedLink + by;
                if (next >= 0 && next < linkRanges.length) {
                    markLink(next);
                    event.accepted = true;
                } else {
                    event.accepted = false;
                }
            }
            function openMarkedLink(event) {
                if (focusedLink >= 0 && focusedLink < linkRanges.length)
                    Markdown.activate(modelData.links, linkRanges[focusedLink].href);
                event.accepted = true;
            }

            onActiveFocusChanged: {
                if (activeFocus && hasLinks) {
                    linkRanges = Markdown.linkRanges(textDocument);
                    if (linkRanges.length > 0 && !Markdown.pointerHeld())
                        markLink(0);
                } else {
                    focusedLink = -1;
                    deselect();
                }
            }
            // A click or a drag moves the selection off the marked link: nothing stays marked.
            onSelectedTextChanged: {
                if (focusedLink >= 0 && (focusedLink >= linkRanges.length
                        || selectionStart !== linkRanges[focusedLink].start
                        || selectionEnd !== linkRanges[focusedLink].end))
                    focusedLink = -1;
            }
            Keys.onTabPressed: event => stepLinks(1, event)
            Keys.onBacktabPressed: event => stepLinks(-1, event)
            Keys.onReturnPressed: event => openMarkedLink(event)
            Keys.onEnterPressed: event => openMarkedLink(event)
            Keys.onSpacePressed: event => openMarkedLink(event)

            HoverHandler {
                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
            }
        }
    }
}
