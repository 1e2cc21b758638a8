import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvane.Components

// An option of a question with one answer: a radio button, checked while chosen (its own state,
// which Qt Quick tells whenever a screen reader asks). Choosing it again keeps it chosen.
T.RadioButton {
    id: control
    required property var list
    required property var question
    required property var option
    readonly property bool chosen: list.isChosen(question.id, option.id)

    objectName: "option_" + question.id + "_" + option.id
    Layout.fillWidth: true
    enabled: !list.disabled
    focusPolicy: Qt.StrongFocus
    padding: 10
    font.pixelSize: 12
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    checked: chosen
    onClicked: list.choose(question.id, option.id)

    Accessible.name: option.label
    // Said with the question it answers.
    Accessible.description: question.heading
    // Told also where Qt Quick keeps the button's state to itself (no reader yet).
    Accessible.checkable: true
    Accessible.checked: chosen
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: QuestionOptionFace {
        symbol: control.list.symbolOf(control.chosen, control.question.multiple)
        label: control.option.label
        textFont: control.font
    }
    background: Rectangle {
        radius: 6
        color: Qt.rgba(1, 1, 1, 0.025)
        border.width: control.visualFocus ? 1 : 0
        border.color: Theme.accent
    }
}
