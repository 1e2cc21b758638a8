// The password fields of the sign-in and registration sheets as a screen reader reads them: text
// read by character, word, sentence, line, paragraph or whole at every kind of offset answers at
// once (a query that never returns freezes the window), and neither those answers nor the
// announcements of edits ever carry the typed password. Labels and plain fields answer the same
// questions with their text.
#include "AccessibilityEvents.h"
#include "AccessibleTree.h"
#include "PageWindowTest.h"
#include "login/LoginViewModel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace PageTesting;

// Ends the test program with a message when a sweep of queries has not returned in time: a query
// that spins on the main thread would otherwise hang the test until something kills it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds bound)
        : guard([this, bound] {
            std::unique_lock lock(mutex);
            if (!finished.wait_for(lock, bound, [this] { return done; })) {
                std::fprintf(stderr, "FAILED: an accessibility query did not return within %lld s: %s\n",
                    static_cast<long long>(bound.count()), current.c_str());
                std::fflush(stderr);
                std::_Exit(EXIT_FAILURE);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        guard.join();
    }
    void asking(std::string what)
    {
        std::lock_guard lock(mutex);
        current = std::move(what);
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::string current;
    std::thread guard;
};

struct Answer {
    std::string query;
    QString text;
    int start = 0;
    int end = 0;
};

// Every boundary type, at, before and after every kind of offset: the start, the middle, the
// end, past the end, the end and caret offsets of assistive technology, and negative ones.
std::vector<Answer> askEverything(QAccessibleTextInterface* text, const std::string& what)
{
    struct Boundary {
        QAccessible::TextBoundaryType type;
        const char* name;
    };
    const Boundary boundaries[] = {{QAccessible::CharBoundary, "character"}, {QAccessible::WordBoundary, "word"},
        {QAccessible::SentenceBoundary, "sentence"}, {QAccessible::LineBoundary, "line"},
        {QAccessible::ParagraphBoundary, "paragraph"}, {QAccessible::NoBoundary, "whole text"}};
    const int length = text->characterCount();
    const int offsets[] = {0, 1, length / 2, length - 1, length, length + 1, length + 40, -1, -2, -3, -70};
    std::vector<Answer> answers;
    Watchdog watchdog(std::chrono::seconds(60));
    for (const Boundary& boundary : boundaries)
        for (const int offset : offsets)
            for (const char* side : {"at", "before", "after"}) {
                Answer answer;
                answer.query = what + ": " + boundary.name + " " + side + " offset " + std::to_string(offset);
                watchdog.asking(answer.query);
                const std::string_view where(side);
                answer.text = where == "at" ? text->textAtOffset(offset, boundary.type, &answer.start, &answer.end)
                    : where == "before"     ? text->textBeforeOffset(offset, boundary.type, &answer.start, &answer.end)
                                            : text->textAfterOffset(offset, boundary.type, &answer.start, &answer.end);
                answers.push_back(answer);
            }
    return answers;
}

// An answer names the part of the text it returns.
void expectConsistent(const std::vector<Answer>& answers, int length)
{
    for (const Answer& answer : answers) {
        if (answer.start < 0) {
            EXPECT_TRUE(answer.text.isEmpty()) << answer.query;
            continue;
        }
        EXPECT_LE(answer.start, answer.end) << answer.query;
        EXPECT_LE(answer.end, length) << answer.query;
        EXPECT_EQ(answer.text.size(), answer.end - answer.start) << answer.query;
    }
}

// Whether `told` holds any character of `secret` but a space (the fields' fixed texts have some).
bool tellsAnyOf(const QString& told, const QString& secret)
{
    for (const QChar c : secret)
        if (c != u' ' && told.contains(c))
            return true;
    return false;
}

struct PasswordCase {
    const char* name;
    const char* field;
    bool registration;
    bool shown;
};

class PasswordAccessibilityWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        PageWindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLauncher());
        model->setShowLogin(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("passwordField")); }, generousWait));
    }

    LoginViewModel* loginModel()
    {
        QQuickItem* view = item("loginView");
        return view ? view->property("viewModel").value<LoginViewModel*>() : nullptr;
    }

    void openRegistration()
    {
        loginModel()->openRegistration();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("registrationConfirmationField")); }, generousWait));
    }

    QQuickItem* input(const char* field) { return within(QString::fromLatin1(field), QStringLiteral("passwordInput")); }

    // The input's interface as a screen reader reaches it, from the window down.
    QAccessibleTextInterface* textOf(QQuickItem* target)
    {
        QAccessibleInterface* face = TestSupport::reachedInterface(window, target);
        return face ? face->textInterface() : nullptr;
    }

    // Types into the field's input from the keyboard and waits until the input holds it.
    void typeInto(QQuickItem* target, const char* text)
    {
        target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return target->hasActiveFocus(); }, generousWait));
        type(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return target->property("text").toString().endsWith(QLatin1String(text)); },
            generousWait));
    }

    // The case's password input, on its sheet, emptied, hidden or shown as the case says.
    QQuickItem* emptyField(const PasswordCase& field)
    {
        if (field.registration && !shown(item("registrationView")))
            openRegistration();
        QQuickItem* target = input(field.field);
        EXPECT_NE(target, nullptr);
        if (!target)
            return nullptr;
        QMetaObject::invokeMethod(target, "clear");
        if (field.shown != (target->property("echoMode").toInt() == 0)) {
            press(within(QString::fromLatin1(field.field), QStringLiteral("passwordEyeButton")), Qt::Key_Space);
            EXPECT_TRUE(QTest::qWaitFor([&] { return (target->property("echoMode").toInt() == 0) == field.shown; }, generousWait));
        }
        return target;
    }
};

// Every password field, hidden and shown: empty, then holding a password of words, spaces and
// marks. Every query answers, and no answer holds a character of the password.
TEST_F(PasswordAccessibilityWindowTest, EveryTextQueryOfEveryPasswordFieldAnswersWithoutThePassword)
{
    const PasswordCase cases[] = {{"sign-in password, hidden", "passwordField", false, false},
        {"sign-in password, shown", "passwordField", false, true},
        {"registration password, hidden", "registrationPasswordField", true, false},
        {"registration password, shown", "registrationPasswordField", true, true},
        {"registration confirmation, hidden", "registrationConfirmationField", true, false},
        {"registration confirmation, shown", "registrationConfirmationField", true, true}};
    const char* secret = "Vault key.7! Go";
    for (const PasswordCase& field : cases) {
        SCOPED_TRACE(field.name);
        QQuickItem* target = emptyField(field);
        ASSERT_NE(target, nullptr);
        ASSERT_FALSE(HasFailure());

        QAccessibleTextInterface* text = textOf(target);
        ASSERT_NE(text, nullptr) << "the password input has no text interface";
        const std::vector<Answer> empty = askEverything(text, std::string(field.name) + ", empty");
        for (const Answer& answer : empty)
            EXPECT_TRUE(answer.text.isEmpty()) << answer.query;
        expectConsistent(empty, 0);

        ASSERT_NO_FATAL_FAILURE(typeInto(target, secret));
        text = textOf(target);
        ASSERT_NE(text, nullptr);
        const std::vector<Answer> filled = askEverything(text, std::string(field.name) + ", filled");
        for (const Answer& answer : filled)
            EXPECT_FALSE(tellsAnyOf(answer.text, QString::fromLatin1(secret))) << answer.query << ": " << answer.text.toStdString();
        expectConsistent(filled, text->characterCount());
        // Something is read: the whole text stands for as many characters as were typed.
        int start = 0, end = 0;
        EXPECT_EQ(text->textAtOffset(0, QAccessible::NoBoundary, &start, &end).size(), qsizetype(std::strlen(secret)));
    }
}

// The same questions of a plain field and of the shared label views (labels, a selectable figure,
// release notes), whose answers come from the text they show, also where that text has no words
// at all, and read the end offset as the end.
TEST_F(PasswordAccessibilityWindowTest, FieldsAndLabelsAnswerEveryTextQueryWithTheirText)
{
    QQuickItem* account = item("usernameField");
    ASSERT_NE(account, nullptr);
    QMetaObject::invokeMethod(account, "clear");
    ASSERT_NO_FATAL_FAILURE(typeInto(account, "player.one 7"));

    QQuickItem* labels = place(R"(
        Column {
            PlainLabel { objectName: "sentenceLabel"; text: "密码仅用于本次登录，不会保存在本机。" }
            PlainLabel { objectName: "marksLabel"; text: "—" }
            PlainLabel { objectName: "starsLabel"; text: "***" }
            FittedFigure { objectName: "figureLabel"; width: 200; height: 30; selectable: true; text: "1,234,567" }
            MarkdownView { objectName: "notesLabel"; width: 300; text: "修复了登录问题。**更稳定**" }
        })");
    ASSERT_NE(labels, nullptr);
    struct Case {
        const char* name;
        QQuickItem* target;
        QString shows;
    };
    QQuickItem* figureInput = nullptr;
    for (QQuickItem* child : within(labels, QStringLiteral("figureLabel"))->childItems())
        if (child->inherits("QQuickTextInput"))
            figureInput = child;
    ASSERT_NE(figureInput, nullptr);
    const Case cases[] = {{"account field", account, QStringLiteral("player.one 7")},
        {"label with a sentence", within(labels, QStringLiteral("sentenceLabel")),
            QStringLiteral("密码仅用于本次登录，不会保存在本机。")},
        {"label of a dash", within(labels, QStringLiteral("marksLabel")), QStringLiteral("—")},
        {"label of marks", within(labels, QStringLiteral("starsLabel")), QStringLiteral("***")},
        {"selectable figure", figureInput, QStringLiteral("1,234,567")},
        {"release notes", within(within(labels, QStringLiteral("notesLabel")), QStringLiteral("markdownRow")),
            QStringLiteral("修复了登录问题。更稳定")}};
    for (const Case& field : cases) {
        SCOPED_TRACE(field.name);
        ASSERT_NE(field.target, nullptr);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field.target);
        ASSERT_NE(face, nullptr);
        QAccessibleTextInterface* text = face->textInterface();
        ASSERT_NE(text, nullptr) << "no text interface";
        EXPECT_EQ(text->text(0, text->characterCount()), field.shows);
        const std::vector<Answer> answers = askEverything(text, field.name);
        expectConsistent(answers, int(field.shows.size()));
        int start = 0, end = 0;
        EXPECT_EQ(text->textAtOffset(0, QAccessible::NoBoundary, &start, &end), field.shows);
        // The last character, read from the end.
        EXPECT_EQ(text->textBeforeOffset(-1, QAccessible::CharBoundary, &start, &end), field.shows.right(1));
    }
}

// Edits of a password field are announced, and no announcement (nor what the field tells when
// asked about one) carries a character of what was typed, hidden or shown.
TEST_F(PasswordAccessibilityWindowTest, EditsOfEveryPasswordFieldAreAnnouncedWithoutTheTypedText)
{
    TestSupport::AccessibilityEvents events;
    ASSERT_TRUE(events.active()) << "accessibility could not be switched on in the test process";
    const PasswordCase cases[] = {{"sign-in password, hidden", "passwordField", false, false},
        {"sign-in password, shown", "passwordField", false, true},
        {"registration password, hidden", "registrationPasswordField", true, false},
        {"registration confirmation, shown", "registrationConfirmationField", true, true}};
    const char* secret = "Opal rain.4";
    for (const PasswordCase& field : cases) {
        SCOPED_TRACE(field.name);
        QQuickItem* target = emptyField(field);
        ASSERT_NE(target, nullptr);
        ASSERT_FALSE(HasFailure());
        // A screen reader knows the field before the player types.
        ASSERT_NE(TestSupport::reachedInterface(window, target), nullptr);
        events.clear();

        ASSERT_NO_FATAL_FAILURE(typeInto(target, secret));
        QTest::keyClick(window, Qt::Key_Backspace);
        QTest::keyClick(window, Qt::Key_Left);
        QTest::keyClick(window, Qt::Key_Home);
        QTest::keyClick(window, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_Delete);
        ASSERT_TRUE(QTest::qWaitFor([&] { return target->property("text").toString().isEmpty(); }, generousWait));

        const auto announced = events.about(target);
        int edits = 0;
        for (const auto& event : announced) {
            if (event.type == QAccessible::TextInserted || event.type == QAccessible::TextRemoved
                || event.type == QAccessible::TextUpdated)
                ++edits;
            for (const QString& told : event.texts)
                EXPECT_FALSE(tellsAnyOf(told, QString::fromLatin1(secret)))
                    << "event " << int(event.type) << " told: " << told.toStdString();
        }
        EXPECT_GT(edits, 0) << "no edit of the field was announced";
    }
}

} // namespace
