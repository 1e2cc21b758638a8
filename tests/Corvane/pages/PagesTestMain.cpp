// The pages' tests need a GUI application (fonts, images, the QML engine) on the offscreen
// platform, and its event loop: the view models resume their coroutines through it.
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
