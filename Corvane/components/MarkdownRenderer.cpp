/*
 * Renders Markdown one line at a time with the md4c parser. render splits the source into lines,
 * and renderLine parses each one, heading marks removed, through parse, whose callbacks fill a
 * Builder with plain text, escaped HTML and link destinations. The Builder's imageDepth is the
 * only state the span callbacks share between enter and leave. Only a fixed set of inline tags is
 * written, with links as numbered "link:N" addresses, and when md4c fails the line falls back to
 * its escaped text. opensLink decides which recorded destinations may be opened.
 */
#include "MarkdownRenderer.h"

#include <QUrl>
#include <md4c.h>

#include <optional>

namespace {

// Escapes the characters that are special in HTML text and attributes, and turns a line feed into
// <br/>, so text added through Builder::append keeps its line breaks in the rich text.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += u"&amp;"; break;
        case '<': out += u"&lt;"; break;
        case '>': out += u"&gt;"; break;
        case '"': out += u"&quot;"; break;
        case '\'': out += u"&#39;"; break;
        case '\n': out += u"<br/>"; break;
        default: out += c;
        }
    }
    return out;
}

// The named entities a release note plausibly uses; any other stays as written.
std::optional<char32_t> namedEntity(const QString& name)
{
    static const struct { const char16_t* name; char32_t code; } table[] = {
        {u"amp", U'&'}, {u"lt", U'<'}, {u"gt", U'>'}, {u"quot", U'"'}, {u"apos", U'\''},
        {u"nbsp", 0xA0}, {u"copy", 0xA9}, {u"reg", 0xAE}, {u"trade", 0x2122}, {u"hellip", 0x2026},
        {u"mdash", 0x2014}, {u"ndash", 0x2013}, {u"laquo", 0xAB}, {u"raquo", 0xBB},
        {u"middot", 0xB7}, {u"times", 0xD7}, {u"divide", 0xF7}, {u"deg", 0xB0}, {u"plusmn", 0xB1},
        {u"euro", 0x20AC}, {u"yen", 0xA5}, {u"pound", 0xA3}, {u"cent", 0xA2}, {u"sect", 0xA7},
        {u"para", 0xB6}, {u"bull", 0x2022}, {u"lsquo", 0x2018}, {u"rsquo", 0x2019},
        {u"ldquo", 0x201C}, {u"rdquo", 0x201D}, {u"larr", 0x2190}, {u"rarr", 0x2192},
        {u"uarr", 0x2191}, {u"darr", 0x2193}, {u"harr", 0x2194}, {u"check", 0x2713},
    };
    for (const auto& entry : table)
        if (name == QStringView(entry.name))
            return entry.code;
    return std::nullopt;
}

QString decodeEntity(const QString& raw)
{
    // raw is "&name;", "&#123;" or "&#x1F;" (md4c reports only well-formed ones).
    if (raw.size() < 3 || !raw.startsWith(u'&') || !raw.endsWith(u';'))
        return raw;
    // Example: "&#x41;" gives body "#x41", hex digits "41" and code 65; "&mdash;" gives body
    // "mdash", which is looked up in the table.
    const QString body = raw.mid(1, raw.size() - 2);
    char32_t code = 0;
    if (body.startsWith(u'#')) {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const QString digits = body.mid(hex ? 2 : 1);
        bool ok = false;
        const qulonglong value = digits.toULongLong(&ok, hex ? 16 : 10);
        // Zero, anything past the last code point and the surrogate range all become U+FFFD, so
        // fromUcs4 gets a valid code point.
        code = (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) ? 0xFFFD
                                                                                            : char32_t(value);
    } else if (const auto named = namedEntity(body)) {
        code = *named;
    } else {
        return raw;
    }
    return QString::fromUcs4(&code, 1);
}

QString attributeText(const MD_ATTRIBUTE& attribute)
{
    QString out;
    // md4c splits an attribute into typed pieces whose offsets end with one equal to the
    // attribute's size; the loop stops there, and each piece runs from its own offset to the next
    // one.
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const MD_OFFSET end = attribute.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(attribute.text + begin, qsizetype(end - begin));
        switch (attribute.substr_types[i]) {
        case MD_TEXT_NULLCHAR: out += QChar(0xFFFD); break;
        case MD_TEXT_ENTITY: out += decodeEntity(piece); break;
        default: out += piece;
        }
    }
    return out;
}

// html and text grow together through append; links is indexed by the N of each "link:N" anchor.
struct Builder {
    QString html;
    QString text;
    QStringList links;
    int imageDepth = 0; // inside an image only its alternative text is kept, unstyled

    void append(const QString& piece)
    {
        text += piece;
        html += escaped(piece);
    }
};

int enterBlock(MD_BLOCKTYPE, void*, void*) { return 0; }
int leaveBlock(MD_BLOCKTYPE, void*, void*) { return 0; }

int enterSpan(MD_SPANTYPE type, void* detail, void* userdata)
{
    auto* b = static_cast<Builder*>(userdata);
    // Inside an image only nested images are counted, so leaveSpan brings the depth back to zero
    // when the outermost image closes; other spans inside write no tags, and a link there records
    // no destination.
    if (b->imageDepth > 0) {
        if (type == MD_SPAN_IMG)
            ++b->imageDepth;
        return 0;
    }
    switch (type) {
    case MD_SPAN_EM: b->html += u"<i>"; break;
    case MD_SPAN_STRONG: b->html += u"<b>"; break;
    case MD_SPAN_CODE: b->html += u"<code>"; break;
    case MD_SPAN_DEL: b->html += u"<s>"; break;
    case MD_SPAN_A: {
        const auto* a = static_cast<const MD_SPAN_A_DETAIL*>(detail);
        b->links.append(attributeText(a->href));
        // The destination is stored as written, and the anchor carries only its index: the first
        // link of a row is "link:0", the next "link:1".
        b->html += QStringLiteral("<a href=\"link:%1\">").arg(b->links.size() - 1);
        break;
    }
    case MD_SPAN_IMG: ++b->imageDepth; break;
    default: break;
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* userdata)
{
    auto* b = static_cast<Builder*>(userdata);
    if (b->imageDepth > 0) {
        if (type == MD_SPAN_IMG)
            --b->imageDepth;
        return 0;
    }
    switch (type) {
    case MD_SPAN_EM: b->html += u"</i>"; break;
    case MD_SPAN_STRONG: b->html += u"</b>"; break;
    case MD_SPAN_CODE: b->html += u"</code>"; break;
    case MD_SPAN_DEL: b->html += u"</s>"; break;
    case MD_SPAN_A: b->html += u"</a>"; break;
    default: break;
    }
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata)
{
    auto* b = static_cast<Builder*>(userdata);
    const QString piece = QString::fromUtf8(text, qsizetype(size));
    switch (type) {
    case MD_TEXT_NULLCHAR: b->append(QString(QChar(0xFFFD))); break;
    case MD_TEXT_ENTITY: b->append(decodeEntity(piece)); break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR: b->append(QStringLiteral("\n")); break;
    default: b->append(piece); break; // normal text, code, and raw HTML shown as text
    }
    return 0;
}

std::optional<Builder> parse(const QString& content)
{
    const QByteArray utf8 = content.toUtf8();
    MD_PARSER parser{};
    parser.abi_version = 0;
    // The full syntax with strike-through; raw HTML is not markup here, it is shown as text.
    parser.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    Builder builder;
    // A non-zero result means md4c stopped; renderLine then shows the line as escaped text.
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder) != 0)
        return std::nullopt;
    // A code block ends with its own line feed; one line never has a break of its own.
    while (builder.text.endsWith(u'\n')) {
        builder.text.chop(1);
        // Each trailing line feed was written to html as <br/> by escaped, so the matching break
        // is removed when it is the last thing written.
        if (builder.html.endsWith(u"<br/>"))
            builder.html.chop(5);
    }
    return builder;
}

} // namespace

namespace MarkdownRenderer {

QString headingContent(const QString& line)
{
    qsizetype i = 0;
    // Example: "## Notes" becomes "Notes"; a '#' after the first other character is kept.
    while (i < line.size() && (line[i] == u'#' || line[i] == u' '))
        ++i;
    return line.mid(i);
}

MarkdownRow renderLine(const QString& line, int position)
{
    MarkdownRow row;
    row.line = position;
    // Any line starting with '#' counts as a heading, with or without a following space, so "#tag"
    // is a heading that reads "tag".
    row.heading = line.startsWith(u'#');
    const QString content = row.heading ? headingContent(line) : line;
    if (auto parsed = parse(content)) {
        row.html = parsed->html;
        row.text = parsed->text;
        row.links = parsed->links;
    } else {
        row.text = content;
        row.html = escaped(content);
    }
    return row;
}

QVector<MarkdownRow> render(const QString& source)
{
    QString text = source;
    text.remove(QChar(u'\r'));
    const QStringList lines = text.split(QChar(u'\n'));
    QVector<MarkdownRow> rows;
    for (int i = 0; i < lines.size(); ++i) {
        // Empty lines give no row but still count, so each row's line is its index in the split
        // source.
        if (lines[i].isEmpty())
            continue;
        rows.append(renderLine(lines[i], i));
    }
    return rows;
}

bool opensLink(const QString& raw)
{
    // The scheme as written: letters, then letters, digits, "+", "-" or "." up to a colon.
    qsizetype colon = -1;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        // A colon at the very start has no scheme before it, so it falls through to the character
        // check below, which rejects it.
        if (c == u':' && i > 0) {
            colon = i;
            break;
        }
        // The first character must be a letter, and later ones may also be digits, '+', '-' or
        // '.'; any other character before a colon, such as '/' or a space, means there is no
        // scheme.
        if (!(letter || (i > 0 && other)))
            return false; // no scheme: a relative link
    }
    // No colon at all, or a scheme other than exactly "https" ("HTTPS" and "http" included), is
    // refused.
    if (colon < 0 || QStringView(raw).left(colon) != u"https")
        return false;
    const QUrl url(raw, QUrl::StrictMode);
    // Example: "https:notes" has the right scheme but no host, so it is refused.
    return url.isValid() && !url.host().isEmpty();
}

} // namespace MarkdownRenderer
