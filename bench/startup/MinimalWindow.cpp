// The reference of startup_bench: the smallest Qt Quick window that shows one line in the
// launcher's CJK font, started and reported the way the launcher is.
#include "FirstFrameReport.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK"),
        QStringLiteral("Noto Sans")});
    QGuiApplication::setFont(font);

    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral(R"(
import QtQuick
Window {
    width: 1340
    height: 900
    visible: true
    color: "#050B10"
    Text {
        anchors.centerIn: parent
        color: "#F4F8F9"
        font.pixelSize: 13
        text: "澜川能城 · Corvane 正在启动"
    }
}
)"));
    if (engine.rootObjects().isEmpty())
        return 1;
    FirstFrameReport::reportStartupIfAsked(qobject_cast<QQuickWindow*>(engine.rootObjects().first()));
    return application.exec();
}
