import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// One labelled input of the sign-in and registration sheets: a caption, with room for a control
// at its trailing end (`captionAccessories`), above the input and whatever stands beside it (the
// row's children).
ColumnLayout {
    id: row
    property alias caption: captionLabel.text
    property alias captionAccessories: captionExtras.data
    default property alias content: inputRow.data

    Layout.fillWidth: true
    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        PlainLabel {
            id: captionLabel
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        Item { Layout.fillWidth: true }
        RowLayout {
            id: captionExtras
            spacing: 0
            visible: children.length > 0
        }
    }

    RowLayout {
        id: inputRow
        Layout.fillWidth: true
        spacing: 10
    }
}
