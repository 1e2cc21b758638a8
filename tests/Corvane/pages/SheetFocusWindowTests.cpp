// A sheet opened from the keyboard, against the sample world, as often as a player opens it: each
// opening puts the focus on the sheet's first control, and each closing gives it straight back
// to the control that opened it, with no other control focused (and announced) on the way.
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
    // Its "关闭", which in each of these is the first control that can take the focus when the
    // sheet opens ("刷新" comes before it in two, but waits, disabled, while the sheet loads).
    const char* close;
};

void PrintTo(const SheetCase& sheet, std::ostream* os) { *os << sheet.name; }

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
        press(item(sheet.opener), Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(sheet.view)); }, generousWait));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item(sheet.close); }, generousWait))
            << "focus on " << TestSupport::stopName(window->activeFocusItem()).toStdString();
        settle();
        // Still there once the sheet has loaded its content.
        EXPECT_EQ(TestSupport::stopName(window->activeFocusItem()).toStdString(), sheet.close);

        // Closed by Escape, by its button, then by Escape again.
        if (round == 2)
            ASSERT_TRUE(ready(sheet.close));
        record();
        QTest::keyClick(window, round == 2 ? Qt::Key_Space : Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item(sheet.view) == nullptr; }, generousWait));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item(sheet.opener); }, generousWait))
            << "focus on " << TestSupport::stopName(window->activeFocusItem()).toStdString();
        settle();
        EXPECT_EQ(stopRecording().join(u' ').toStdString(), sheet.opener);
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
