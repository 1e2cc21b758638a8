pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// A labelled picker over a list of maps: `title`, then a drop-down showing `textRole` and
// standing for `valueRole`. `value` is what the owner holds; `picked` reports a choice.
RowLayout {
    id: root
    property string title
    property var options: []
    property string textRole: "label"
    property string valueRole: "id"
    property var value
    property real boxWidth: 150
    property real boxMaximumWidth: boxWidth
    signal picked(var value)

    spacing: 8
    // Locked (the domain after onboarding) or held while the page works: dimmed as a whole, so
    // a picker that ignores clicks does not look like one that takes them.
    opacity: enabled ? 1 : 0.45

    PlainLabel {
        text: root.title
        font.pixelSize: 12
        color: Theme.textSecondary
    }
    ComboBox {
        id: box
        objectName: root.objectName + "Box"
        Layout.preferredWidth: root.boxWidth
        Layout.maximumWidth: root.boxMaximumWidth
        implicitHeight: 32
        focusPolicy: Qt.StrongFocus
        model: root.options
        textRole: root.textRole
        valueRole: root.valueRole
        // From the owner's value and the options themselves, so a new option list shows the
        // held value at its new place.
        currentIndex: {
            for (let i = 0; i < root.options.length; ++i)
                if (root.options[i][root.valueRole] === root.value)
                    return i;
            return -1;
        }
        font.pixelSize: 12
        Accessible.name: root.title
        // The choice made, said after the picker's name (a combo box has no value; see QtQuickInternals.h).
        Accessible.description: displayText
        onActivated: root.picked(currentValue)
        // Return opens the list as Space does, on the key's release (the box itself closes an
        // open list on that release); while the list is open the box takes the key itself.
        property bool openOnRelease: false
        Keys.onPressed: event => {
            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                return;
            if (box.popup.visible) {
                event.accepted = false;
            } else {
                box.openOnRelease = true;
                event.accepted = true;
            }
        }
        Keys.onReleased: event => {
            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && box.openOnRelease) {
                box.openOnRelease = false;
                box.popup.open();
                event.accepted = true;
            } else {
                event.accepted = false;
            }
        }

        contentItem: PlainLabel {
            leftPadding: 10
            rightPadding: box.indicator.width + 6
            text: box.displayText
            font: box.font
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        indicator: SymbolIcon {
            x: box.width - width - 10
            y: (box.height - height) / 2
            name: "chevron.down"
            size: 10
            color: Theme.textSecondary
        }
        background: Rectangle {
            radius: 7
            color: Theme.surface
            border.width: box.visualFocus ? 2 : 1
            border.color: box.visualFocus ? Theme.accent : Theme.border
        }
        delegate: ItemDelegate {
            id: entry
            required property var modelData
            required property int index
            width: box.width
            highlighted: box.highlightedIndex === index
            contentItem: PlainLabel {
                text: entry.modelData[box.textRole]
                font.pixelSize: 12
                color: entry.highlighted ? Theme.accent : Theme.textPrimary
                elide: Text.ElideRight
            }
            background: Rectangle {
                color: entry.highlighted ? Theme.hover : Theme.panel
            }
        }
        popup.background: Rectangle {
            radius: 7
            color: Theme.panel
            border.color: Theme.border
        }
    }
}
