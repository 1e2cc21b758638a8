// The whole window from the keyboard, against the sample world: Tab keeps every stop in view of
// its scrolling areas on every page and sheet, page keys scroll, and pressing a control that
// rebuilds, disables or hides itself leaves the focus on a shown control.
#include "QmlWindow.h"
#include "SampleWorld.h"
#include "model/LauncherModel.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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
        Shell::configureApplication(*qApp);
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

const Scene scenes[] = {
    {"home", Page::game, "allRankingsLink", {}},
    {"rankings", Page::rankings, "rankingRowsArea", {}},
    {"player-center", Page::profile, "ledgerButton", {}},
    {"quiz-paper", Page::quiz, "submitAnswersButton",
     [](KeyboardWindowTest& test) { test.pressWhenReady("randomPaperButton"); }},
    {"careers-market", Page::career, "careerNextPage", {}},
    {"versions", Page::versions, "versionsView", {}},
    {"settings", Page::settings, "settingsView", {}},
    {"ledger-sheet", Page::profile, "walletLedgerView",
     [](KeyboardWindowTest& test) { test.pressWhenReady("ledgerButton"); }, "ledgerList"},
    {"quiz-review-sheet", Page::quiz, "historyBackButton",
     [](KeyboardWindowTest& test) {
         test.pressWhenReady("quizHistoryButton");
         test.pressWhenReady("reviewButton0");
     },
     "historyList"},
    {"messages-sheet", Page::game, "gameMessagesView",
     [](KeyboardWindowTest& test) { test.pressWhenReady("messagesButton"); }, nullptr},
};

TEST_F(KeyboardWindowTest, TabKeepsEveryStopInViewOfItsScrollingAreasOnEveryPageAndSheet)
{
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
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
        closeWindow();
        model.reset();
    }
}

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

QStringList namesStartingWith(KeyboardWindowTest& test, const QString& prefix, QQuickItem* root)
{
    QList<QQuickItem*> found;
    TestSupport::collect(root, [&](QQuickItem* at) { return at->objectName().startsWith(prefix) && shown(at); }, found);
    QStringList names;
    for (QQuickItem* at : found)
        names.append(at->objectName());
    (void)test;
    return names;
}

TEST_F(KeyboardWindowTest, PressingTabsChipsPagersAndActionsLeavesTheFocusOnAShownControl)
{
    const auto named = [](const char* prefix) {
        return [prefix](KeyboardWindowTest& test) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !namesStartingWith(test, QString::fromLatin1(prefix), TestSupport::windowRoot(test.window)).isEmpty(); }, generousWait));
            return namesStartingWith(test, QString::fromLatin1(prefix), TestSupport::windowRoot(test.window));
        };
    };
    const auto one = [](const char* name) { return [name](KeyboardWindowTest&) { return QStringList{QString::fromLatin1(name)}; }; };
    const auto settled = [](KeyboardWindowTest& test) { test.settle(); return true; };
    const Press presses[] = {
        {"rankings group tabs", Page::rankings, {}, named("rankingGroupTab-"), settled, "same"},
        {"rankings metric chips", Page::rankings, {}, named("rankingChip-"), settled, "same"},
        {"home preview chips", Page::game, {}, named("rankingPreviewChip-"), settled, "same"},
        {"careers next page", Page::career, {}, one("careerNextPage"),
         [](KeyboardWindowTest& test) {
             return QTest::qWaitFor([&] { return test.item("careerPageNumber")->property("text").toString().contains(u'2'); }, generousWait);
         },
         // The last page: "下一页" stays disabled, its neighbour takes the focus.
         "careerPreviousPage"},
        {"careers previous page", Page::career,
         [](KeyboardWindowTest& test) {
             test.pressWhenReady("careerNextPage");
             ASSERT_TRUE(test.waitShown("careerPreviousPage"));
         },
         one("careerPreviousPage"),
         [](KeyboardWindowTest& test) {
             return QTest::qWaitFor([&] { return test.item("careerPageNumber")->property("text").toString().contains(u'1'); }, generousWait);
         },
         "careerNextPage"},
        {"quiz review", Page::quiz, [](KeyboardWindowTest& test) { test.pressWhenReady("quizHistoryButton"); },
         one("reviewButton0"), [](KeyboardWindowTest& test) { return test.waitShown("historyBackButton"); }},
        {"ledger load more", Page::profile, [](KeyboardWindowTest& test) { test.pressWhenReady("ledgerButton"); },
         one("ledgerMoreButton"), [](KeyboardWindowTest& test) {
             return QTest::qWaitFor([&] { return !shown(test.item("ledgerMoreButton")); }, generousWait);
         }},
        {"quiz submit", Page::quiz,
         [](KeyboardWindowTest& test) {
             test.pressWhenReady("randomPaperButton");
             ASSERT_TRUE(test.waitShown("submitAnswersButton"));
             test.answerAll("quizQuestions");
         },
         one("submitAnswersButton"), [](KeyboardWindowTest& test) { return test.waitShown("quizResult0"); }},
        {"exam submit", Page::career,
         [](KeyboardWindowTest& test) {
             test.pressWhenReady("careerTab2");
             test.pressWhenReady("careerExamButton0");
             test.answerAll("certificateExamView");
         },
         one("examSubmitButton"), [](KeyboardWindowTest& test) {
             return QTest::qWaitFor([&] { return !shown(test.item("examSubmitButton")); }, generousWait);
         }},
        {"sign-in", Page::game,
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
        {"sign-out", Page::game, [](KeyboardWindowTest& test) { test.pressWhenReady("accountMenuButton"); },
         one("signOutItem"), [](KeyboardWindowTest& test) { return test.waitShown("signInButton"); }, "signInButton"},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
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
        save((QByteArray("keyboard-press-") + QByteArray(press.name).replace(' ', '-') + ".png").constData());
        closeWindow();
        model.reset();
    }
}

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
