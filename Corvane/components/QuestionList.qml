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

    // For the option buttons.
    function isChosen(questionId, optionId) {
        const answers = root.model ? root.model.answers : ({});
        const set = answers[questionId];
        return set !== undefined && set.indexOf(optionId) >= 0;
    }
    function symbolOf(chosen, multiple) {
        return root.model ? root.model.symbolName(chosen, multiple) : "";
    }
    function choose(questionId, optionId) {
        if (!root.disabled && root.model)
            root.model.choose(questionId, optionId);
    }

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

                // A one-answer question offers radio buttons, a several-answer one check boxes.
                Repeater {
                    model: card.modelData.options
                    AnswerOption {
                        required property var modelData
                        list: root
                        question: card.modelData
                        option: modelData
                    }
                }
            }
        }
    }
}
