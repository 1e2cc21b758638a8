// The window's own keys and the reader's actions against the popups open in it, in the real
// window against the sample world. What a click cannot reach, a key does not either: while a
// modal sheet or dialog is open, the menu bar's shortcuts and F10 or Alt act on nothing behind it
// (the page, the sheet, the focus in it and the platform are left as they were), and Ctrl+Q still
// follows the quit rules. One pop-up menu is open at a time, as a click gives: a menu opened by
// the reader's action or by a key closes the one open before.
#include "CaseNames.h"
#include "WindowTest.h"

#include <LauncherKit/InstalledGame.h>

#include <QAccessible>
#include <QSignalSpy>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using Activity = Corvane::LauncherModel::GameActivity;
using TestSupport::shown;

class PopupKeysTest;
using Step = std::function<void(PopupKeysTest&)>;

// A modal popup a player can bring up, and an item shown inside it once it is open.
struct ModalCase {
    const char* name;
    Step open;
    const char* inside;
};

struct WindowKey {
    const char* name;
    std::function<void(QQuickWindow*)> press;
};

class PopupKeysTest : public WindowTest {
public:
    using WindowTest::model;
    using WindowTest::object;
    using WindowTest::world;

    void TearDown() override
    {
        // The quit rules' alert belongs to the process, not to the window.
        WindowController::instance()->quitController()->dismissBusyAlert();
        WindowTest::TearDown();
    }

    // The launcher on `page`, the window active (window shortcuts act only in the active window),
    // signed in or not.
    void openOn(Page page, bool signedIn = true)
    {
        ASSERT_NO_FATAL_FAILURE(open(world.environment()));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        if (signedIn) {
            ASSERT_TRUE(signIn());
        }
        model->setPage(page);
    }

    bool ready(const QString& name)
    {
        return QTest::qWaitFor([&] { QQuickItem* at = find(name); return at && shown(at) && at->isEnabled(); },
            generousWait);
    }

    // The item of that objectName, or the first shown and enabled one whose name starts with
    // what comes before a trailing '*'.
    QQuickItem* find(const QString& name)
    {
        if (!name.endsWith(u'*'))
            return item(name);
        QList<QQuickItem*> found;
        TestSupport::collect(TestSupport::windowRoot(window), [&](QQuickItem* at) {
            return at->objectName().startsWith(name.chopped(1)) && shown(at) && at->isEnabled();
        }, found);
        return found.value(0);
    }

    // Presses `name` with `key` once it is shown and enabled, as a player who tabbed to it.
    void pressWhenReady(const char* name, Qt::Key key = Qt::Key_Space)
    {
        const QString spec = QString::fromLatin1(name);
        ASSERT_TRUE(ready(spec)) << name;
        settle();
        QQuickItem* target = find(spec);
        target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasActiveFocus()) << name;
        QTest::keyClick(window, key);
    }

    // The popup item around `item`, if it is in one.
    static QQuickItem* popupOf(QQuickItem* item)
    {
        for (QQuickItem* at = item; at; at = at->parentItem())
            if (at->inherits("QQuickPopupItem"))
                return at;
        return nullptr;
    }

    // Whether the window's model and pools have no work left and the window waits for no layout.
    bool idle() const
    {
        return model->networkPool().activeThreadCount() == 0 && model->transferPool().activeThreadCount() == 0
            && model->filePool().activeThreadCount() == 0 && QQuickTest::qWaitForPolish(window, 0);
    }

    // Runs `watch` on every turn of the event loop until the window has been idle, with no new
    // request at the platform, for ten turns in a row.
    bool untilQuiet(const std::function<void()>& watch)
    {
        std::size_t seen = world.platform().requestCount();
        int quiet = 0;
        const bool settled = QTest::qWaitFor([&] {
            watch();
            const std::size_t requests = world.platform().requestCount();
            quiet = requests == seen && idle() ? quiet + 1 : 0;
            seen = requests;
            return quiet >= 10;
        }, generousWait);
        settle();
        watch();
        return settled;
    }

    QObject* menu(const char* name) { return object(QString::fromLatin1(name)); }
    bool opened(const char* name)
    {
        QObject* popup = menu(name);
        return popup && popup->property("visible").toBool();
    }
    // The names of the pop-up menus open in the window.
    QStringList openMenus()
    {
        QStringList names;
        for (QObject* found : window->findChildren<QObject*>())
            if (found->inherits("QQuickMenu") && found->property("visible").toBool())
                names.append(found->objectName());
        names.sort();
        return names;
    }
    QString focusName() const
    {
        QQuickItem* focused = window->activeFocusItem();
        return focused ? TestSupport::stopName(focused) : QStringLiteral("nothing");
    }

    // Does the first action the control's interface lists, as a screen reader activates it.
    void act(const char* name)
    {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(target);
        ASSERT_TRUE(face && face->actionInterface()) << name << " offers no action";
        const QStringList actions = face->actionInterface()->actionNames();
        ASSERT_FALSE(actions.isEmpty()) << name << " offers no action";
        face->actionInterface()->doAction(actions.first());
    }

    // The launcher signed in on the home page with the game installed, so that every entry of
    // 更多游戏选项 can be chosen.
    void openInstalled()
    {
        ASSERT_NO_FATAL_FAILURE(openOn(Page::game));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->installedGameKnown(); }, generousWait));
        LauncherKit::InstalledGame installed;
        installed.version = DevHarness::SampleWorld::gameVersion;
        installed.installedAt = std::chrono::system_clock::now();
        model->setInstalled(installed);
    }
};

// ---- Bringing the popups up, as a player does ----

Step onPageThen(Page page, bool signedIn, std::vector<const char*> presses)
{
    return [=](PopupKeysTest& test) {
        ASSERT_NO_FATAL_FAILURE(test.openOn(page, signedIn));
        for (const char* name : presses)
            ASSERT_NO_FATAL_FAILURE(test.pressWhenReady(name));
    };
}

Step signInSheetThen(std::vector<const char*> presses)
{
    return [=](PopupKeysTest& test) {
        ASSERT_NO_FATAL_FAILURE(test.openOn(Page::versions, false));
        test.model->setShowLogin(true);
        for (const char* name : presses)
            ASSERT_NO_FATAL_FAILURE(test.pressWhenReady(name));
    };
}

const ModalCase modals[] = {
    {"Ledger", onPageThen(Page::profile, true, {"ledgerButton"}), "walletLedgerView"},
    {"Achievements", onPageThen(Page::profile, true, {"achievementsButton"}), "playerAchievementsView"},
    {"Maps", onPageThen(Page::profile, true, {"mapsButton"}), "terrainMapsView"},
    {"Messages", onPageThen(Page::versions, true, {"messagesButton"}), "gameMessagesView"},
    {"QuizHistory", onPageThen(Page::quiz, true, {"quizHistoryButton"}), "quizHistoryView"},
    {"ReplacePaperDialog", onPageThen(Page::quiz, true, {"randomPaperButton", "option_101_A", "randomPaperButton"}),
     "replacePaperDialogContent"},
    // An exam under way: its countdown runs.
    {"RunningExam", onPageThen(Page::career, true, {"careerTab2", "careerExamButton0"}), "certificateExamView"},
    {"CareerConfirmDialog", onPageThen(Page::career, true, {"careerApplyButton*"}), "careerConfirmContent"},
    {"GroupBrowser", onPageThen(Page::game, true, {"communityEntry_*"}), "groupBrowser"},
    {"ReinstallDialog",
     [](PopupKeysTest& test) {
         ASSERT_NO_FATAL_FAILURE(test.openInstalled());
         ASSERT_NO_FATAL_FAILURE(test.pressWhenReady("moreOptionsButton"));
         ASSERT_TRUE(QTest::qWaitFor([&] { return test.window->activeFocusItem() == test.item("reinstallItem"); },
             generousWait));
         QTest::keyClick(test.window, Qt::Key_Return);
     },
     "reinstallDialogContent"},
    {"ClearCacheDialog", onPageThen(Page::settings, true, {"clearCacheButton"}), "clearCacheDialogContent"},
    // The install location's folder panel: the launcher's own where the desktop offers no chooser.
    {"FolderPanel", onPageThen(Page::settings, true, {"chooseInstallLocationButton"}), "installLocationFolderPanelContent"},
    {"NoticeAlert",
     [](PopupKeysTest& test) {
         ASSERT_NO_FATAL_FAILURE(test.openOn(Page::versions));
         test.model->setNotice(QStringLiteral("安装目录不可写：权限不足"));
     },
     "noticeAlertContent"},
    {"QuitAlert",
     [](PopupKeysTest& test) {
         ASSERT_NO_FATAL_FAILURE(test.openOn(Page::versions));
         test.model->setActivity(Activity::installing);
         EXPECT_FALSE(WindowController::instance()->quitController()->requestQuit());
     },
     "quitAlertContent"},
    {"SignInSheet", signInSheetThen({}), "loginView"},
    {"RegistrationSheet", signInSheetThen({"registerButton"}), "registrationView"},
};

const ModalCase& modal(std::string_view name)
{
    for (const ModalCase& found : modals)
        if (found.name == name)
            return found;
    throw std::invalid_argument("no such popup");
}

const WindowKey windowKeys[] = {
    {"Ctrl1", [](QQuickWindow* window) { QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier); }},
    {"CtrlR", [](QQuickWindow* window) { QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier); }},
    {"CtrlComma", [](QQuickWindow* window) { QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier); }},
    {"F10", [](QQuickWindow* window) { QTest::keyClick(window, Qt::Key_F10); }},
    {"Alt", [](QQuickWindow* window) {
         QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
         QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
     }},
};

// Brings the case's popup up and waits until it holds the focus and the window is at rest.
// Returns the popup's item.
QQuickItem* bringUp(PopupKeysTest& test, const ModalCase& modal)
{
    modal.open(test);
    if (::testing::Test::HasFatalFailure())
        return nullptr;
    QQuickItem* popup = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* inside = test.item(modal.inside);
        popup = inside && shown(inside) ? PopupKeysTest::popupOf(inside) : nullptr;
        return popup && popup->parent()->property("opened").toBool();
    }, generousWait)) << modal.inside << " never showed in an open popup";
    if (!popup)
        return nullptr;
    EXPECT_TRUE(popup->parent()->property("modal").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* focused = test.window->activeFocusItem();
        return focused && focused != popup && TestSupport::isWithin(focused, popup);
    }, generousWait)) << "no control of the popup has the focus; it is on " << test.focusName().toStdString();
    EXPECT_TRUE(test.untilQuiet([] {})) << "the window never came to rest";
    return popup;
}

// ---- The window's keys behind a modal popup ----

struct KeyBehind {
    std::string name;
    ModalCase modal;
    WindowKey key;
};

void PrintTo(const KeyBehind& value, std::ostream* out) { *out << value.name; }

class WindowKeyBehindModal : public PopupKeysTest, public ::testing::WithParamInterface<KeyBehind> {};

TEST_P(WindowKeyBehindModal, ActsOnNothingBehindIt)
{
    const KeyBehind& c = GetParam();
    // Gone with the page, where a key switched it.
    const QPointer<QQuickItem> popup = bringUp(*this, c.modal);
    ASSERT_FALSE(popup.isNull());
    const QPointer<QQuickItem> focused = window->activeFocusItem();
    const Page page = model->page();
    const std::size_t requests = world.platform().requestCount();
    // Every command of the menu bar, each of which a shortcut may run.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> commands;
    for (QObject* found : window->findChildren<QObject*>())
        if (found->inherits("QQuickAction"))
            commands.emplace_back(found->property("text").toString(),
                std::make_unique<QSignalSpy>(found, SIGNAL(triggered(QObject*))));
    ASSERT_GE(commands.size(), 5u);

    c.key.press(window);

    QStringList faults;
    const auto fault = [&](const QString& text) {
        if (!faults.contains(text))
            faults.append(text);
    };
    EXPECT_TRUE(untilQuiet([&] {
        if (model->page() != page)
            fault(QStringLiteral("the page changed"));
        if (!popup || !popup->isVisible())
            fault(QStringLiteral("the popup closed"));
        if (window->activeFocusItem() != focused.data())
            fault(QStringLiteral("the focus went to ") + focusName());
        if (model->refreshBusy())
            fault(QStringLiteral("a refresh ran"));
        if (!openMenus().isEmpty())
            fault(QStringLiteral("menus opened: ") + openMenus().join(u", "));
    })) << "the window never came to rest";
    for (const auto& [text, spy] : commands)
        if (!spy->isEmpty())
            fault(QStringLiteral("the command ran: ") + text);
    if (world.platform().requestCount() != requests)
        fault(QStringLiteral("the platform was asked ") + QString::number(world.platform().requestCount() - requests)
            + QStringLiteral(" more times"));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u"; ").toStdString();
    EXPECT_TRUE(shown(item(c.modal.inside)));
}

std::vector<KeyBehind> keysBehindModals()
{
    std::vector<KeyBehind> cases;
    for (const ModalCase& modal : modals)
        for (const WindowKey& key : windowKeys)
            cases.push_back({std::string(modal.name) + "_" + key.name, modal, key});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Popups, WindowKeyBehindModal, ::testing::ValuesIn(keysBehindModals()),
    TestSupport::ByCaseName());

// ---- Ctrl+Q behind a modal popup: the quit rules as everywhere ----

struct QuitBehind {
    std::string name;
    ModalCase modal;
    Activity activity;
    bool quits; // else the alert "正在处理游戏文件" asks the player to wait
};

void PrintTo(const QuitBehind& value, std::ostream* out) { *out << value.name; }

class QuitKeyBehindModal : public PopupKeysTest, public ::testing::WithParamInterface<QuitBehind> {};

TEST_P(QuitKeyBehindModal, FollowsTheQuitRules)
{
    const QuitBehind& c = GetParam();
    QQuickItem* popup = bringUp(*this, c.modal);
    ASSERT_NE(popup, nullptr);
    model->setActivity(c.activity);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    if (c.quits) {
        EXPECT_EQ(terminations, 1);
        return;
    }
    QObject* alert = object(QStringLiteral("quitAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alert->property("opened").toBool(); }, generousWait));
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(model->activity(), c.activity);
    EXPECT_TRUE(popup->isVisible()) << "the popup under the alert closed";
}

std::vector<QuitBehind> quitsBehindModals()
{
    std::vector<QuitBehind> cases;
    for (const char* popup : {"Ledger", "RunningExam", "SignInSheet"})
        for (const auto& [name, activity, quits] : {std::tuple{"Idle", Activity::idle, true},
                 std::tuple{"Downloading", Activity::downloading, true},
                 std::tuple{"Installing", Activity::installing, false}})
            cases.push_back({std::string(popup) + "_" + name, modal(popup), activity, quits});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Popups, QuitKeyBehindModal, ::testing::ValuesIn(quitsBehindModals()),
    TestSupport::ByCaseName());

// ---- One pop-up menu at a time ----

struct MenuOverMenu {
    const char* name;
    const char* firstButton; // opens the menu open first, by keys
    const char* firstMenu;
    Step openSecond; // by the reader's action or by a key
    const char* secondMenu;
    const char* secondEntry; // its first entry, where the focus goes
    const char* focusAfter; // where Escape on the second menu gives the focus back
};

void PrintTo(const MenuOverMenu& value, std::ostream* out) { *out << value.name; }

// As when a screen reader runs.
class ReaderMenus : public PopupKeysTest {
protected:
    void SetUp() override
    {
        PopupKeysTest::SetUp();
        QAccessible::setActive(true);
    }
    void TearDown() override
    {
        PopupKeysTest::TearDown();
        QAccessible::setActive(false);
    }
};

class OneMenuAtATime : public ReaderMenus, public ::testing::WithParamInterface<MenuOverMenu> {};

TEST_P(OneMenuAtATime, OpeningAMenuClosesTheOneOpenBefore)
{
    const MenuOverMenu& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(openInstalled());
    ASSERT_NO_FATAL_FAILURE(pressWhenReady(c.firstButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu(c.firstMenu) && menu(c.firstMenu)->property("opened").toBool(); },
        generousWait));
    settle();

    ASSERT_NO_FATAL_FAILURE(c.openSecond(*this));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu(c.secondMenu) && menu(c.secondMenu)->property("opened").toBool(); },
        generousWait)) << c.secondMenu << " never opened";
    ASSERT_TRUE(QTest::qWaitFor([&] { return openMenus() == QStringList{QString::fromLatin1(c.secondMenu)}; },
        generousWait)) << "open: " << openMenus().join(u", ").toStdString();
    const auto onEntry = [&] {
        QQuickItem* focused = window->activeFocusItem();
        return focused && focused->inherits("QQuickMenuItem")
            && (focused->objectName() == QLatin1String(c.secondEntry)
                || focused->property("text").toString() == QString::fromUtf8(c.secondEntry));
    };
    EXPECT_TRUE(QTest::qWaitFor(onEntry, generousWait)) << "focus on " << focusName().toStdString();

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return openMenus().isEmpty(); }, generousWait))
        << "open: " << openMenus().join(u", ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item(c.focusAfter); }, generousWait))
        << "focus on " << focusName().toStdString();
}

Step byAction(const char* button)
{
    return [=](PopupKeysTest& test) { ASSERT_NO_FATAL_FAILURE(test.act(button)); };
}
Step byKey(Qt::Key key)
{
    return [=](PopupKeysTest& test) { QTest::keyClick(test.window, key); };
}
const Step byAlt = [](PopupKeysTest& test) {
    QTest::keyPress(test.window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(test.window, Qt::Key_Alt, Qt::NoModifier);
};

// The reader opens 游戏 from the menu bar by its action, moves its focus to the account button and
// presses Space there: the account menu takes the place of 游戏, as a click there gives.
TEST_F(ReaderMenus, SpaceWhereTheReaderMovedTheFocusLeavesOneMenu)
{
    ASSERT_NO_FATAL_FAILURE(openInstalled());
    ASSERT_TRUE(ready(QStringLiteral("accountMenuButton")));
    QList<QQuickItem*> found;
    TestSupport::collect(TestSupport::windowRoot(window), [](QQuickItem* at) {
        return at->inherits("QQuickMenuBarItem") && at->property("text").toString() == u"游戏";
    }, found);
    ASSERT_EQ(found.size(), 1) << "the menu bar's 游戏";
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(found.first());
    ASSERT_TRUE(bar && bar->actionInterface());
    bar->actionInterface()->doAction(bar->actionInterface()->actionNames().value(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openMenus() == QStringList{QStringLiteral("gameMenu")}; }, generousWait))
        << "open: " << openMenus().join(u", ").toStdString();
    settle();

    QAccessibleInterface* account = QAccessible::queryAccessibleInterface(item("accountMenuButton"));
    ASSERT_TRUE(account && account->actionInterface());
    ASSERT_TRUE(account->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    account->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item("accountMenuButton"); }, generousWait))
        << "focus on " << focusName().toStdString();

    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("accountMenu"); }, generousWait));
    // Open menus as they stand once the window has nothing left to do.
    QStringList seen;
    ASSERT_TRUE(untilQuiet([&] { seen = openMenus(); }));
    EXPECT_EQ(seen, QStringList{QStringLiteral("accountMenu")});
}

INSTANTIATE_TEST_SUITE_P(Menus, OneMenuAtATime, ::testing::Values(
    MenuOverMenu{"AccountMenuByActionOverMoreOptions", "moreOptionsButton", "moreOptionsMenu",
        byAction("accountMenuButton"), "accountMenu", "playerCenterItem", "accountMenuButton"},
    MenuOverMenu{"MoreOptionsByActionOverAccountMenu", "accountMenuButton", "accountMenu",
        byAction("moreOptionsButton"), "moreOptionsMenu", "reinstallItem", "moreOptionsButton"},
    MenuOverMenu{"PlayerServicesByActionOverMoreOptions", "moreOptionsButton", "moreOptionsMenu",
        byAction("playerServicesButton"), "playerServicesMenu", "testersItem", "playerServicesButton"},
    // The menu bar: Escape gives the focus back to where it was before the key, the button of
    // the menu the key closed.
    MenuOverMenu{"MenuBarByF10OverMoreOptions", "moreOptionsButton", "moreOptionsMenu", byKey(Qt::Key_F10),
        "applicationMenu", "退出 Corvane", "moreOptionsButton"},
    MenuOverMenu{"MenuBarByAltOverAccountMenu", "accountMenuButton", "accountMenu", byAlt, "applicationMenu",
        "退出 Corvane", "accountMenuButton"}),
    TestSupport::ByCaseName());

} // namespace
