import QtQuick
import QtQuick.Layouts
import Corvane.Pages

// The launcher's one password input: hidden text that the eye button shows in plain text and
// hides again. The switch keeps the focus in the input and the caret or selection where it was;
// a click on the eye button leaves the focus in the input. The owner keeps the text, the
// visibility flag and the focus: given its view model (`form`), the view shows and edits the
// model's property `key`, shows the text while `visibleKey` is set there, and follows and sets
// its `focusField`. It reports Return.
Rectangle {
    id: root
    property var form
    property string key
    property string visibleKey
    property string placeholder
    property string accessibilityName
    property string text: form ? form[key] : ""
    property bool isVisible: form ? form[visibleKey] === true : false
    property int focusValue: form ? form.focusField : 0 // the owner's focus
    property int field: 0      // the focus value that stands for this input
    // A new password rather than an existing one. Linux input methods take no content type, so
    // both kinds are announced alike: sensitive, no prediction.
    property bool newPassword: false
    signal edited(string text)
    signal visibilityRequested(bool visible)
    signal focusRequested(int field)
    signal submitted()

    readonly property alias input: input

    onEdited: value => { if (form) form[key] = value }
    onVisibilityRequested: value => { if (form) form[visibleKey] = value }
    onFocusRequested: value => { if (form) form.focusField = value }

    Layout.fillWidth: true
    implicitHeight: 42
    implicitWidth: 240
    radius: 8
    opacity: enabled ? 1 : 0.55
    color: Theme.panel
    border.width: 1
    border.color: focusValue === field ? Theme.accent : Theme.border

    // Shows or hides the password. A selection is kept only when this input had the focus;
    // otherwise the caret goes after the last character.
    function toggleVisibility() {
        let saved = null;
        if (root.focusValue === root.field && input.activeFocus)
            saved = { location: input.selectionStart, length: input.selectionEnd - input.selectionStart };
        const keepCursorAtStart = saved !== null && saved.length > 0 && input.cursorPosition === input.selectionStart;
        root.visibilityRequested(!root.isVisible);
        root.focusRequested(root.field);
        input.forceActiveFocus();
        restoreSelection(saved, keepCursorAtStart);
    }

    function restoreSelection(saved, cursorAtStart) {
        if (root.focusValue !== root.field || !input.activeFocus)
            return;
        const range = PasswordSelection.restore(saved, input.length); // [start, end]
        if (range[1] > range[0]) {
            if (cursorAtStart)
                input.select(range[1], range[0]);
            else
                input.select(range[0], range[1]);
        } else {
            input.cursorPosition = range[0];
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 6
        spacing: 8

        TextInput {
            id: input
            objectName: "passwordInput"
            Layout.fillWidth: true
            Layout.fillHeight: true
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            text: root.text
            echoMode: root.isVisible ? TextInput.Normal : TextInput.Password
            font.pixelSize: 13
            color: Theme.textPrimary
            selectionColor: Theme.accent
            selectedTextColor: Theme.background
            selectByMouse: true
            persistentSelection: false
            // In the Tab chain like every other input of the sheets.
            activeFocusOnTab: true
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                | (root.isVisible ? 0 : Qt.ImhHiddenText)
            // A password field to assistive technology, in either mode, that never tells its
            // text (PasswordAccessibility). No attached role: with one, the input itself would
            // announce every edit with the typed text.
            Accessible.passwordEdit: true
            readonly property string accessibleName: root.accessibilityName
            Accessible.description: root.placeholder
            Component.onCompleted: PasswordAccessibility.adopt(input)

            onTextEdited: root.edited(text)
            onAccepted: root.submitted()
            onActiveFocusChanged: {
                if (activeFocus)
                    root.focusRequested(root.field);
                else
                    releaseTimer.restart();
            }

            PlainLabel {
                anchors.verticalCenter: parent.verticalCenter
                visible: input.length === 0 && input.preeditText === ""
                text: root.placeholder
                font.pixelSize: 13
                color: Theme.textMuted
            }
        }

        DrawnButton {
            id: eye
            objectName: "passwordEyeButton"
            Layout.preferredWidth: 54
            Layout.preferredHeight: 30
            // Reached with Tab; a click leaves the focus in the input.
            focusPolicy: Qt.TabFocus
            hoverEnabled: true
            padding: 0
            Accessible.name: (root.isVisible ? "隐藏" : "显示") + root.accessibilityName
            opacity: pressed ? 0.7 : 1
            // A disabled field ignores presses of every kind, assistive ones included.
            onClicked: if (root.enabled) root.toggleVisibility()

            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 5
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.isVisible ? "eye.slash" : "eye"
                        size: 12
                        color: Theme.textSecondary
                    }
                    PlainLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.isVisible ? "隐藏" : "显示"
                        font.pixelSize: 11
                        color: Theme.textSecondary
                    }
                }
            }
            FocusRing {
                shown: eye.visualFocus
                spread: 1
                radius: 7
            }
            PlainToolTip {
                visible: eye.hovered
                delay: 600
                text: root.isVisible ? "隐藏密码" : "显示密码"
            }
        }
    }

    // Later, not while the focus moves: the owner may be handing it to another input right now.
    function releaseFocusValue() {
        if (!input.activeFocus && focusValue === field)
            focusRequested(0);
    }
    Timer {
        id: releaseTimer
        interval: 0
        onTriggered: root.releaseFocusValue()
    }

    onFocusValueChanged: takeFocusIfAsked()
    Component.onCompleted: takeFocusIfAsked()
    function takeFocusIfAsked() {
        if (focusValue === field && !input.activeFocus)
            input.forceActiveFocus();
    }
}
