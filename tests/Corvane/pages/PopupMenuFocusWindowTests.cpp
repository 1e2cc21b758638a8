// The window's pop-up menus from the keyboard, against the sample world, as often as a player
// opens them: every opening (Tab to the menu's button, Space) puts the focus on the menu's first
// entry, and however the menu closed the time before (Escape at once, Escape after moving on,
// choosing an entry with Return, a click outside), Escape closes it and the focus goes back to
// the button. A menu that lost track of this kept the focus on the button behind it: Tab walked
// the page under the open menu and Escape went to that page.
#include "CaseNames.h"
#include "QmlWindow.h"
#include "SampleWorld.h"
#include "UrlOpener.h"
#include "model/LauncherModel.h"

#include <LauncherKit/InstalledGame.h>

#include <QQuickItem>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

using Page = Corvane::LauncherModel::LauncherPage;
using TestSupport::generousWait;
using TestSupport::shown;

class PopupMenuFocusTest;

struct MenuCase {
    const char* menuName;
    const char* button;
    const char* menu;
    const char* first; // its first entry that can be chosen
    const char* chosen; // chosen with Return: one that leaves the button where it is
    std::function<bool(PopupMenuFocusTest&)> choiceDone; // the chosen entry's action has run
    std::function<void(PopupMenuFocusTest&)> afterChoice; // closes what the choice opened, if anything
};

enum class Closing { escape, downThenEscape, tabThenEscape, returnOnAnEntry };

struct MenuClosing {
    std::string name;
    MenuCase menu;
    Closing closing;
};

void PrintTo(const MenuClosing& value, std::ostream* out) { *out << value.name; }

class PopupMenuFocusTest : public TestSupport::QmlWindowTest, public ::testing::WithParamInterface<MenuClosing> {
protected:
    PopupMenuFocusTest()
        : QmlWindowTest(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR))
    {
    }

    void TearDown() override
    {
        UrlOpener::setOpener({});
        QmlWindowTest::TearDown();
    }

    void releaseModel() override { model.reset(); }

public:
    QObject* object(const char* name) const
    {
        for (QObject* found : window->findChildren<QObject*>())
            if (found->objectName() == QLatin1String(name))
                return found;
        return nullptr;
    }

    // Within the menu's own popup (its entries, its list, the popup itself).
    bool inMenu(QObject* menu, QQuickItem* item) const
    {
        for (QQuickItem* at = item; at; at = at->parentItem())
            if (at->inherits("QQuickPopupItem"))
                return at->parent() == menu;
        return false;
    }

    QString focusName() const
    {
        QQuickItem* focused = window->activeFocusItem();
        return focused ? TestSupport::stopName(focused) + u' ' + QLatin1String(focused->metaObject()->className())
                       : QStringLiteral("nothing");
    }

    // Presses `key` until `name` has the focus (at most `limit` presses).
    bool pressUntilFocused(Qt::Key key, const char* name, int limit = 10)
    {
        for (int i = 0; i < limit; ++i) {
            if (window->activeFocusItem() == item(name))
                return true;
            QTest::keyClick(window, key);
        }
        return window->activeFocusItem() == item(name);
    }

    // Opens the menu from its button with the keyboard; the first entry has the focus.
    void openByKeys(const MenuCase& menu)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(menu.button)); }, generousWait));
        ASSERT_TRUE(tabTo(item(menu.button))) << "focus on " << focusName().toStdString();
        QTest::keyClick(window, Qt::Key_Space);
        QObject* popup = object(menu.menu);
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, generousWait));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item(menu.first); }, generousWait))
            << "focus on " << focusName().toStdString();
    }

    // Escape closes the menu and gives the focus back to its button.
    void escapeReturnsToTheButton(const MenuCase& menu)
    {
        QObject* popup = object(menu.menu);
        ASSERT_TRUE(inMenu(popup, window->activeFocusItem())) << "focus on " << focusName().toStdString();
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, generousWait))
            << "Escape left the menu open; focus on " << focusName().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item(menu.button); }, generousWait))
            << "focus on " << focusName().toStdString();
    }

    void openSignedIn()
    {
        Shell::configureApplication(*qApp);
        model = std::make_unique<Corvane::LauncherModel>(world.environment(), world.httpSession());
        ASSERT_NO_FATAL_FAILURE(openMain(model.get()));
        ASSERT_TRUE(TestSupport::signIn(*model, DevHarness::SampleWorld::username, DevHarness::SampleWorld::password));
        // Installed (once the receipt on disk has been read), so that "修复或重新安装游戏" can be chosen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->installedGameKnown(); }, generousWait));
        LauncherKit::InstalledGame installed;
        installed.version = DevHarness::SampleWorld::gameVersion;
        installed.installedAt = std::chrono::system_clock::now();
        model->setInstalled(installed);
        UrlOpener::setOpener([this](const QUrl& url) { opened.append(url); });
    }

    DevHarness::SampleWorld world;
    std::unique_ptr<Corvane::LauncherModel> model;
    QList<QUrl> opened;
};

TEST_P(PopupMenuFocusTest, EveryOpeningFromTheKeyboardFocusesTheFirstEntryAndEscapeReturnsToTheButton)
{
    const MenuCase& menu = GetParam().menu;
    const Closing closing = GetParam().closing;
    ASSERT_NO_FATAL_FAILURE(openSignedIn());
    QObject* popup = nullptr;

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(openByKeys(menu));
        popup = object(menu.menu);
        switch (closing) {
        case Closing::escape:
            break;
        case Closing::downThenEscape:
            QTest::keyClick(window, Qt::Key_Down);
            break;
        case Closing::tabThenEscape:
            QTest::keyClick(window, Qt::Key_Tab);
            break;
        case Closing::returnOnAnEntry:
            ASSERT_TRUE(pressUntilFocused(Qt::Key_Down, menu.chosen)) << "focus on " << focusName().toStdString();
            QTest::keyClick(window, Qt::Key_Return);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, generousWait));
            EXPECT_TRUE(menu.choiceDone(*this)) << menu.chosen << " did nothing";
            if (menu.afterChoice) {
                ASSERT_NO_FATAL_FAILURE(menu.afterChoice(*this));
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item(menu.button); }, generousWait))
                << "focus on " << focusName().toStdString();
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(escapeReturnsToTheButton(menu));
    }

    // A click outside closes it; the next opening from the keyboard is as every other.
    {
        SCOPED_TRACE("after a click outside");
        ASSERT_NO_FATAL_FAILURE(openByKeys(menu));
        click(item("pageTitle"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, generousWait));
        ASSERT_NO_FATAL_FAILURE(openByKeys(menu));
        ASSERT_NO_FATAL_FAILURE(escapeReturnsToTheButton(menu));
    }

    // Opened by a click, it takes the keyboard too.
    {
        SCOPED_TRACE("opened by a click");
        click(item(menu.button));
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, generousWait));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item(menu.first); }, generousWait))
            << "focus on " << focusName().toStdString();
        ASSERT_NO_FATAL_FAILURE(escapeReturnsToTheButton(menu));
    }
}

const MenuCase accountMenu{"AccountMenu", "accountMenuButton", "accountMenu", "playerCenterItem", "playerCenterItem",
    [](PopupMenuFocusTest& test) {
        return QTest::qWaitFor([&] { return test.model->page() == Page::profile; }, generousWait);
    },
    {}};
const MenuCase servicesMenu{"PlayerServices", "playerServicesButton", "playerServicesMenu", "testersItem", "feedbackItem",
    [](PopupMenuFocusTest& test) {
        return QTest::qWaitFor([&] { return !test.opened.isEmpty(); }, generousWait);
    },
    {}};
// Its first entry opens the reinstall confirmation; Escape answers it, and the focus goes back
// to the menu's button, where the player was before the menu.
const MenuCase moreMenu{"MoreOptions", "moreOptionsButton", "moreOptionsMenu", "reinstallItem", "reinstallItem",
    [](PopupMenuFocusTest& test) {
        return QTest::qWaitFor([&] { return shown(test.item("cancelReinstallButton")); }, generousWait);
    },
    [](PopupMenuFocusTest& test) {
        QObject* dialog = test.object("reinstallDialog");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, generousWait));
        QTest::keyClick(test.window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, generousWait));
    }};

std::vector<MenuClosing> menuClosings()
{
    std::vector<MenuClosing> cases;
    for (const MenuCase& menu : {accountMenu, servicesMenu, moreMenu})
        for (const auto& [how, closing] : {std::pair{"Escape", Closing::escape}, std::pair{"DownThenEscape", Closing::downThenEscape},
                                           std::pair{"TabThenEscape", Closing::tabThenEscape},
                                           std::pair{"ReturnOnAnEntry", Closing::returnOnAnEntry}})
            cases.push_back({std::string(menu.menuName) + "_" + how, menu, closing});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Menus, PopupMenuFocusTest, ::testing::ValuesIn(menuClosings()), TestSupport::ByCaseName());

} // namespace
