// What assistive technology gets when it reads a text by character, word, sentence, line or
// paragraph: the item at, before or after an offset, with where it starts and ends, and an error
// (-1) for an offset outside the text.
#include "AccessibleText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using AccessibleText::Side;

// One row of the item table: the text, the caret and offset asked from, the boundary and side, and
// the item expected with its start and end. For example, WordAtALetter asks the word at offset 4
// of "ab cd", which lies in "cd", so it expects "cd" from 3 to 5.
struct BoundaryCase {
    const char* name;
    QString text;
    // The caret passed to item. The rows whose offset is the caret sentinel read the item from
    // here: with caret 1 in "abc", the character after it is "c", at 2 to 3.
    int caret;
    // Either a plain offset, or one of the sentinels defined below (end or caret). An offset
    // outside the text, such as 4 or -3 in "abc", expects start and end of -1.
    int offset;
    QAccessible::TextBoundaryType boundary;
    Side side;
    QString expected;
    // Start and end are both -1 for an error. An empty item still gets a position: nothing at the
    // end of "abc" is 3 to 3, and no word after the last in "ab cd" is 5 to 5.
    int start;
    int end;
};

// GoogleTest finds this overload through the namespace and prints only the case name, so a failing
// row is named rather than dumped field by field.
void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class AccessibleTextTable : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(AccessibleTextTable, AnswersTheItemAndWhereItLies)
{
    const BoundaryCase& c = GetParam();
    const AccessibleText::Span span = AccessibleText::item(c.text, c.caret, c.offset, c.boundary, c.side);
    // Both sides are converted to std::string so that a mismatch prints as readable text.
    EXPECT_EQ(span.text.toStdString(), c.expected.toStdString());
    EXPECT_EQ(span.start, c.start);
    EXPECT_EQ(span.end, c.end);
}

// Short aliases so that rows can ask from the text's end or the caret without a literal offset.
constexpr int end = AccessibleText::endOffset;
constexpr int caret = AccessibleText::caretOffset;
// Shared by the word rows: "ab" is 0 to 2, the space is 2 to 3 and is an item of its own, and "cd"
// is 3 to 5.
const QString words = QStringLiteral("ab cd");

// The last argument names each instance after its row, so every name must be a valid test
// identifier.
INSTANTIATE_TEST_SUITE_P(Items, AccessibleTextTable, ::testing::Values(
    BoundaryCase{"WordAtALetter", words, 0, 4, QAccessible::WordBoundary, Side::at, QStringLiteral("cd"), 3, 5},
    BoundaryCase{"WordAtTheEndIsTheLastWord", words, 0, 5, QAccessible::WordBoundary, Side::at, QStringLiteral("cd"), 3, 5},
    BoundaryCase{"WordAtTheEndOffset", words, 0, end, QAccessible::WordBoundary, Side::at, QStringLiteral("cd"), 3, 5},
    BoundaryCase{"WordAtTheCaret", words, 1, caret, QAccessible::WordBoundary, Side::at, QStringLiteral("ab"), 0, 2},
    BoundaryCase{"SpaceBetweenWordsIsAnItem", words, 0, 0, QAccessible::WordBoundary, Side::after, QStringLiteral(" "), 2, 3},
    BoundaryCase{"NoWordBeforeTheFirst", words, 0, 1, QAccessible::WordBoundary, Side::before, QString(), 0, 0},
    BoundaryCase{"NoWordAfterTheLast", words, 0, 4, QAccessible::WordBoundary, Side::after, QString(), 5, 5},
    BoundaryCase{"TextWithoutWordsIsOneItem", QStringLiteral("****"), 0, 2, QAccessible::WordBoundary, Side::at,
        QStringLiteral("****"), 0, 4},
    BoundaryCase{"CharacterAtTheEndIsNone", QStringLiteral("abc"), 0, 3, QAccessible::CharBoundary, Side::at, QString(), 3, 3},
    BoundaryCase{"CharacterBeforeTheEnd", QStringLiteral("abc"), 0, end, QAccessible::CharBoundary, Side::before,
        QStringLiteral("c"), 2, 3},
    BoundaryCase{"CharacterAfterTheCaret", QStringLiteral("abc"), 1, caret, QAccessible::CharBoundary, Side::after,
        QStringLiteral("c"), 2, 3},
    // The caret of a field that was just typed into stands at the text's end.
    BoundaryCase{"CharacterAtTheCaretAtTheEndIsNone", QStringLiteral("abc"), 3, caret, QAccessible::CharBoundary,
        Side::at, QString(), 3, 3},
    BoundaryCase{"CharacterBeforeTheCaretAtTheEnd", QStringLiteral("abc"), 3, caret, QAccessible::CharBoundary,
        Side::before, QStringLiteral("c"), 2, 3},
    BoundaryCase{"WordAtTheCaretAtTheEndIsTheLastWord", words, 5, caret, QAccessible::WordBoundary, Side::at,
        QStringLiteral("cd"), 3, 5},
    BoundaryCase{"CombiningMarkStaysWithItsLetter", QStringLiteral("e\u0301x"), 0, 0, QAccessible::CharBoundary, Side::at,
        QStringLiteral("e\u0301"), 0, 2},
    BoundaryCase{"SentenceAfterAFullStop", QStringLiteral("Hi there. Bye now."), 0, 12, QAccessible::SentenceBoundary,
        Side::at, QStringLiteral("Bye now."), 10, 18},
    BoundaryCase{"LineAtASecondLine", QStringLiteral("one\ntwo"), 0, 5, QAccessible::LineBoundary, Side::at,
        QStringLiteral("two"), 4, 7},
    BoundaryCase{"ParagraphBeforeTheSecond", QStringLiteral("one\ntwo"), 0, 5, QAccessible::ParagraphBoundary, Side::before,
        QStringLiteral("one\n"), 0, 4},
    BoundaryCase{"WholeTextFromAnyOffset", words, 0, 2, QAccessible::NoBoundary, Side::at, words, 0, 5},
    BoundaryCase{"PastTheEndIsAnError", QStringLiteral("abc"), 0, 4, QAccessible::WordBoundary, Side::at, QString(), -1, -1},
    BoundaryCase{"NegativeOffsetIsAnError", QStringLiteral("abc"), 0, -3, QAccessible::CharBoundary, Side::before, QString(),
        -1, -1},
    BoundaryCase{"EmptyTextHasNoItem", QString(), 0, end, QAccessible::WordBoundary, Side::at, QString(), 0, 0}),
    [](const ::testing::TestParamInfo<BoundaryCase>& info) { return std::string(info.param.name); });

// A range of the text (GetText): the end offset is the text's end, offsets are clamped to the
// text, and a range from its end or past it holds nothing.
struct RangeCase {
    // Start and end are offsets into "abc". End may be the end sentinel, and either one may lie
    // outside the text.
    const char* name;
    int start;
    int end;
    QString expected;
};

// Prints only the name, as for BoundaryCase.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class AccessibleTextRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(AccessibleTextRange, AnswersTheCharactersInTheRange)
{
    const RangeCase& c = GetParam();
    // Every range row reads from the same three-letter text, so each expected string can be
    // checked by eye.
    EXPECT_EQ(AccessibleText::range(QStringLiteral("abc"), c.start, c.end).toStdString(), c.expected.toStdString());
}

// Clamping is applied before the emptiness check. For example, 1 to 9 becomes 1 to 3 and gives
// "bc"; -2 to 2 becomes 0 to 2 and gives "ab"; 40 to 50 starts beyond the text and gives nothing.
INSTANTIATE_TEST_SUITE_P(Ranges, AccessibleTextRange, ::testing::Values(
    RangeCase{"Whole", 0, end, QStringLiteral("abc")},
    RangeCase{"FromAnOffsetToTheEnd", 1, end, QStringLiteral("bc")},
    RangeCase{"Inside", 1, 2, QStringLiteral("b")},
    RangeCase{"FromTheEndIsNothing", 3, end, QString()},
    RangeCase{"PastTheEndIsNothing", 4, end, QString()},
    // The bus's bridge asks GetText(length + 1, -1) as (length + 1, length).
    RangeCase{"PastTheEndUpToTheLengthIsNothing", 4, 3, QString()},
    RangeCase{"FarPastTheEndIsNothing", 40, 50, QString()},
    RangeCase{"EndPastTheTextIsClamped", 1, 9, QStringLiteral("bc")},
    RangeCase{"NegativeStartIsClamped", -2, 2, QStringLiteral("ab")},
    RangeCase{"ReversedIsNothing", 2, 1, QString()}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

} // namespace
