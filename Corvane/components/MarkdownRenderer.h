#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

// Line-based Markdown: every line is classified (heading or body) and parsed on its own as
// a whole document. The result is rich text built only from escaped text and a handful of
// inline tags of our own (bold, italic, code, strike-through, links), never from the input's
// markup, so nothing in the source can inject HTML, images or styles.
struct MarkdownRow {
    int line = 0;          // position of the line in the source (its identity)
    bool heading = false;
    QString html;          // rich text for the row; links point to "link:<index>"
    QString text;          // the plain text drawn
    QStringList links;     // the links' destinations exactly as written, by index
};

namespace MarkdownRenderer {

// Splits (carriage returns removed, split at line feeds), drops empty lines, renders the rest.
QVector<MarkdownRow> render(const QString& source);

// One line, given its position.
MarkdownRow renderLine(const QString& line, int position);

// The content of a heading line: the leading run of '#' and ' ' removed.
QString headingContent(const QString& line);

// Whether a link's destination, exactly as written, may be opened: its scheme is "https" in
// exactly these letters, and it is a valid address with a host.
bool opensLink(const QString& rawDestination);

} // namespace MarkdownRenderer
