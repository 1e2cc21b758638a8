// The question list on the offscreen platform: mouse and keyboard choices through the model,
// the disabled list, the symbols. Saves a PNG and fails on any QML warning.
#include <memory>

#include <QAccessible>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include "QmlWindow.h"
#include "QuestionListModel.h"

namespace {

using TestSupport::findItem;

// Loads a three-question paper into a QuestionListModel and exposes it to QML as questionModel. It
// then shows a QuestionList bound to that model, and the window's listDisabled property drives the
// list's disabled state.
class QuizQuestionListWindowTest : public TestSupport::QmlWindowTest {
protected:
    QuizQuestionListWindowTest()
        : QmlWindowTest(QStringLiteral(CORVANE_SCREENSHOT_DIR))
    {
    }

    void SetUp() override
    {
        QmlWindowTest::SetUp();
        // q1 has no type and so is single choice. q2 is multiple choice with markup in its stem,
        // and q3 has an empty stem and empty option text.
        auto paper = LauncherKit::decodeObject(
            R"({"questions":[)"
            R"({"questionId":"q1","stem":"电网频率的标准值是多少？","options":[{"optionId":"A","text":"50 Hz"},{"optionId":"B","text":"60 Hz"}]},)"
            R"({"questionId":"q2","stem":"<b>哪些</b>属于清洁能源？","type":"multiple_choice","options":[{"optionId":"A","text":"风能"},{"optionId":"B","text":"光伏"},{"optionId":"C","text":"燃煤"}]},)"
            R"({"questionId":"q3","stem":"","options":[{"optionId":"X","text":""}]}]})");
        questions.setQuestions(QuizQuestion::parseQuestions(*paper));

        makeEngine();
        // This is set before loadData so the model binding resolves when the QML is created.
        engine->rootContext()->setContextProperty(QStringLiteral("questionModel"), &questions);
        engine->loadData(R"(
import QtQuick
import QtQuick.Window
import Corvane.Components
Window {
    width: 640; height: 760; visible: true; color: Theme.background
    property bool listDisabled: false
    QuestionList {
        objectName: "list"
        x: 20; y: 20; width: 600
        model: questionModel
        disabled: listDisabled
    }
})");
        // Wrapped so that a fatal failure inside the helper also ends SetUp, and gtest then skips
        // the test body.
        ASSERT_NO_FATAL_FAILURE(takeWindow());
        ASSERT_NO_FATAL_FAILURE(expose());
    }

    QQuickItem* option(const char* question, const char* id)
    {
        // Object names follow option_<questionId>_<optionId>, so option("q2", "C") finds
        // "option_q2_C".
        return item(QStringLiteral("option_%1_%2").arg(QLatin1String(question), QLatin1String(id)));
    }
    QString symbol(QQuickItem* row) { return findItem(row, QStringLiteral("optionSymbol"))->property("name").toString(); }

    QuestionListModel questions;
};

TEST_F(QuizQuestionListWindowTest, HeadingsSymbolsAndChoices)
{
    QQuickItem* heading = findItem(item(QStringLiteral("questionCard1")), QStringLiteral("questionHeading"));
    ASSERT_NE(heading, nullptr);
    // Cards count from zero while headings count from one, so questionCard1 is headed "2.".
    // Multiple-choice questions get the suffix, and plain text keeps "<b>" literal.
    EXPECT_EQ(heading->property("text").toString(), QStringLiteral("2. <b>哪些</b>属于清洁能源？（多选）"));
    EXPECT_EQ(heading->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(findItem(item(QStringLiteral("questionCard2")), QStringLiteral("questionHeading"))->property("text").toString(),
              QStringLiteral("3. "));
    // Single-choice options draw a circle and multiple-choice options draw a square.
    EXPECT_EQ(symbol(option("q1", "A")), QStringLiteral("circle"));
    EXPECT_EQ(symbol(option("q2", "A")), QStringLiteral("square"));

    click(option("q1", "B"));
    click(option("q2", "A"));
    click(option("q2", "C"));
    // The second click on q1 replaces its answer, while q2 accumulates both A and C.
    EXPECT_EQ(questions.answers(), (QuizAnswers{{"q1", {"B"}}, {"q2", {"A", "C"}}}));
    EXPECT_EQ(symbol(option("q1", "B")), QStringLiteral("largecircle.fill.circle"));
    EXPECT_EQ(symbol(option("q1", "A")), QStringLiteral("circle"));
    EXPECT_EQ(symbol(option("q2", "C")), QStringLiteral("checkmark.square.fill"));

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(option("q2", "A"));
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("A. 风能"));
    // Said with its question.
    EXPECT_EQ(access->text(QAccessible::Description), heading->property("text").toString());
    // The multiple-choice option reports itself as checkable and, after the click, as checked.
    EXPECT_TRUE(access->state().checkable);
    EXPECT_TRUE(access->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(option("q1", "A"))->state().checked);

    save("quiz-question-list.png");
}

TEST_F(QuizQuestionListWindowTest, KeyboardChoosesAndTabMovesOn)
{
    QQuickItem* first = option("q1", "A");
    first->forceActiveFocus(Qt::TabFocusReason);
    // Space chooses the focused option and Tab moves to the next option, even across questions.
    // Return also chooses.
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(questions.answers(), (QuizAnswers{{"q1", {"A"}}}));
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(option("q1", "B")->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(option("q2", "A")->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(questions.answers(), (QuizAnswers{{"q1", {"A"}}, {"q2", {"A"}}}));
}

TEST_F(QuizQuestionListWindowTest, DisabledListIgnoresPressesAndKeepsShowingChoices)
{
    click(option("q2", "B"));
    window->setProperty("listDisabled", true);
    // Once disabled, mouse clicks and the accessibility press action change nothing, yet q2's
    // earlier choice still shows as checked.
    click(option("q2", "B"));
    click(option("q1", "A"));
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(option("q1", "B"));
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->actionInterface(), nullptr);
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(questions.answers(), (QuizAnswers{{"q2", {"B"}}}));
    EXPECT_FALSE(option("q1", "A")->isEnabled());
    EXPECT_EQ(symbol(option("q2", "B")), QStringLiteral("checkmark.square.fill"));
}

} // namespace
