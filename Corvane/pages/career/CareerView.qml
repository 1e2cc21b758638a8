import QtQuick
import QtQuick.Layouts
import Corvane

// Placeholder until this page is built.
ColumnLayout {

    spacing: 0

    StateMessage {
        Layout.fillWidth: true
        icon: "person.text.rectangle"
        title: "人员与证书"
        detail: "此页面正在建设中。"
    }
}
