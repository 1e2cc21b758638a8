import QtQuick
import QtQuick.Layouts
import Corvane

// Placeholder until this page is built.
ColumnLayout {

    spacing: 0

    StateMessage {
        Layout.fillWidth: true
        icon: "gearshape"
        title: "设置"
        detail: "此页面正在建设中。"
    }
}
