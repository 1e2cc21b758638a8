// The settings page rendered on the offscreen platform against the sample world: its panels,
// the update buttons as a check finds a release, the download shown in the file manager, the
// clear-cache confirmation, keyboard and names, and a page switch during a check. Every test
// fails on any QML warning.
#include "RecordingRevealer.h"
#include "KeyboardChecks.h"
#include "Launcher.h"
#include "QmlWarnings.h"
#include "QmlWindow.h"
#include "SampleLauncherUpdate.h"
#include "SampleWorld.h"
#include "UrlOpener.h"
#include "model/LauncherModel.h"
#include "settings/LauncherSettingsViewModel.h"
#include "settings/LauncherUpdate.h"

#include <QAccessible>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Page = Corvane::LauncherModel::LauncherPage;
using Activity = Corvane::LauncherModel::GameActivity;
using TestSupport::findItem;

using TestSupport::collect;
using TestSupport::shown;

using TestSupport::RecordingRevealer;

class LauncherSettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::QmlWarnings::start();
        QDir().mkpath(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR));
    }

    void TearDown() override
    {
        engine.reset();
        Launcher::instance()->setModel(nullptr);
        model.reset();
        const QStringList warnings = TestSupport::QmlWarnings::finish();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }

    void openWindow(int width = 1340, int height = 1000)
    {
        TestSupport::configureApplication();
        Corvane::LauncherEnvironment environment = world.environment();
        environment.fileRevealer = std::make_unique<RecordingRevealer>(revealed);
        model = std::make_unique<Corvane::LauncherModel>(std::move(environment), world.httpSession());
        engine = TestSupport::launcherEngine(model.get());
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->resize(width, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->installedGameKnown(); }, TestSupport::generousWait));
        model->setPage(Page::settings);
        ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, TestSupport::generousWait));
        settle();
    }

    QQuickItem* root() const
    {
        QQuickItem* at = window->contentItem();
        while (at->parentItem())
            at = at->parentItem();
        return at;
    }
    QQuickItem* item(const char* name) { return findItem(root(), QString::fromUtf8(name)); }

    LauncherSettingsViewModel* page()
    {
        QQuickItem* view = item("settingsView");
        return view ? view->property("viewModel").value<LauncherSettingsViewModel*>() : nullptr;
    }

    // The update buttons on screen, in order.
    QStringList updateButtons()
    {
        QStringList titles;
        for (QQuickItem* child : item("updateButtons")->childItems())
            if (child->inherits("QQuickAbstractButton") && shown(child))
                titles.append(child->property("text").toString());
        return titles;
    }

    void press(const char* name, Qt::Key key = Qt::Key_Space)
    {
        QQuickItem* control = item(name);
        ASSERT_NE(control, nullptr) << name;
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, key);
    }

    std::vector<fs::path> shownFiles()
    {
        std::lock_guard lock(revealed->mutex);
        return revealed->shown;
    }

    void settle() { TestSupport::settleWindow(window); }

    void save(const char* name)
    {
        settle();
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        const QString path = QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR "/") + QString::fromLatin1(name);
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    // Buttons and the selectable texts (paths) are reached with Tab and named.
    static void expectKeyboardAndNames(QQuickItem* under)
    {
        TestSupport::expectReachableAndNamed(under, [](QQuickItem* at) {
            return at->inherits("QQuickAbstractButton") || at->inherits("QQuickTextEdit");
        });
    }

    DevHarness::SampleWorld world;
    std::shared_ptr<RecordingRevealer::State> revealed = std::make_shared<RecordingRevealer::State>();
    std::unique_ptr<Corvane::LauncherModel> model;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

TEST_F(LauncherSettingsWindowTest, PanelsCheckDownloadAndKeyboard)
{
    openWindow();
    QQuickItem* path = item("installRootText");
    ASSERT_TRUE(shown(path));
    EXPECT_EQ(path->property("text").toString(), QString::fromStdString(model->installRoot().string()));
    EXPECT_EQ(path->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(path->property("readOnly").toBool());
    EXPECT_TRUE(path->property("selectByMouse").toBool());
    EXPECT_TRUE(item("creditLine")->property("text").toString().startsWith(QStringLiteral("开源组件：zlib ")));
    // Without a found release: two update buttons and no status row.
    EXPECT_EQ(updateButtons(), (QStringList{QStringLiteral("检查启动器更新"), QStringLiteral("游戏官网 ↗")}));
    EXPECT_FALSE(shown(item("updateStatusText")));
    expectKeyboardAndNames(item("settingsView"));
    EXPECT_EQ(TestSupport::accessibilityGaps(item("settingsView")).join(u'\n').toStdString(), "");

    // Tab walks the page in reading order; the focused item shows it.
    path->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_NE(TestSupport::focusRing(path), nullptr);
    EXPECT_TRUE(TestSupport::focusRing(path)->isVisible());
    for (const char* next : {"chooseInstallLocationButton", "openInstallFolderButton", "clearCacheButton",
                             "checkUpdateButton", "settingsWebsiteButton"}) {
        QTest::keyClick(window, Qt::Key_Tab);
        EXPECT_TRUE(item(next)->hasActiveFocus()) << next;
    }
    // The website button opens the website's page in the browser.
    std::vector<QUrl> opened;
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    QTest::keyClick(window, Qt::Key_Space);
    UrlOpener::setOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), LauncherKit::LauncherConfiguration::website().text());

    item("openInstallFolderButton")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_NE(TestSupport::focusRing(item("openInstallFolderButton")), nullptr);
    EXPECT_TRUE(TestSupport::focusRing(item("openInstallFolderButton"))->isVisible());
    save("settings-page.png");

    // The check, from the keyboard: the newer launcher gives a third button and the status.
    press("checkUpdateButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page()->releaseFound() && !page()->updateBusy(); }, TestSupport::generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updateButtons().size() == 3; }, TestSupport::generousWait));
    settle();
    EXPECT_EQ(updateButtons(), (QStringList{QStringLiteral("检查启动器更新"), QStringLiteral("下载新版安装包"),
                                            QStringLiteral("游戏官网 ↗")}));
    QQuickItem* status = item("updateStatusText");
    EXPECT_TRUE(shown(status));
    EXPECT_EQ(status->property("text").toString(),
              QStringLiteral("发现 macOS 新版 1.1.0。\n- 设置页可检查启动器更新\n- 修复若干问题"));
    EXPECT_EQ(status->property("textFormat").toInt(), int(Qt::PlainText));
    expectKeyboardAndNames(item("aboutPanel"));
    save("settings-update-found.png");

    // The download, with Return: verified and shown in the file manager.
    press("downloadUpdateButton", Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownFiles().empty(); }, TestSupport::generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->updateBusy(); }, TestSupport::generousWait));
    ASSERT_EQ(shownFiles().size(), 1u);
    EXPECT_EQ(shownFiles()[0].parent_path(), world.folder() / "support" / "LauncherUpdates");
    EXPECT_TRUE(fs::exists(shownFiles()[0]));
    EXPECT_EQ(status->property("text").toString(),
              QStringLiteral("安装包已通过 SHA-256 校验。解压后退出启动器，将新版 Corvane.app 替换到“应用程序”即可，"
                             "游戏数据会保留。"));
    save("settings-update-verified.png");
}

TEST_F(LauncherSettingsWindowTest, ClearCacheAsksFirstAndControlsFollowTheGame)
{
    openWindow();
    const fs::path cache = model->downloadCacheDirectory();
    fs::create_directories(cache);

    // Escape dismisses the confirmation without clearing.
    press("clearCacheButton", Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("clearCacheDialogContent")); }, TestSupport::generousWait));
    EXPECT_TRUE(page()->confirmClear());
    expectKeyboardAndNames(item("clearCacheDialogContent"));
    EXPECT_EQ(TestSupport::accessibilityGaps(item("clearCacheDialogContent")).join(u'\n').toStdString(), "");
    save("settings-clear-cache.png");
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->confirmClear(); }, TestSupport::generousWait));
    EXPECT_TRUE(fs::exists(cache));
    EXPECT_NE(model->status(), QStringLiteral("下载缓存已清理"));

    // Its "清理缓存" clears.
    press("clearCacheButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("clearCacheConfirmButton")); }, TestSupport::generousWait));
    // The action comes first, as in every confirmation of the launcher.
    EXPECT_LT(item("clearCacheConfirmButton")->mapToScene({}).x(), item("clearCacheCancelButton")->mapToScene({}).x());
    press("clearCacheConfirmButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->confirmClear(); }, TestSupport::generousWait));
    EXPECT_FALSE(fs::exists(cache));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->status() == QStringLiteral("下载缓存已清理"); }, TestSupport::generousWait));

    // A running game locks the install location, not the cache; a download locks both.
    model->setGameRunning(true);
    EXPECT_FALSE(item("chooseInstallLocationButton")->isEnabled());
    EXPECT_TRUE(item("clearCacheButton")->isEnabled());
    EXPECT_TRUE(item("openInstallFolderButton")->isEnabled());
    model->setGameRunning(false);
    model->setActivity(Activity::downloading);
    EXPECT_FALSE(item("chooseInstallLocationButton")->isEnabled());
    EXPECT_FALSE(item("clearCacheButton")->isEnabled());
    model->setActivity(Activity::idle);
    EXPECT_TRUE(item("chooseInstallLocationButton")->isEnabled());

    // The install location opens the folder panel with the model's texts. The offscreen platform
    // has no desktop, so the launcher's own panel shows, in the folder the games directory was
    // made in.
    press("chooseInstallLocationButton");
    QObject* panel = item("settingsView")->findChild<QObject*>(QStringLiteral("installLocationFolderPanel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->property("opened").toBool(); }, TestSupport::generousWait));
    EXPECT_EQ(item("installLocationFolderPanelAccept")->property("text").toString(), QStringLiteral("选择安装位置"));
    EXPECT_EQ(panel->property("message").toString(),
              QStringLiteral("启动器将在所选文件夹中创建 CorvaneGames；现有安装不会自动移动。"));
    const fs::path location = model->gamesDirectory().parent_path();
    ASSERT_TRUE(fs::is_directory(location));
    auto* listing = panel->property("listing").value<QObject*>();
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(fs::path(listing->property("folder").toString().toStdString()), location);
    save("settings-install-location-dialog.png");
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->property("visible").toBool(); }, TestSupport::generousWait));
    settle();
}

// The install location's folder panel (the launcher's own, as the offscreen platform has no
// desktop chooser): the panels the window holds, shown ones only or all that exist.
QList<QObject*> folderPanels(QQuickWindow* window, bool shownOnly)
{
    QList<QObject*> panels;
    for (QObject* popup : window->findChildren<QObject*>(QStringLiteral("installLocationFolderPanel")))
        if (!shownOnly || popup->property("visible").toBool())
            panels.append(popup);
    return panels;
}

// While the folder panel is open nothing behind it acts, by click or by key; Escape closes it
// and gives the focus back to its button; every opening shows the one panel; and it goes with
// its page, so a page shown meanwhile is not left under it.
TEST_F(LauncherSettingsWindowTest, FolderPanelIsModalAndGoesWithItsPage)
{
    openWindow();
    const fs::path gamesDirectory = model->gamesDirectory();
    const auto openPanel = [&] {
        press("chooseInstallLocationButton");
        return QTest::qWaitFor([&] { return folderPanels(window, true).size() == 1; }, TestSupport::generousWait);
    };
    const auto clickAt = [&](const char* name) {
        QQuickItem* control = item(name);
        ASSERT_NE(control, nullptr) << name;
        const QPointF centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    ASSERT_TRUE(openPanel());
    settle();
    QObject* panel = folderPanels(window, true).value(0);
    ASSERT_NE(panel, nullptr);
    const auto focusInPanel = [&] {
        auto* panelItem = panel->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem())
            if (panelItem && at == panelItem->parentItem())
                return true;
        return false;
    };
    EXPECT_TRUE(focusInPanel()) << "the panel opened without the focus";

    // Clicks behind it land on nothing: no folder shown, no dialog, no check, no page switch.
    for (const char* behind : {"openInstallFolderButton", "clearCacheButton", "checkUpdateButton", "chooseInstallLocationButton"})
        clickAt(behind);
    settle();
    EXPECT_TRUE(shownFiles().empty());
    {
        std::lock_guard lock(revealed->mutex);
        EXPECT_TRUE(revealed->folders.empty());
    }
    EXPECT_FALSE(page()->confirmClear());
    EXPECT_FALSE(page()->updateBusy());
    EXPECT_EQ(model->page(), Page::settings);
    EXPECT_EQ(folderPanels(window, true).size(), 1);

    // Escape closes it, and the focus is on its button again.
    ASSERT_TRUE(focusInPanel());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderPanels(window, true).isEmpty(); }, TestSupport::generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("chooseInstallLocationButton")->hasActiveFocus(); }, TestSupport::generousWait));
    EXPECT_EQ(model->gamesDirectory(), gamesDirectory) << "Escape chose a folder";

    // The next opening shows the same single panel.
    ASSERT_TRUE(openPanel());
    EXPECT_EQ(folderPanels(window, false).size(), 1);

    // Another page: the panel goes with the settings page, and a new settings page has one.
    model->setPage(Page::game);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() == nullptr && folderPanels(window, true).isEmpty(); },
                                TestSupport::generousWait));
    model->setPage(Page::settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, TestSupport::generousWait));
    settle();
    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderPanels(window, false).size() == 1; }, TestSupport::generousWait));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderPanels(window, true).isEmpty(); }, TestSupport::generousWait));
}

TEST_F(LauncherSettingsWindowTest, PageSwitchDuringACheckShowsAFreshPage)
{
    openWindow();
    auto gate = world.platform().hold("GET", DevHarness::sampleLauncherUpdatePath);
    press("checkUpdateButton");
    ASSERT_TRUE(gate->waitForArrivals(1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item("checkUpdateButton")->property("text").toString() == QStringLiteral("正在检查…"); },
        TestSupport::generousWait));
    EXPECT_FALSE(item("checkUpdateButton")->isEnabled());
    EXPECT_FALSE(item("clearCacheButton")->isEnabled());
    QPointer<LauncherSettingsViewModel> old(page());

    model->setPage(Page::game);
    settle();
    model->setPage(Page::settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr && page() != old.data(); }, TestSupport::generousWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item("checkUpdateButton")->property("text").toString() == QStringLiteral("检查启动器更新"); },
        TestSupport::generousWait));
    settle();
    EXPECT_TRUE(item("checkUpdateButton")->isEnabled());
    EXPECT_FALSE(shown(item("updateStatusText")));
    EXPECT_EQ(updateButtons().size(), 2);

    // The old check ends in its own instance, which then goes away.
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, TestSupport::generousWait));
    EXPECT_FALSE(page()->releaseFound());
    EXPECT_TRUE(page()->updateStatus().isEmpty());
}

} // namespace
