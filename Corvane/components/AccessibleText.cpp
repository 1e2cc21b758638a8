#include "AccessibleText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace AccessibleText {
namespace {

// Where the items of `boundary` begin, with 0 first and the text's length last.
std::vector<int> itemStarts(const QString& text, QAccessible::TextBoundaryType boundary)
{
    const int length = int(text.size());
    std::vector<int> starts{0};
    const auto fromFinder = [&](QTextBoundaryFinder::BoundaryType type, bool itemsOnly) {
        QTextBoundaryFinder finder(type, text);
        int last = 0;
        // One step per character at most: the walk ends whatever the finder reports.
        for (int step = 0; step < length; ++step) {
            const int at = int(finder.toNextBoundary());
            if (at <= last || at >= length)
                break;
            last = at;
            // Words and sentences: only where one begins or ends, so a run of spaces or marks
            // between them is an item of its own and a text without words is one item.
            if (!itemsOnly
                || (finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem)))
                starts.push_back(at);
        }
    };
    switch (boundary) {
    case QAccessible::CharBoundary:
        fromFinder(QTextBoundaryFinder::Grapheme, false);
        break;
    case QAccessible::WordBoundary:
        fromFinder(QTextBoundaryFinder::Word, true);
        break;
    case QAccessible::SentenceBoundary:
        fromFinder(QTextBoundaryFinder::Sentence, true);
        break;
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        for (int at = 0; at + 1 < length; ++at)
            if (text.at(at) == u'\n')
                starts.push_back(at + 1);
        break;
    case QAccessible::NoBoundary:
        break;
    }
    if (length > 0)
        starts.push_back(length);
    return starts;
}

} // namespace

Span item(const QString& text, int caret, int offset, QAccessible::TextBoundaryType boundary, Side side)
{
    const int length = int(text.size());
    if (offset == caretOffset)
        offset = std::clamp(caret, 0, length);
    else if (offset == endOffset)
        offset = length;
    if (offset < 0 || offset > length)
        return {};
    if (length == 0)
        return {QString(), 0, 0};

    const std::vector<int> starts = itemStarts(text, boundary);
    const int items = int(starts.size()) - 1;
    // The item holding the offset. The end of the text lies past the last character, but within
    // the last word, sentence or line.
    int index = 0;
    if (offset == length)
        index = boundary == QAccessible::CharBoundary ? items : items - 1;
    else
        index = int(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    const int wanted = side == Side::at ? index : side == Side::before ? index - 1 : index + 1;
    if (wanted < 0)
        return {QString(), 0, 0};
    if (wanted >= items)
        return {QString(), length, length};
    const int start = starts[wanted];
    const int end = starts[wanted + 1];
    return {text.mid(start, end - start), start, end};
}

QString range(const QString& text, int start, int end)
{
    const int length = int(text.size());
    if (end == endOffset)
        end = length;
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    return start < end ? text.mid(start, end - start) : QString();
}

} // namespace AccessibleText

QString BoundedTextInterface::answer(int offset, QAccessible::TextBoundaryType boundary, AccessibleText::Side side,
    int* start, int* end) const
{
    const AccessibleText::Span span
        = AccessibleText::item(text(0, characterCount()), cursorPosition(), offset, boundary, side);
    *start = span.start;
    *end = span.end;
    return span.text;
}

QString BoundedTextInterface::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
    int* end) const
{
    return answer(offset, boundary, AccessibleText::Side::before, start, end);
}

QString BoundedTextInterface::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
    int* end) const
{
    return answer(offset, boundary, AccessibleText::Side::after, start, end);
}

QString BoundedTextInterface::textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
    int* end) const
{
    return answer(offset, boundary, AccessibleText::Side::at, start, end);
}
