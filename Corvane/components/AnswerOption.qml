import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvane.Components

// An option of a question: a radio button where the question has one answer, a check box where
// it has several; checked while chosen. Choosing a one-answer option again keeps it chosen (its
// siblings are one exclusive group), choosing a several-answer one again unchooses it.
T.AbstractButton {
    id: control
    required property var list
    required property var question
    required property var option
    readonly property bool chosen: list.isChosen(question.id, option.id)
    // What a reader is told the option is: Qt Quick would tell the class's own kind.
    readonly property int readerRole: question.multiple ? Accessible.CheckBox : Accessible.RadioButton

    objectName: "option_" + question.id + "_" + option.id
    Layout.fillWidth: true
    enabled: !list.disabled
    focusPolicy: Qt.StrongFocus
    padding: 10
    font.pixelSize: 12
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    checkable: true
    autoExclusive: !question.multiple
    checked: chosen
    onClicked: list.choose(question.id, option.id)

    Accessible.role: readerRole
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
