#pragma once
#include <QAccessible>
#include <QString>

// Qt's own answer to "which word (or sentence) is at this offset" (a fault listed in
// QtQuickInternals.h) never returns for an offset at the end of the text, nor for a text
// without words such as a masked password: it spins in its boundary search and freezes the
// window. These answers walk the text once and always end.
namespace AccessibleText {

// Offsets with a meaning of their own: the end of the text and the caret.
constexpr int endOffset = -1;
constexpr int caretOffset = -2;

struct Span {
    QString text;
    int start = -1;
    int end = -1;
};

enum class Side { at, before, after };

// The item of `boundary` at, before or after `offset` in `text`; `caret` stands in for the caret
// offset. An offset outside the text gives an empty span at -1; an empty text or a side with no
// item gives an empty span where the item would begin.
Span item(const QString& text, int caret, int offset, QAccessible::TextBoundaryType boundary, Side side);

// The characters of `text` from `start` up to `end`, as a reader asks for a range: the end offset
// stands for the text's end, other offsets are clamped to the text, and a range that starts at
// or past the end holds nothing.
QString range(const QString& text, int start, int end);

} // namespace AccessibleText

// A text interface whose queries by character, word, sentence, line or paragraph are answered
// as above, from its own `text(0, characterCount())` and `cursorPosition()`.
class BoundedTextInterface : public QAccessibleTextInterface {
public:
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override;

private:
    QString answer(int offset, QAccessible::TextBoundaryType boundary, AccessibleText::Side side, int* start,
        int* end) const;
};
