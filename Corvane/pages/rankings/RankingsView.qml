import QtQuick
import QtQuick.Layouts
import Corvane

// Placeholder until this page is built.
ColumnLayout {

    // The width the frame gives the page (LauncherContentWidthKey); 1000 outside the frame.
    property real contentWidth: 1000

    spacing: 0

    StateMessage {
        Layout.fillWidth: true
        icon: "chart.bar.xaxis"
        title: "玩家排行榜"
        detail: "此页面正在建设中。"
    }
}
