// The install location's own folder panel (the offscreen platform has no desktop chooser), used
// as a keyboard player and as a screen-reader player use it: a sub-folder chosen and a new folder
// made by keys alone and by the reader alone, the folder kept being the one chosen, and the next
// install going there. Then the panel's Tab stops: every one named, all of them reached both ways,
// the rows among them, and the path inside the panel even at the top of the file system.
#include "AccessibilityEvents.h"
#include "CaseNames.h"
#include "GameOperationFixture.h"
#include "QmlWindow.h"
#include "model/LauncherModel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;
using Page = Corvane::LauncherModel::LauncherPage;
using TestSupport::generousWait;
using TestSupport::shown;

// How a player presses a control.
enum class Press {
    space,        // the keyboard's focus moved by Tab, then Space
    returnKey,    // the keyboard's focus moved by Tab, then Return
    readerAction, // the reader finds the control by its name and does its first action
    readerFocus,  // the reader moves the focus to the control by its name, then Space
};

struct PanelCase {
    const char* name;
    Press press;
};

class SettingsWindow : public TestSupport::QmlWindow {
public:
    SettingsWindow()
        : QmlWindow(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR))
    {
    }
};

QString nameOf(QObject* object)
{
    QAccessibleInterface* face = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

bool holds(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

class FolderPanelTest : public GameOperationTesting::GameOperationTest {
protected:
    void TearDown() override
    {
        reader.reset();
        window.closeWindow();
        const QStringList warnings = TestSupport::QmlWarnings::finish();
        GameOperationTest::TearDown();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }

    // A signed-in window on the settings page, a few folders where the panel opens.
    void openSettings()
    {
        ASSERT_NO_FATAL_FAILURE(makeModel());
        ASSERT_NO_FATAL_FAILURE(signIn());
        start = model->gamesDirectory().parent_path();
        fs::create_directories(start / "游戏库" / "旧存档");
        fs::create_directories(start / "下载");
        reader.emplace();
        window.begin();
        ASSERT_NO_FATAL_FAILURE(window.openMain(model.get(), 1340, 900));
        model->setPage(Page::settings);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(window.item(QStringLiteral("chooseInstallLocationButton"))); },
                                    generousWait));
        window.settle();
    }

    QObject* panel() const
    {
        return window.window->findChild<QObject*>(QStringLiteral("installLocationFolderPanel"));
    }
    QQuickItem* panelItem() const
    {
        QObject* popup = panel();
        auto* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? content->parentItem() : nullptr;
    }
    fs::path folderShown() const
    {
        auto* listing = panel()->property("listing").value<QObject*>();
        return fs::path(listing->property("folder").toString().toStdString());
    }
    bool panelOpen() const { return panel() && panel()->property("opened").toBool(); }
    QQuickItem* focus() const { return window.window->activeFocusItem(); }

    // Tab until the focus is on the control named `name` (each stop once at most).
    // Tabs (or Shift+Tabs) round the stops until `name` has the focus, or the round came back to
    // where it began: a folder such as /tmp may hold more rows than any fixed count of steps.
    bool tabTo(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QQuickItem* const first = focus();
        for (int stop = 0; stop < 100000; ++stop) {
            if (focus() && nameOf(focus()) == name)
                return true;
            QTest::keyClick(window.window, Qt::Key_Tab, modifiers);
            if (focus() == first)
                break;
        }
        return focus() && nameOf(focus()) == name;
    }

    // The shown control the reader finds by `name` in the window's accessible tree.
    QAccessibleInterface* readerFind(const QString& name)
    {
        std::function<QAccessibleInterface*(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) -> QAccessibleInterface* {
            if (!at || at->state().invisible)
                return nullptr;
            if (at->text(QAccessible::Name) == name && at->actionInterface())
                return at;
            for (int i = 0; i < at->childCount(); ++i)
                if (QAccessibleInterface* found = walk(at->child(i)))
                    return found;
            return nullptr;
        };
        return walk(QAccessible::queryAccessibleInterface(window.window));
    }

    // Presses the control named `name` as `how` says.
    void press(const QString& name, Press how)
    {
        switch (how) {
        case Press::space:
        case Press::returnKey:
            ASSERT_TRUE(tabTo(name)) << "Tab never reached " << name.toStdString();
            QTest::keyClick(window.window, how == Press::space ? Qt::Key_Space : Qt::Key_Return);
            break;
        case Press::readerAction:
        case Press::readerFocus: {
            QAccessibleInterface* control = readerFind(name);
            ASSERT_NE(control, nullptr) << "the reader finds no " << name.toStdString();
            QAccessibleActionInterface* actions = control->actionInterface();
            if (how == Press::readerAction) {
                ASSERT_FALSE(actions->actionNames().isEmpty());
                actions->doAction(actions->actionNames().first());
            } else {
                actions->doAction(QAccessibleActionInterface::setFocusAction());
                ASSERT_TRUE(QTest::qWaitFor([&] { return focus() && nameOf(focus()) == name; }, generousWait))
                    << "the reader's focus did not reach " << name.toStdString();
                QTest::keyClick(window.window, Qt::Key_Space);
            }
            break;
        }
        }
    }

    fs::path start;
    SettingsWindow window;
    std::optional<TestSupport::AccessibilityEvents> reader;
};

class FolderPanelChoiceTest : public FolderPanelTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(FolderPanelChoiceTest, KeepsTheSubFolderAndTheNewFolderChosenAndTheNextInstallGoesThere)
{
    const Press how = GetParam().press;
    const auto release = publish("1.2.0");
    ASSERT_NO_FATAL_FAILURE(openSettings());

    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("选择安装位置…"), how));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelOpen(); }, generousWait)) << "the folder panel never opened";
    window.settle();
    // It opens with the focus on a named control of its own.
    ASSERT_NE(focus(), nullptr);
    EXPECT_TRUE(holds(panelItem(), focus()));
    EXPECT_FALSE(nameOf(focus()).isEmpty());
    EXPECT_EQ(folderShown(), start);

    // Into a sub-folder.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("游戏库"), how));
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderShown() == start / "游戏库"; }, generousWait));
    ASSERT_TRUE(holds(panelItem(), focus())) << "the focus left the panel";

    // A new folder there, named from the keyboard.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("新建文件夹"), how));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() && nameOf(focus()) == QStringLiteral("新文件夹名称"); }, generousWait));
    for (const QChar typed : QStringLiteral("新目录"))
        QTest::sendKeyEvent(QTest::Click, window.window, Qt::Key_unknown, QString(typed), Qt::NoModifier);
    if (how == Press::space || how == Press::returnKey)
        QTest::keyClick(window.window, Qt::Key_Return);
    else
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("创建"), how));
    const fs::path made = start / "游戏库" / "新目录";
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderShown() == made; }, generousWait));
    EXPECT_TRUE(fs::is_directory(made));
    ASSERT_TRUE(holds(panelItem(), focus())) << "the focus left the panel";

    // The folder kept is the one chosen.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("选择安装位置"), how));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel()->property("visible").toBool(); }, generousWait));
    EXPECT_EQ(model->gamesDirectory(), made / "CorvaneGames");

    // The next install goes there.
    ASSERT_NO_FATAL_FAILURE(install(release));
    EXPECT_EQ(fs::path(model->installRoot()).lexically_relative(made).begin()->string(), "CorvaneGames");
    EXPECT_TRUE(fs::is_directory(model->installRoot()));
    EXPECT_FALSE(fs::exists(gameFolder())) << "the game went to the folder before";
}

const PanelCase choices[] = {
    {"Space", Press::space},
    {"Return", Press::returnKey},
    {"ReaderAction", Press::readerAction},
    {"ReaderFocusThenSpace", Press::readerFocus},
};
INSTANTIATE_TEST_SUITE_P(By, FolderPanelChoiceTest, ::testing::ValuesIn(choices), TestSupport::ByCaseName());

// Every control of the panel is a named Tab stop, Tab and Shift+Tab go round all of them (the
// folder rows too, after the focus left the list), and the path stays inside the panel at the top
// of the file system.
TEST_F(FolderPanelTest, EveryControlIsANamedTabStopBothWays)
{
    ASSERT_NO_FATAL_FAILURE(openSettings());
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("选择安装位置…"), Press::space));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelOpen(); }, generousWait));
    window.settle();

    const auto round = [&](Qt::KeyboardModifiers modifiers) {
        QList<QQuickItem*> stops;
        QQuickItem* first = focus();
        for (int stop = 0; stop < 60; ++stop) {
            QQuickItem* now = focus();
            EXPECT_NE(now, nullptr);
            if (!now || (stop > 0 && now == first))
                break;
            EXPECT_TRUE(holds(panelItem(), now)) << "Tab left the panel at stop " << stop;
            EXPECT_FALSE(nameOf(now).isEmpty()) << "an unnamed stop: " << now->metaObject()->className();
            stops.append(now);
            QTest::keyClick(window.window, Qt::Key_Tab, modifiers);
        }
        EXPECT_EQ(focus(), first) << "the stops never came round";
        return stops;
    };
    const QList<QQuickItem*> forwards = round(Qt::NoModifier);
    QStringList names;
    for (QQuickItem* at : forwards)
        names.append(nameOf(at));
    for (const char* control : {"游戏库", "下载", "上一级", "新建文件夹", "选择安装位置", "取消"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(control))) << control << " is no Tab stop: " << names.join(u' ').toStdString();

    QList<QQuickItem*> backwards = round(Qt::ShiftModifier);
    ASSERT_FALSE(backwards.isEmpty());
    std::reverse(backwards.begin() + 1, backwards.end());
    EXPECT_EQ(backwards, forwards) << "Shift+Tab goes another way round";

    // "上一级" up to the top: the path, even "/", stays inside the panel.
    ASSERT_TRUE(tabTo(QStringLiteral("上一级")));
    while (folderShown() != fs::path("/")) {
        const fs::path before = folderShown();
        // Backwards: the few buttons after the rows are nearer than the last of many rows.
        ASSERT_TRUE(tabTo(QStringLiteral("上一级"), Qt::ShiftModifier));
        QTest::keyClick(window.window, Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return folderShown() != before; }, generousWait));
    }
    window.settle();
    QQuickItem* path = window.item(QStringLiteral("installLocationFolderPanelPath"));
    ASSERT_NE(path, nullptr);
    const QRectF inPanel = path->mapRectToItem(panelItem(), path->boundingRect());
    EXPECT_TRUE(panelItem()->boundingRect().contains(inPanel)) << "the path lies outside the panel";
    // At the top the focus is still on a control of the panel.
    EXPECT_TRUE(holds(panelItem(), focus()));
    QTest::keyClick(window.window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel()->property("visible").toBool(); }, generousWait));
}

} // namespace
