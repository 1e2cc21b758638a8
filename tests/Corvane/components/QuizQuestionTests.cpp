// Quiz questions: the paper parser, the selection rule and the list's model.
#include <optional>
#include <string>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <LauncherKit/LauncherError.h>

#include "CaseNames.h"
#include "ModelHarness.h"
#include "QuestionListModel.h"
#include "QuizQuestion.h"

namespace {

using LauncherKit::JSONObject;
using ModelTest::jsonObject;

// "id*[stem]{a=text,b=}" per question ("*" marks multiple choice), joined by " ".
std::string describe(const std::vector<QuizQuestion>& questions)
{
    // Builds the compact form compared against each case's parsed text; for example, id "12",
    // single choice, stem "S" and options 1 "one" and 2.5 "x" give "12[S]{1=one,2.5=x}".
    std::string out;
    for (const QuizQuestion& question : questions) {
        // A space goes only between questions, so one question has no leading or trailing space.
        if (!out.empty())
            out += ' ';
        out += question.id + (question.multiple ? "*" : "") + "[" + question.stem + "]{";
        // Every option after the first is preceded by a comma, and an empty text leaves just
        // "id=", as in "A=".
        for (std::size_t i = 0; i < question.options.size(); ++i)
            out += (i ? "," : "") + question.options[i].id + "=" + question.options[i].text;
        out += "}";
    }
    return out;
}

// A case with parsed set must succeed and match describe(); a case with parsed null must throw a
// LauncherError equal to one built from error.
struct ParseCase {
    const char* name;
    const char* paper;
    const char* parsed; // describe() of the result, or nullptr when it must fail
    const char* error;  // the failure's message
};

// The three messages the parser's failures are expected to carry, compared as whole LauncherError
// values in the test body.
const char* const badID = "服务器题目编号无效。";
const char* const badOptions = "服务器题目选项无效。";
const char* const empty = "当前题库没有可用题目。";

// Successes come first, then failures grouped by message. Together they pin the rules: an empty
// questionId falls back to question_id; option ids are tried as optionId, option_id, id, skipping
// empty ones; only the exact type "multiple_choice" or a multiple of true, "1" or the listed text
// marks multiple choice; a repeated question id is reported before missing options.
const ParseCase parseCases[] = {
    {"number ids become text",
     R"({"questions":[{"questionId":12,"stem":"S","options":[{"optionId":1,"text":"one"},{"optionId":2.5,"text":"x"}]}]})",
     "12[S]{1=one,2.5=x}", nullptr},
    {"empty questionId falls back to question_id",
     R"({"questions":[{"questionId":"","question_id":"q-7","options":[{"id":"A"}]}]})", "q-7[]{A=}", nullptr},
    {"option id keys in order",
     R"({"questions":[{"questionId":"q","options":[{"optionId":"","id":"B","text":"b"},{"option_id":"C","id":"Z"},{"optionId":"D","option_id":"Y"}]}]})",
     "q[]{B=b,C=,D=}", nullptr},
    {"an id of spaces is an id", R"({"questions":[{"questionId":" ","options":[{"optionId":" "}]}]})", " []{ =}", nullptr},
    {"texts are kept untrimmed", R"({"questions":[{"questionId":"q","stem":" <b>x</b> ","options":[{"optionId":"a","text":" t "}]}]})",
     "q[ <b>x</b> ]{a= t }", nullptr},
    {"same option id in two questions",
     R"({"questions":[{"questionId":"1","options":[{"optionId":"A"}]},{"questionId":"2","options":[{"optionId":"A"}]}]})",
     "1[]{A=} 2[]{A=}", nullptr},
    {"type multiple_choice wins over multiple false",
     R"({"questions":[{"questionId":"q","type":"multiple_choice","multiple":false,"options":[{"optionId":"a"}]}]})", "q*[]{a=}",
     nullptr},
    {"multiple as the text 1", R"({"questions":[{"questionId":"q","type":"single_choice","multiple":"1","options":[{"optionId":"a"}]}]})",
     "q*[]{a=}", nullptr},
    {"multiple as 启用", R"({"questions":[{"questionId":"q","multiple":"启用","options":[{"optionId":"a"}]}]})", "q*[]{a=}", nullptr},
    {"multiple as true", R"({"questions":[{"questionId":"q","multiple":true,"options":[{"optionId":"a"}]}]})", "q*[]{a=}", nullptr},
    {"multiple as the text yes", R"({"questions":[{"questionId":"q","multiple":"yes","options":[{"optionId":"a"}]}]})", "q[]{a=}",
     nullptr},
    {"type in another case", R"({"questions":[{"questionId":"q","type":"Multiple_Choice","options":[{"optionId":"a"}]}]})", "q[]{a=}",
     nullptr},
    {"neither type nor multiple", R"({"questions":[{"questionId":"q","options":[{"optionId":"a"}]}]})", "q[]{a=}", nullptr},

    {"no question id", R"({"questions":[{"stem":"S","options":[{"optionId":"a"}]}]})", nullptr, badID},
    {"question row not an object", R"({"questions":["q1"]})", nullptr, badID},
    {"question id repeats", R"({"questions":[{"questionId":"1","options":[{"optionId":"a"}]},{"questionId":1,"options":[{"optionId":"a"}]}]})",
     nullptr, badID},
    {"repeated id is reported before missing options",
     R"({"questions":[{"questionId":"1","options":[{"optionId":"a"}]},{"questionId":"1"}]})", nullptr, badID},
    {"no options member", R"({"questions":[{"questionId":"q"}]})", nullptr, badOptions},
    {"options not an array", R"({"questions":[{"questionId":"q","options":{"optionId":"a"}}]})", nullptr, badOptions},
    {"empty options", R"({"questions":[{"questionId":"q","options":[]}]})", nullptr, badOptions},
    {"option with only text", R"({"questions":[{"questionId":"q","options":[{"optionId":"a"},{"text":"b"}]}]})", nullptr, badOptions},
    {"option row not an object", R"({"questions":[{"questionId":"q","options":["a"]}]})", nullptr, badOptions},
    {"option id repeats within a question",
     R"({"questions":[{"questionId":"q","options":[{"optionId":"a"},{"id":"a"}]}]})", nullptr, badOptions},
    {"invalid second question fails the paper",
     R"({"questions":[{"questionId":"1","options":[{"optionId":"a"}]},{"questionId":"2","options":[{"optionId":"x"},{"optionId":"x"}]}]})",
     nullptr, badOptions},
    {"no questions member", R"({"attemptId":"x"})", nullptr, empty},
    {"questions not an array", R"({"questions":{"questionId":"1"}})", nullptr, empty},
    {"questions empty", R"({"questions":[]})", nullptr, empty},
};

// Lets gtest print a case by its name instead of dumping the struct's pointers.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class QuizQuestionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(QuizQuestionParse, Paper)
{
    const ParseCase& c = GetParam();
    const JSONObject paper = jsonObject(c.paper);
    // On the success path, return before the failure branch so a parsed paper is never also
    // checked for an error.
    if (c.parsed) {
        EXPECT_EQ(describe(QuizQuestion::parseQuestions(paper)), c.parsed);
        return;
    }
    // Only LauncherError is caught here; any other exception escapes the body and gtest reports
    // the test as failed.
    try {
        QuizQuestion::parseQuestions(paper);
        FAIL() << "parsed";
    } catch (const LauncherKit::LauncherError& error) {
        EXPECT_EQ(error, LauncherKit::LauncherError(c.error));
    }
}

INSTANTIATE_TEST_SUITE_P(Quiz, QuizQuestionParse, ::testing::ValuesIn(parseCases), TestSupport::ByCaseName());

TEST(QuizQuestion, HeadingAndOptionLabel)
{
    const auto questions = QuizQuestion::parseQuestions(jsonObject(
        R"({"questions":[{"questionId":"a","options":[{"optionId":"A"}]},{"questionId":"b","stem":"S","options":[{"optionId":"A"}]},)"
        R"({"questionId":"c","stem":"三相电","type":"multiple_choice","options":[{"optionId":"B","text":"电压"}]}]})"));
    // The heading index is zero-based, so heading(0) numbers the question 1. An absent stem or
    // option text leaves only the "1. " or "A. " prefix.
    EXPECT_EQ(questions[0].heading(0), "1. ");
    EXPECT_EQ(questions[0].options[0].label(), "A. ");
    EXPECT_EQ(questions[1].heading(1), "2. S");
    // A multiple-choice question gets a marker appended after its stem.
    EXPECT_EQ(questions[2].heading(2), "3. 三相电（多选）");
    EXPECT_EQ(questions[2].options[0].label(), "B. 电压");
}

// One question, a sequence of presses, and the set after each press ("-" when no entry).
struct SelectionCase {
    const char* name;
    bool multiple;
    std::vector<std::string> presses;
    std::vector<std::string> after;
};

// Renders one question's entry as "-" when it is absent, otherwise as its option ids between
// braces in the set's own order. An emptied entry shows as "{}", which is distinct from "-".
std::string chosenText(const QuizAnswers& answers, const std::string& id)
{
    const auto entry = answers.find(id);
    if (entry == answers.end())
        return "-";
    std::string out = "{";
    for (const std::string& option : entry->second)
        out += option;
    return out + "}";
}

TEST(QuizQuestion, SelectionSequences)
{
    // Pressing in multiple mode toggles an option, and removing the last option leaves an empty
    // entry in place. Pressing in single mode replaces the choice, and pressing the chosen option
    // again keeps it.
    const SelectionCase cases[] = {
        {"multiple toggles and keeps the emptied entry", true, {"A", "C", "A", "C"}, {"{A}", "{AC}", "{C}", "{}"}},
        {"multiple refills an emptied entry", true, {"B", "B", "B"}, {"{B}", "{}", "{B}"}},
        {"single replaces and cannot be cleared", false, {"A", "B", "B", "A"}, {"{A}", "{B}", "{B}", "{A}"}},
    };
    for (const SelectionCase& c : cases) {
        QuizQuestion question;
        question.id = "q";
        question.multiple = c.multiple;
        question.options = {{"A", ""}, {"B", ""}, {"C", ""}};
        // The unrelated "other" entry is checked at the end to show choose touches only its own
        // question's id.
        QuizAnswers answers{{"other", {"X"}}};
        EXPECT_EQ(chosenText(answers, "q"), "-");
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            question.choose(answers, c.presses[i]);
            EXPECT_EQ(chosenText(answers, "q"), c.after[i]) << c.name << " press " << i;
            // The substring test works because every option id here is a single letter, so it
            // matches isChosen exactly.
            EXPECT_EQ(question.isChosen(answers, c.presses[i]), c.after[i].find(c.presses[i]) != std::string::npos);
        }
        EXPECT_EQ(chosenText(answers, "other"), "{X}") << c.name;
    }
}

TEST(QuizQuestion, AllAnsweredNeedsANonEmptySetForEveryQuestion)
{
    QuizQuestion one;
    one.id = "1";
    QuizQuestion two;
    two.id = "2";
    const std::vector<QuizQuestion> questions{one, two};
    // A question with no entry at all counts as unanswered.
    EXPECT_FALSE(QuizQuestion::allAnswered(questions, {{"1", {"a"}}}));
    // An entry that is present but empty also counts as unanswered.
    EXPECT_FALSE(QuizQuestion::allAnswered(questions, {{"1", {"a"}}, {"2", {}}}));
    // Entries for ids outside the list, such as "3" with an empty set, do not affect the result.
    EXPECT_TRUE(QuizQuestion::allAnswered(questions, {{"1", {"a"}}, {"2", {"b"}}, {"3", {}}}));
}

TEST(QuizQuestion, SymbolNames)
{
    // The first argument selects the filled symbol and the second selects the square over the
    // circle.
    EXPECT_STREQ(QuizQuestion::symbolName(true, true), "checkmark.square.fill");
    EXPECT_STREQ(QuizQuestion::symbolName(true, false), "largecircle.fill.circle");
    EXPECT_STREQ(QuizQuestion::symbolName(false, true), "square");
    EXPECT_STREQ(QuizQuestion::symbolName(false, false), "circle");
}

TEST(QuizQuestionListModel, ChooseWritesTheAnswersAndIgnoresUnknownIds)
{
    QuestionListModel model;
    // Numeric ids in the paper become the text ids "7", "1" and "2" that the model's choose calls
    // use.
    model.setQuestions(QuizQuestion::parseQuestions(jsonObject(
        R"({"questions":[{"questionId":7,"type":"multiple_choice","options":[{"optionId":1,"text":"a"},{"optionId":2}]}]})")));
    QSignalSpy changed(&model, &QuestionListModel::answersChanged);
    model.choose(QStringLiteral("7"), QStringLiteral("2"));
    model.choose(QStringLiteral("7"), QStringLiteral("1"));
    // An unknown question id and, on the next call, an unknown option id are both ignored without
    // a signal, which is why only the first two presses count.
    model.choose(QStringLiteral("8"), QStringLiteral("1"));
    model.choose(QStringLiteral("7"), QStringLiteral("3"));
    EXPECT_EQ(changed.count(), 2);
    // Both options are held because the question is multiple choice.
    EXPECT_EQ(model.answers(), (QuizAnswers{{"7", {"1", "2"}}}));
    // The answers property exposes the same data as a map from question id to a string list.
    EXPECT_EQ(model.property("answers").toMap().value(QStringLiteral("7")).toStringList(), (QStringList{"1", "2"}));

    // The questions property is a list of maps whose heading and per-option label match heading()
    // and label(); here the empty stem leaves only the number and the multiple-choice marker.
    const QVariantMap first = model.property("questions").toList().value(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("heading")).toString(), QStringLiteral("1. （多选）"));
    EXPECT_EQ(first.value(QStringLiteral("options")).toList().value(0).toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("1. a"));
}

} // namespace
