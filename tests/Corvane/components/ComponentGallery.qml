import QtQuick
import QtQuick.Layouts
import Corvane.Components

// Every shared component once, for the screenshot test.
Window {
    width: 1100
    height: 1400
    color: Theme.background

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16

            SectionHeading {
                Layout.fillWidth: true
                title: "共享组件"
                subtitle: "面板、标题、徽章、指标、头像、状态与 Markdown"
            }
            SectionHeading {
                Layout.fillWidth: true
                title: "没有副标题"
            }
            RowLayout {
                spacing: 12
                AccentButton { objectName: "accentRegular"; text: "开始游戏"; symbol: "play.fill" }
                AccentButton { objectName: "accentCompact"; text: "登录账号"; compact: true }
                AccentButton { text: "已禁用"; enabled: false }
                QuietButton { objectName: "quiet"; text: "打开游戏目录"; symbol: "folder" }
                QuietButton { text: "已禁用"; enabled: false }
                StatusBadge { text: "已安装"; color: Theme.success; dot: true }
                StatusBadge { text: "BETA"; color: Theme.info }
                StatusBadge { text: "需要更新"; color: Theme.warning; dot: true }
            }
            Panel {
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    CardHeading {
                        Layout.fillWidth: true
                        title: "电网资产"
                        icon: "bolt.fill"
                        color: Theme.accent
                        actionTitle: "查看全部"
                    }
                    CardHeading {
                        Layout.fillWidth: true
                        title: "没有操作链接的卡片标题"
                        icon: "chart.bar.xaxis"
                        color: Theme.info
                    }
                    PlainLabel {
                        objectName: "plainMarkup"
                        text: "<b>平台文本</b> <img src=\"https://example.com/x.png\"> 原样显示"
                        color: Theme.textSecondary
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                SmallMetric { title: "游戏时长"; value: "86"; icon: "clock"; color: Theme.info }
                SmallMetric { title: "城市利润"; value: "98765432"; icon: "chart.line.uptrend.xyaxis"; color: Theme.success }
            }
            RowLayout {
                spacing: 12
                PlayerAvatar { name: "ampere"; size: 44; color: Theme.accent }
                PlayerAvatar { name: "澜川调度员"; size: 44; color: Theme.info }
                PlayerAvatar { name: ""; size: 44; color: Theme.warning }
                PlayerAvatar { name: "http"; url: "http://example.com/a.png"; size: 28; color: Theme.success }
            }
            Panel {
                StateMessage {
                    width: parent.width
                    icon: "exclamationmark.triangle"
                    title: "暂时无法加载排行榜"
                    detail: "请检查网络连接后重试。"
                }
            }
            LoginRequiredView {}
            Panel {
                MarkdownView {
                    width: parent.width
                    text: "# 1.2.0 更新\n新增 **跨城输电**、`高压线路` 与 ~~旧版~~ *新版* 调度。\n\n## 链接\n- [官网](https://www.example.com/tarvoline/) 与 [不安全](http://example.com)\n<script>alert(1)</script>\n#####\n"
                }
            }
        }
    }
}
