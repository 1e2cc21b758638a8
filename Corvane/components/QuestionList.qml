pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Corvane.Components

// The questions of a paper, one card each, with the player's choices. Layout only: the
// questions, the answers map and the selection rule belong to `model`, which the showing
// page owns.
ColumnLayout {
    id: root
    property QuestionListModel model
    // Every option button is disabled; the symbols still show the choices.
    property bool disabled: false

    spacing: 16

    Repeater {
        model: root.model ? root.model.questions : []

        Panel {
            id: card
            required property var modelData
            required property int index
            objectName: "questionCard" + index
            padding: 18

            ColumnLayout {
                width: card.availableWidth
                spacing: 13

                PlainLabel {
                    objectName: "questionHeading"
                    Layout.fillWidth: true
                    text: card.modelData.heading
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }

                Repeater {
                    model: card.modelData.options

                    DrawnButton {
                        id: option
                        required property var modelData
                        readonly property string questionId: card.modelData.id
                        readonly property bool multiple: card.modelData.multiple
                        readonly property bool chosen: {
                            const answers = root.model ? root.model.answers : ({});
                            const set = answers[option.questionId];
                            return set !== undefined && set.indexOf(option.modelData.id) >= 0;
                        }
                        objectName: "option_" + option.questionId + "_" + option.modelData.id

                        Layout.fillWidth: true
                        enabled: !root.disabled
                        padding: 10
                        font.pixelSize: 12
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding

                        Accessible.name: option.modelData.label
                        // Said with the question it answers.
                        Accessible.description: card.modelData.heading
                        Accessible.checkable: true
                        Accessible.checked: option.chosen

                        onClicked: if (!root.disabled && root.model) root.model.choose(option.questionId, option.modelData.id)

                        contentItem: RowLayout {
                            spacing: 10
                            SymbolIcon {
                                objectName: "optionSymbol"
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 1
                                name: root.model ? root.model.symbolName(option.chosen, option.multiple) : ""
                                size: 14
                                color: Theme.accent
                            }
                            PlainLabel {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                text: option.modelData.label
                                font: option.font
                                color: Theme.textPrimary
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignLeft
                            }
                        }

                        background: Rectangle {
                            radius: 6
                            color: Qt.rgba(1, 1, 1, 0.025)
                            border.width: option.visualFocus ? 1 : 0
                            border.color: Theme.accent
                        }
                    }
                }
            }
        }
    }
}
