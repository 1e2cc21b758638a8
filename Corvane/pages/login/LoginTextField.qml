import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Pages

// A text input of the sign-in and registration sheets: plain text on the panel fill, outlined
// in the accent colour while it holds its owner's focus. The owner keeps the text and the focus:
// given its view model (`form`), the input shows and edits the model's property `key` and follows
// and sets its `focusField`; it reports Return.
TextField {
    id: input
    property var form
    property string key
    property int focusValue: form ? form.focusField : 0 // the owner's focus
    property int field: 0      // the focus value that stands for this input
    property string accessibleName
    signal edited(string text)
    signal focusRequested(int field)
    signal submitted()

    Layout.fillWidth: true
    implicitHeight: 42
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 13
    color: Theme.textPrimary
    placeholderTextColor: Theme.textMuted
    selectionColor: Theme.accent
    selectedTextColor: Theme.background
    selectByMouse: true
    opacity: enabled ? 1 : 0.55
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    Accessible.name: accessibleName
    text: form ? form[key] : ""

    background: Rectangle {
        radius: 8
        color: Theme.panel
        border.width: 1
        border.color: input.focusValue === input.field ? Theme.accent : Theme.border
    }

    onTextEdited: edited(text)
    onEdited: value => { if (form) form[key] = value }
    onFocusRequested: value => { if (form) form.focusField = value }
    onAccepted: submitted()
    onActiveFocusChanged: {
        if (activeFocus)
            focusRequested(field);
        else
            releaseTimer.restart();
    }
    // Later, not while the focus moves: the owner may be handing it to another input right now.
    function releaseFocusValue() {
        if (!activeFocus && focusValue === field)
            focusRequested(0);
    }
    Timer {
        id: releaseTimer
        interval: 0
        onTriggered: input.releaseFocusValue()
    }
    onFocusValueChanged: takeFocusIfAsked()
    Component.onCompleted: takeFocusIfAsked()
    function takeFocusIfAsked() {
        if (focusValue === field && !activeFocus)
            forceActiveFocus();
    }
}
