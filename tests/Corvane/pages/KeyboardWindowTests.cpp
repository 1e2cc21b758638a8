// The whole window from the keyboard, against the sample world: Tab keeps every stop in view of
// its scrolling areas on every page and sheet, page keys scroll, and pressing a control that
// rebuilds, disables or hides itself leaves the focus on a shown control.
#include "CaseNames.h"
#include "QmlWindow.h"
#include "SampleWorld.h"
#include "model/LauncherModel.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using Page = Corvane::LauncherModel::LauncherPage;
using TestSupport::generousWait;
using TestSupport::shown;

class KeyboardWindowTest : public TestSupport::QmlWindowTest {
protected:
    KeyboardWindowTest()
        : QmlWindowTest(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR))
    {
    }

    void releaseModel() override { model.reset(); }

public:
    // The scene tables below bring pages and sheets up through these.

    // The main window, signed in (or not), on `page`.
    void openSignedIn(Page page, bool signedIn = true)
    {
        TestSupport::configureApplication();
        model = std::make_unique<Corvane::LauncherModel>(world.environment(), world.httpSession());
        ASSERT_NO_FATAL_FAILURE(openMain(model.get()));
        if (signedIn) {
            ASSERT_TRUE(TestSupport::signIn(*model, DevHarness::SampleWorld::username, DevHarness::SampleWorld::password));
        }
        model->setPage(page);
    }

    // Presses the first option of every question shown under `view` with Space.
    void answerAll(const char* view)
    {
        ASSERT_TRUE(waitShown(view));
        settle();
        chooseFirstOptions(item(view));
    }

    bool waitShown(const char* name, int timeout = generousWait)
    {
        return QTest::qWaitFor([&] { QQuickItem* at = item(name); return at && shown(at) && at->isEnabled(); }, timeout);
    }

    // Presses `name` with the keyboard once it is shown and enabled.
    void pressWhenReady(const char* name, Qt::Key key = Qt::Key_Return)
    {
        ASSERT_TRUE(waitShown(name)) << name;
        settle();
        press(item(name), key);
    }

    DevHarness::SampleWorld world;
    std::unique_ptr<Corvane::LauncherModel> model;
};

// A page or sheet of the sample world, brought up from the keyboard.
struct Scene {
    const char* name;
    Page page;
    const char* ready; // shown once the scene has its content
    std::function<void(KeyboardWindowTest&)> open; // a sheet or a state of the page, if any
    const char* scroller = "pageArea"; // what page keys move; none where nothing need scroll
};

void PrintTo(const Scene& scene, std::ostream* out)
{
    *out << scene.name;
}

const Scene scenes[] = {
    {"Home", Page::game, "allRankingsLink", {}},
    {"Rankings", Page::rankings, "rankingRowsArea", {}},
    {"PlayerCenter", Page::profile, "ledgerButton", {}},
    {"QuizPaper", Page::quiz, "submitAnswersButton",
     [](KeyboardWindowTest& test) { test.pressWhenReady("randomPaperButton"); }},
    {"CareersMarket", Page::career, "careerNextPage", {}},
    {"Versions", Page::versions, "versionsView", {}},
    {"Settings", Page::settings, "settingsView", {}},
    {"LedgerSheet", Page::profile, "walletLedgerView",
     [](KeyboardWindowTest& test) { test.pressWhenReady("ledgerButton"); }, "ledgerList"},
    {"QuizReviewSheet", Page::quiz, "historyBackButton",
     [](KeyboardWindowTest& test) {
         test.pressWhenReady("quizHistoryButton");
         test.pressWhenReady("reviewButton0");
     },
     "historyList"},
    {"MessagesSheet", Page::game, "gameMessagesView",
     [](KeyboardWindowTest& test) { test.pressWhenReady("messagesButton"); }, nullptr},
};

class KeyboardTabWindowTest : public KeyboardWindowTest, public ::testing::WithParamInterface<Scene> {};

TEST_P(KeyboardTabWindowTest, TabKeepsEveryStopInViewOfItsScrollingAreas)
{
    const Scene& scene = GetParam();
    ASSERT_NO_FATAL_FAILURE(openSignedIn(scene.page));
    if (scene.open) {
        ASSERT_NO_FATAL_FAILURE(scene.open(*this));
    }
    ASSERT_TRUE(waitShown(scene.ready)) << scene.ready;
    settle();
    QStringList outOfView;
    const QStringList stops = TestSupport::tabWalk(window, 200, {}, [&](QQuickItem* focused) {
        if (!QTest::qWaitFor([&] { return TestSupport::inViewOfScrollingAreas(focused); }, generousWait))
            outOfView.append(TestSupport::stopName(focused));
    });
    EXPECT_FALSE(stops.isEmpty());
    EXPECT_EQ(outOfView.join(u' ').toStdString(), "");
    save((QByteArray("keyboard-tab-") + scene.name + ".png").constData());

    // Page keys scroll what the focus is in (the page, or the sheet's list) when no control takes them.
    QQuickItem* area = scene.scroller ? item(scene.scroller) : nullptr;
    if (area && area->property("contentHeight").toReal() > area->height() + 40) {
        const auto top = [area] { return area->property("contentY").toReal() <= area->property("originY").toReal(); };
        QTest::keyClick(window, Qt::Key_End);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !top(); }, generousWait));
        QTest::keyClick(window, Qt::Key_Home);
        EXPECT_TRUE(QTest::qWaitFor(top, generousWait));
        QTest::keyClick(window, Qt::Key_PageDown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !top(); }, generousWait));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPageAndSheet, KeyboardTabWindowTest, ::testing::ValuesIn(scenes), TestSupport::ByCaseName());

// A control pressed from the keyboard, and when its action has run.
struct Press {
    const char* name;
    Page page;
    std::function<void(KeyboardWindowTest&)> open; // brings the control up
    std::function<QStringList(KeyboardWindowTest&)> controls; // the controls to press, in order
    std::function<bool(KeyboardWindowTest&)> done; // the action has run
    const char* stays = nullptr; // where the focus must be afterwards, when one place makes sense
    bool signedOut = false;
};

void PrintTo(const Press& press, std::ostream* out)
{
    *out << press.name;
}

QStringList namesStartingWith(const QString& prefix, QQuickItem* root)
{
    QList<QQuickItem*> found;
    TestSupport::collect(root, [&](QQuickItem* at) { return at->objectName().startsWith(prefix) && shown(at); }, found);
    QStringList names;
    for (QQuickItem* at : found)
        names.append(at->objectName());
    return names;
}

// Every shown control whose name starts with `prefix`, once there is one.
std::function<QStringList(KeyboardWindowTest&)> named(const char* prefix)
{
    return [prefix](KeyboardWindowTest& test) {
        const auto found = [&] { return namesStartingWith(QString::fromLatin1(prefix), TestSupport::windowRoot(test.window)); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return !found().isEmpty(); }, generousWait));
        return found();
    };
}

std::function<QStringList(KeyboardWindowTest&)> one(const char* name)
{
    return [name](KeyboardWindowTest&) { return QStringList{QString::fromLatin1(name)}; };
}

bool settled(KeyboardWindowTest& test)
{
    test.settle();
    return true;
}

// By page: the case's name starts with the page it runs on.
const Press presses[] = {
    {"RankingsGroupTabs", Page::rankings, {}, named("rankingGroupTab-"), settled, "same"},
    {"RankingsMetricChips", Page::rankings, {}, named("rankingChip-"), settled, "same"},
    {"HomePreviewChips", Page::game, {}, named("rankingPreviewChip-"), settled, "same"},
    {"CareersNextPage", Page::career, {}, one("careerNextPage"),
     [](KeyboardWindowTest& test) {
         return QTest::qWaitFor([&] { return test.item("careerPageNumber")->property("text").toString().contains(u'2'); }, generousWait);
     },
     // The last page: "下一页" stays disabled, its neighbour takes the focus.
     "careerPreviousPage"},
    {"CareersPreviousPage", Page::career,
     [](KeyboardWindowTest& test) {
         test.pressWhenReady("careerNextPage");
         ASSERT_TRUE(test.waitShown("careerPreviousPage"));
     },
     one("careerPreviousPage"),
     [](KeyboardWindowTest& test) {
         return QTest::qWaitFor([&] { return test.item("careerPageNumber")->property("text").toString().contains(u'1'); }, generousWait);
     },
     "careerNextPage"},
    {"QuizReview", Page::quiz, [](KeyboardWindowTest& test) { test.pressWhenReady("quizHistoryButton"); },
     one("reviewButton0"), [](KeyboardWindowTest& test) { return test.waitShown("historyBackButton"); }},
    {"PlayerCenterLedgerLoadMore", Page::profile, [](KeyboardWindowTest& test) { test.pressWhenReady("ledgerButton"); },
     one("ledgerMoreButton"), [](KeyboardWindowTest& test) {
         return QTest::qWaitFor([&] { return !shown(test.item("ledgerMoreButton")); }, generousWait);
     }},
    {"QuizSubmit", Page::quiz,
     [](KeyboardWindowTest& test) {
         test.pressWhenReady("randomPaperButton");
         ASSERT_TRUE(test.waitShown("submitAnswersButton"));
         test.answerAll("quizQuestions");
     },
     one("submitAnswersButton"), [](KeyboardWindowTest& test) { return test.waitShown("quizResult0"); }},
    {"CareersExamSubmit", Page::career,
     [](KeyboardWindowTest& test) {
         test.pressWhenReady("careerTab2");
         test.pressWhenReady("careerExamButton0");
         test.answerAll("certificateExamView");
     },
     one("examSubmitButton"), [](KeyboardWindowTest& test) {
         return QTest::qWaitFor([&] { return !shown(test.item("examSubmitButton")); }, generousWait);
     }},
    {"HomeSignIn", Page::game,
     [](KeyboardWindowTest& test) {
         test.pressWhenReady("signInButton");
         ASSERT_TRUE(test.waitShown("usernameField"));
         test.item("usernameField")->forceActiveFocus(Qt::TabFocusReason);
         // The name of an earlier sign-in may be filled in already.
         QTest::keyClick(test.window, Qt::Key_A, Qt::ControlModifier);
         test.type(DevHarness::SampleWorld::username);
         test.within(QStringLiteral("passwordField"), QStringLiteral("passwordInput"))->forceActiveFocus(Qt::TabFocusReason);
         test.type(DevHarness::SampleWorld::password);
     },
     one("loginSubmitButton"), [](KeyboardWindowTest& test) { return test.waitShown("accountMenuButton"); },
     nullptr, true},
    {"HomeSignOut", Page::game, [](KeyboardWindowTest& test) { test.pressWhenReady("accountMenuButton"); },
     one("signOutItem"), [](KeyboardWindowTest& test) { return test.waitShown("signInButton"); }, "signInButton"},
};

class KeyboardPressWindowTest : public KeyboardWindowTest, public ::testing::WithParamInterface<Press> {};

TEST_P(KeyboardPressWindowTest, PressingTabsChipsPagersAndActionsLeavesTheFocusOnAShownControl)
{
    const Press& press = GetParam();
    ASSERT_NO_FATAL_FAILURE(openSignedIn(press.page, !press.signedOut));
    if (press.open) {
        ASSERT_NO_FATAL_FAILURE(press.open(*this));
    }
    const QStringList controls = press.controls(*this);
    ASSERT_FALSE(controls.isEmpty());
    for (const QString& name : controls) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NO_FATAL_FAILURE(pressWhenReady(name.toUtf8().constData(), Qt::Key_Space));
        ASSERT_TRUE(press.done(*this));
        // The focus lands, and stays once loads and rebuilds have ended...
        EXPECT_TRUE(QTest::qWaitFor([&] { return TestSupport::focusOnShownControl(window); }, generousWait));
        settle();
        // ...and shows it, as focus that came from the keyboard does. The ring is shown a
        // pass after the focus moves.
        const QStringList faults = TestSupport::faultsOnceSettled([&] {
            QQuickItem* at = window->activeFocusItem();
            const QString focused = TestSupport::stopName(at);
            if (!TestSupport::focusOnShownControl(window))
                return QStringList{QStringLiteral("focus on %1 %2, not a shown control")
                                       .arg(QLatin1String(at ? at->metaObject()->className() : "no item"), focused)};
            QStringList found;
            if (QQuickItem* ring = TestSupport::focusRing(at); ring && !ring->isVisible())
                found.append(QStringLiteral("no focus ring shown on %1 (focus reason %2)")
                                 .arg(focused).arg(at->property("focusReason").toInt()));
            const QString expected = !press.stays ? focused : QByteArray(press.stays) == "same" ? name : QString::fromLatin1(press.stays);
            if (focused != expected)
                found.append(QStringLiteral("focus on %1, not on %2").arg(focused, expected));
            return found;
        });
        EXPECT_EQ(faults.join(u'\n').toStdString(), "");
    }
    save((QByteArray("keyboard-press-") + press.name + ".png").constData());
}

INSTANTIATE_TEST_SUITE_P(ByPage, KeyboardPressWindowTest, ::testing::ValuesIn(presses), TestSupport::ByCaseName());

// Qt gives the focus back to a control enabled again (a pager's button once a page has loaded)
// with no reason a focus ring shows for; after a key press, the control still shows it.
TEST_F(KeyboardWindowTest, AControlEnabledAgainAfterAKeyPressShowsItsFocus)
{
    ASSERT_NO_FATAL_FAILURE(openSignedIn(Page::game, false));
    QQuickItem* control = item("nav-1");
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(tabTo(control));
    control->setEnabled(false);
    control->setEnabled(true);
    ASSERT_TRUE(control->hasActiveFocus());
    QQuickItem* ring = TestSupport::focusRing(control);
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ring->isVisible(); }, generousWait));
}

} // namespace
