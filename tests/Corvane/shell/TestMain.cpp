// The shell's and the shared views' tests need a GUI application (fonts, images, the QML
// engine) on the offscreen platform; a widgets one, as the launcher has, for the status-area
// icon's menu.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
