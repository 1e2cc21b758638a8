// Controls that stand for one choice among several, as a screen reader reads them: the sidebar's
// page entries, the careers page's tabs, the home page's board chips and the answers of a
// question. Each has the role of what it is, and the one shown as chosen is checked from the
// moment it appears, whether the reader ran before it appeared or started afterwards; a press
// moves the check as it moves the choice.
#include "AccessibilityEvents.h"
#include "PageWindowTest.h"
#include "QuestionListModel.h"

#include <QAccessible>
#include <QQmlContext>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using namespace PageTesting;
using Page = Corvane::LauncherModel::LauncherPage;

QAccessibleInterface* faceOf(QQuickItem* item)
{
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

QString navEntry(Page page)
{
    return QStringLiteral("nav-%1").arg(static_cast<int>(page));
}

class SelectionAccessibilityTest;

enum class By { spaceKey, mouse, readerPress };

// One press and the controls checked after it.
struct Press {
    QString control;
    By by;
    QStringList checked;
};

struct ChoiceGroup {
    const char* name;
    // Shows the controls with a known choice.
    std::function<void(SelectionAccessibilityTest&)> open;
    // The names of the group's controls.
    QRegularExpression names;
    QAccessible::Role role;
    QStringList checkedAtOpen;
    std::vector<Press> presses;
    // Controls among them that are plain buttons, never checkable.
    QStringList plain = {};
};

struct ReaderStart {
    const char* name;
    bool beforeOpen;
};

void PrintTo(const ChoiceGroup& value, std::ostream* out)
{
    *out << value.name;
}

void PrintTo(const ReaderStart& value, std::ostream* out)
{
    *out << value.name;
}

class SelectionAccessibilityTest : public PageWindowTest,
                                   public ::testing::WithParamInterface<std::tuple<ChoiceGroup, ReaderStart>> {
public:
    // The opening steps of the table drive the fixture.
    using PageWindowTest::harness;
    using PageWindowTest::model;
    using PageWindowTest::place;

    void TearDown() override
    {
        reader.reset();
        PageWindowTest::TearDown();
    }

    // As a screen reader does on starting: accessibility goes on in the process, for the
    // controls there and those made afterwards.
    void startReader() { reader.emplace(); }

    bool waitShown(const QString& name) const
    {
        return QTest::qWaitFor([&] { return shown(item(name)); }, generousWait);
    }

    QList<QQuickItem*> shownOf(const ChoiceGroup& group) const
    {
        QList<QQuickItem*> found;
        TestSupport::collect(TestSupport::windowRoot(window),
            [&](QQuickItem* at) { return group.names.match(at->objectName()).hasMatch() && shown(at); }, found);
        return found;
    }

    // The names of the checked controls of the group, sorted.
    QStringList checkedOnes(const ChoiceGroup& group) const
    {
        QStringList checked;
        for (QQuickItem* control : shownOf(group)) {
            QAccessibleInterface* face = faceOf(control);
            if (face && face->state().checked)
                checked.append(control->objectName());
        }
        checked.sort();
        return checked;
    }

    void expectRoles(const ChoiceGroup& group) const
    {
        const QList<QQuickItem*> controls = shownOf(group);
        EXPECT_GE(controls.size(), 2);
        for (QQuickItem* control : controls) {
            SCOPED_TRACE(control->objectName().toStdString());
            QAccessibleInterface* face = faceOf(control);
            ASSERT_NE(face, nullptr);
            const bool plain = group.plain.contains(control->objectName());
            EXPECT_EQ(face->role(), plain ? QAccessible::Button : group.role);
            EXPECT_EQ(face->state().checkable, !plain);
        }
    }

    void pressOne(const Press& step)
    {
        QQuickItem* control = item(step.control);
        ASSERT_NE(control, nullptr) << step.control.toStdString();
        switch (step.by) {
        case By::spaceKey:
            press(control, Qt::Key_Space);
            break;
        case By::mouse:
            click(control);
            break;
        case By::readerPress:
            ASSERT_NE(faceOf(control), nullptr);
            ASSERT_NE(faceOf(control)->actionInterface(), nullptr);
            faceOf(control)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
    }

    QuestionListModel questions;
    std::optional<TestSupport::AccessibilityEvents> reader;
};

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

void openSidebarOnVersions(SelectionAccessibilityTest& test)
{
    test.model->setPage(Page::versions);
    ASSERT_TRUE(test.waitShown(navEntry(Page::versions)));
}

void openCareers(SelectionAccessibilityTest& test)
{
    ASSERT_TRUE(test.harness.signIn(1));
    test.model->setPage(Page::career);
    ASSERT_TRUE(test.waitShown(QStringLiteral("careerTab2")));
}

void openHome(SelectionAccessibilityTest& test)
{
    test.model->setPage(Page::game);
    ASSERT_TRUE(test.waitShown(QStringLiteral("rankingPreviewChip-cityProfit")));
}

// A paper of a one-answer question (B chosen) and a several-answer one (A and C chosen).
void openQuestions(SelectionAccessibilityTest& test)
{
    auto paper = LauncherKit::decodeObject(
        R"({"questions":[)"
        R"({"questionId":"q1","stem":"电网频率的标准值是多少？","options":[{"optionId":"A","text":"50 Hz"},{"optionId":"B","text":"60 Hz"},{"optionId":"C","text":"70 Hz"}]},)"
        R"({"questionId":"q2","stem":"哪些属于清洁能源？","type":"multiple_choice","options":[{"optionId":"A","text":"风能"},{"optionId":"B","text":"光伏"},{"optionId":"C","text":"燃煤"}]}]})");
    ASSERT_TRUE(paper);
    test.questions.setQuestions(QuizQuestion::parseQuestions(*paper));
    test.questions.setAnswers(QuizAnswers{{"q1", {"B"}}, {"q2", {"A", "C"}}});
    test.engine->rootContext()->setContextProperty(QStringLiteral("questionModel"), &test.questions);
    // Over the page, as the exam sheet lies over the careers page.
    test.place("Rectangle { anchors.fill: parent; z: 100; color: Theme.background\n"
               "  QuestionList { x: 20; y: 20; width: 600; model: questionModel } }");
    ASSERT_TRUE(test.waitShown(QStringLiteral("option_q2_C")));
}

const ChoiceGroup groups[] = {
    {"SidebarPageEntries", openSidebarOnVersions, QRegularExpression(QStringLiteral("^nav-")), QAccessible::PageTab,
     {navEntry(Page::versions)},
     {{navEntry(Page::rankings), By::spaceKey, {navEntry(Page::rankings)}},
      // The page stays shown, so its entry stays checked.
      {navEntry(Page::rankings), By::mouse, {navEntry(Page::rankings)}},
      {navEntry(Page::settings), By::readerPress, {navEntry(Page::settings)}}},
     {QStringLiteral("nav-feedback")}},
    {"CareerTabs", openCareers, QRegularExpression(QStringLiteral("^careerTab\\d$")), QAccessible::PageTab,
     {QStringLiteral("careerTab0")},
     {{QStringLiteral("careerTab2"), By::spaceKey, {QStringLiteral("careerTab2")}},
      {QStringLiteral("careerTab2"), By::mouse, {QStringLiteral("careerTab2")}},
      {QStringLiteral("careerTab1"), By::readerPress, {QStringLiteral("careerTab1")}}}},
    {"HomeBoardChips", openHome, QRegularExpression(QStringLiteral("^rankingPreviewChip-")), QAccessible::RadioButton,
     {QStringLiteral("rankingPreviewChip-powerIncome")},
     {{QStringLiteral("rankingPreviewChip-cityProfit"), By::spaceKey, {QStringLiteral("rankingPreviewChip-cityProfit")}},
      {QStringLiteral("rankingPreviewChip-cityProfit"), By::mouse, {QStringLiteral("rankingPreviewChip-cityProfit")}},
      {QStringLiteral("rankingPreviewChip-powerIncome"), By::readerPress, {QStringLiteral("rankingPreviewChip-powerIncome")}}}},
    {"OneAnswerOptions", openQuestions, QRegularExpression(QStringLiteral("^option_q1_")), QAccessible::RadioButton,
     {QStringLiteral("option_q1_B")},
     {{QStringLiteral("option_q1_A"), By::spaceKey, {QStringLiteral("option_q1_A")}},
      // A one-answer question cannot be cleared from the list.
      {QStringLiteral("option_q1_A"), By::mouse, {QStringLiteral("option_q1_A")}},
      {QStringLiteral("option_q1_C"), By::readerPress, {QStringLiteral("option_q1_C")}}}},
    {"SeveralAnswerOptions", openQuestions, QRegularExpression(QStringLiteral("^option_q2_")), QAccessible::CheckBox,
     {QStringLiteral("option_q2_A"), QStringLiteral("option_q2_C")},
     {{QStringLiteral("option_q2_B"), By::spaceKey,
       {QStringLiteral("option_q2_A"), QStringLiteral("option_q2_B"), QStringLiteral("option_q2_C")}},
      {QStringLiteral("option_q2_A"), By::mouse, {QStringLiteral("option_q2_B"), QStringLiteral("option_q2_C")}},
      {QStringLiteral("option_q2_C"), By::readerPress, {QStringLiteral("option_q2_B")}}}},
};

const ReaderStart readerStarts[] = {
    {"ReaderRunsBeforeTheyAppear", true},
    {"ReaderStartsWhileTheyAreShown", false},
};

TEST_P(SelectionAccessibilityTest, RoleAndCheckFollowTheChoice)
{
    const auto& [group, start] = GetParam();
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    if (start.beforeOpen)
        startReader();
    ASSERT_NO_FATAL_FAILURE(group.open(*this));
    if (!start.beforeOpen)
        startReader();
    ASSERT_TRUE(QAccessible::isActive()) << "accessibility could not be switched on in the test process";

    ASSERT_NO_FATAL_FAILURE(expectRoles(group));
    EXPECT_EQ(checkedOnes(group), sorted(group.checkedAtOpen));

    for (const Press& step : group.presses) {
        SCOPED_TRACE(step.control.toStdString());
        ASSERT_NO_FATAL_FAILURE(pressOne(step));
        const QStringList expected = sorted(step.checked);
        (void)QTest::qWaitFor([&] { return checkedOnes(group) == expected; }, generousWait);
        EXPECT_EQ(checkedOnes(group), expected);
    }
    // The pressed controls took the reader's state as well as their own.
    ASSERT_NO_FATAL_FAILURE(expectRoles(group));
}

INSTANTIATE_TEST_SUITE_P(Choices, SelectionAccessibilityTest,
    ::testing::Combine(::testing::ValuesIn(groups), ::testing::ValuesIn(readerStarts)),
    [](const ::testing::TestParamInfo<std::tuple<ChoiceGroup, ReaderStart>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
