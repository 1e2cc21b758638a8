import QtQuick
import Corvane

// A modal alert with a title, a plain-text message and one button that dismisses it.
ConfirmDialog {
    property string buttonText: "知道了"

    cancelText: buttonText
    cancelObjectName: "alertButton"
}
