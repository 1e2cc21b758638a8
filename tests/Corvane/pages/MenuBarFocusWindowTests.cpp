// The menu bar from the keyboard: a menu that opens puts the focus on its first entry, also when
// Left or Right opens it from its neighbour, and Escape gives the focus back to the control that
// had it before F10 (or Alt), not to the menu bar.
#include "PageWindowTest.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using namespace PageTesting;

class MenuBarFocusTest : public PageWindowTest {
protected:
    QObject* object(const char* name) const
    {
        for (QObject* found : window->findChildren<QObject*>())
            if (found->objectName() == QLatin1String(name))
                return found;
        return nullptr;
    }
    static bool opened(QObject* menu) { return menu->property("opened").toBool(); }
    QString focusedText() const
    {
        QQuickItem* focused = window->activeFocusItem();
        return focused ? focused->property("text").toString() : QString();
    }
};

struct MenuKey {
    const char* name;
    std::function<void(QQuickWindow*)> press;
};

// A failure names the case, not its bytes.
void PrintTo(const MenuKey& value, std::ostream* out)
{
    *out << value.name;
}

class MenuKeys : public MenuBarFocusTest, public ::testing::WithParamInterface<MenuKey> {};

TEST_P(MenuKeys, MenusOpenOnTheirFirstEntryAndEscapeReturnsTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    QObject* appMenu = object("applicationMenu");
    QObject* gameMenu = object("gameMenu");
    ASSERT_TRUE(appMenu && gameMenu);
    QQuickItem* before = item("nav-5");
    ASSERT_TRUE(tabTo(before));

    GetParam().press(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened(appMenu); }, generousWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusedText() == QStringLiteral("退出 Corvane"); }, generousWait))
        << focusedText().toStdString();
    QTest::keyClick(window, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened(gameMenu) && !opened(appMenu); }, generousWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusedText() == QStringLiteral("游戏中心"); }, generousWait))
        << "the menu opened from its neighbour has the focus on " << focusedText().toStdString();
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(focusedText(), QStringLiteral("检查游戏更新"));

    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened(appMenu) && !opened(gameMenu); }, generousWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == before; }, generousWait))
        << "focus on " << TestSupport::stopName(window->activeFocusItem()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(MenuBar, MenuKeys,
    ::testing::Values(MenuKey{"F10", [](QQuickWindow* window) { QTest::keyClick(window, Qt::Key_F10); }},
                      MenuKey{"Alt", [](QQuickWindow* window) {
                          QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
                          QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
                      }}),
    [](const ::testing::TestParamInfo<MenuKey>& info) { return std::string(info.param.name); });

} // namespace
