// A sheet opened from the keyboard, against the sample world, as often as a player opens it: each
// opening puts the focus straight on the sheet's first control, and each closing gives it
// straight back to the control that opened it, with no other control or panel focused (and
// announced) on the way in either direction.
#include "AccessibilityEvents.h"
#include "CaseNames.h"
#include "QmlWindow.h"
#include "SampleWorld.h"
#include "model/LauncherModel.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

using Page = Corvane::LauncherModel::LauncherPage;
using TestSupport::generousWait;
using TestSupport::shown;

struct SheetCase {
    const char* name;
    Page page;
    const char* tab; // pressed first to show the opener, if any
    const char* opener;
    const char* view; // the sheet's content
    const char* close; // its "关闭"
};

// The sheet's first control: the first that takes Tab, in the order the sheet lays them out,
// among those shown and enabled ("刷新" waits, disabled, while a sheet loads).
QQuickItem* firstControl(QQuickItem* view)
{
    if (!view || !shown(view) || !view->isEnabled())
        return nullptr;
    if (view->activeFocusOnTab())
        return view;
    for (QQuickItem* child : view->childItems())
        if (QQuickItem* found = firstControl(child))
            return found;
    return nullptr;
}

void PrintTo(const SheetCase& sheet, std::ostream* os) { *os << sheet.name; }

// Whom the focus events a reader received named, in order.
QString told(const TestSupport::AccessibilityEvents& events)
{
    QStringList names;
    for (const TestSupport::AccessibilityEvents::Event& event : events.ofType(QAccessible::Focus)) {
        auto* at = qobject_cast<QQuickItem*>(event.object.data());
        names.append(at ? TestSupport::stopName(at)
                : event.object ? QLatin1String(event.object->metaObject()->className())
                : QStringLiteral("<gone>"));
    }
    return names.join(u' ');
}

class SheetFocusTest : public TestSupport::QmlWindowTest, public ::testing::WithParamInterface<SheetCase> {
protected:
    SheetFocusTest()
        : QmlWindowTest(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR))
    {
    }

    void releaseModel() override { model.reset(); }

    bool ready(const char* name)
    {
        return QTest::qWaitFor([&] { QQuickItem* at = item(name); return at && shown(at) && at->isEnabled(); },
            generousWait);
    }

    // The controls that took the focus, in order, while recording.
    void record()
    {
        focused.clear();
        connection = QObject::connect(window, &QQuickWindow::activeFocusItemChanged, [this] {
            QQuickItem* now = window->activeFocusItem();
            if (now && (now->activeFocusOnTab() || now->inherits("QQuickTextInput") || now->inherits("QQuickTextEdit")))
                focused.append(TestSupport::stopName(now));
        });
    }
    QStringList stopRecording()
    {
        QObject::disconnect(connection);
        return focused;
    }

    DevHarness::SampleWorld world;
    std::unique_ptr<Corvane::LauncherModel> model;
    QStringList focused;
    QMetaObject::Connection connection;
};

TEST_P(SheetFocusTest, EveryOpeningFocusesTheFirstControlAndClosingGoesStraightBackToTheOpener)
{
    const SheetCase& sheet = GetParam();
    // What a screen reader is told; on from the start, as with a reader running. It ends with the
    // test, before the window goes.
    TestSupport::AccessibilityEvents announced;
    Shell::configureApplication(*qApp);
    model = std::make_unique<Corvane::LauncherModel>(world.environment(), world.httpSession());
    ASSERT_NO_FATAL_FAILURE(openMain(model.get()));
    ASSERT_TRUE(TestSupport::signIn(*model, DevHarness::SampleWorld::username, DevHarness::SampleWorld::password));
    model->setPage(sheet.page);
    if (sheet.tab) {
        ASSERT_TRUE(ready(sheet.tab));
        press(item(sheet.tab), Qt::Key_Space);
    }

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round));
        ASSERT_TRUE(ready(sheet.opener));
        settle();
        // Where the focus first lands in the sheet, and the sheet's first control just then; and
        // every item that had the focus from the press until then, panels and scopes included,
        // with what a reader was told had it.
        item(sheet.opener)->forceActiveFocus(Qt::TabFocusReason);
        announced.clear();
        QString landed;
        QString first;
        QStringList passed;
        const QMetaObject::Connection opening = QObject::connect(window, &QQuickWindow::activeFocusItemChanged, [&] {
            QQuickItem* now = window->activeFocusItem();
            if (!landed.isEmpty() || !now)
                return;
            passed.append(TestSupport::stopName(now) + u'/' + QLatin1String(now->metaObject()->className()));
            QQuickItem* view = item(sheet.view);
            if (view && TestSupport::isWithin(now, view)) {
                landed = TestSupport::stopName(now);
                first = TestSupport::stopName(firstControl(view));
                passed.last() = landed;
            }
        });
        QTest::keyClick(window, Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(sheet.view)); }, generousWait));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !landed.isEmpty(); }, generousWait))
            << "focus on " << TestSupport::stopName(window->activeFocusItem()).toStdString();
        QObject::disconnect(opening);
        EXPECT_EQ(landed.toStdString(), first.toStdString());
        EXPECT_EQ(passed.join(u' ').toStdString(), landed.toStdString()) << "focus on the way into the sheet";
        EXPECT_EQ(told(announced).toStdString(), landed.toStdString()) << "focus announced on the way into the sheet";
        settle();
        // Still there once the sheet has loaded its content.
        EXPECT_EQ(TestSupport::stopName(window->activeFocusItem()).toStdString(), landed.toStdString());

        // Closed by Escape, by its button, then by Escape again.
        if (round == 2) {
            ASSERT_TRUE(ready(sheet.close));
            item(sheet.close)->forceActiveFocus(Qt::TabFocusReason);
        }
        record();
        announced.clear();
        QTest::keyClick(window, round == 2 ? Qt::Key_Space : Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item(sheet.view) == nullptr; }, generousWait));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item(sheet.opener); }, generousWait))
            << "focus on " << TestSupport::stopName(window->activeFocusItem()).toStdString();
        settle();
        EXPECT_EQ(stopRecording().join(u' ').toStdString(), sheet.opener);
        EXPECT_EQ(told(announced).toStdString(), sheet.opener) << "focus announced on the way back";
    }
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetFocusTest, ::testing::Values(
    SheetCase{"Ledger", Page::profile, nullptr, "ledgerButton", "walletLedgerView", "ledgerCloseButton"},
    SheetCase{"Achievements", Page::profile, nullptr, "achievementsButton", "playerAchievementsView",
        "achievementsCloseButton"},
    SheetCase{"QuizHistory", Page::quiz, nullptr, "quizHistoryButton", "quizHistoryView", "historyCloseButton"},
    SheetCase{"Exam", Page::career, "careerTab2", "careerExamButton0", "certificateExamView", "examCloseButton"}),
    TestSupport::ByCaseName());

} // namespace
