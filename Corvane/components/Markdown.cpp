/*
 * Turns Markdown text into the rows MarkdownView draws and acts on those rows' links. rows hands
 * the text to MarkdownRenderer::render and copies each row into a map for QML, passing its html
 * through styled so anchors take the accent colour and the paragraph keeps its spaces. linkRanges
 * later reads the laid-out document back to find where each link landed. activate maps a clicked
 * "link:<index>" address back to the destination stored in the row's links list before opening it.
 * No state is kept between calls.
 */
#include "Markdown.h"
#include "MarkdownRenderer.h"
#include "Palette.h"

#include "UrlOpener.h"

#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// Links in the accent colour; 5 points between the wrapped lines of a row; spaces kept.
QString styled(QString html)
{
    // The renderer writes every anchor as <a href="link:N">, and the input's own text reaches the
    // html escaped, so this replacement styles only those anchors.
    html.replace(QStringLiteral("<a href="),
        QStringLiteral("<a style=\"color:%1; text-decoration:none\" href=").arg(Palette::accent().name()));
    return QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:5px; "
                          "-qt-line-height-type:line-distance\">")
        + html + QStringLiteral("</p>");
}
} // namespace

QVariantList Markdown::rows(const QString& text)
{
    QVariantList out;
    for (const MarkdownRow& row : MarkdownRenderer::render(text)) {
        out.append(QVariantMap{
            {QStringLiteral("line"), row.line},
            {QStringLiteral("heading"), row.heading},
            {QStringLiteral("html"), styled(row.html)},
            {QStringLiteral("text"), row.text},
            {QStringLiteral("links"), row.links},
        });
    }
    return out;
}

bool Markdown::activate(const QStringList& links, const QString& href)
{
    if (!href.startsWith(u"link:"))
        return false;
    bool ok = false;
    // "link:2" gives index 2, which must lie inside links; a non-number, a negative or an
    // out-of-range index is refused.
    const int index = href.mid(5).toInt(&ok);
    if (!ok || index < 0 || index >= links.size())
        return false;
    const QString& raw = links[index];
    if (!MarkdownRenderer::opensLink(raw))
        return false;
    // The address is opened only after opensLink has accepted it exactly as written, and it is
    // parsed strictly again here.
    UrlOpener::open(QUrl(raw, QUrl::StrictMode));
    return true;
}

QVariantList Markdown::linkRanges(QQuickTextDocument* document)
{
    QVariantList out;
    if (!document || !document->textDocument())
        return out;
    int start = -1;
    int end = -1;
    QString href;
    auto flush = [&] {
        if (start >= 0)
            out.append(QVariantMap{{QStringLiteral("start"), start}, {QStringLiteral("end"), end},
                                   {QStringLiteral("href"), href}});
        start = -1;
    };
    // A link whose text is styled in parts comes as several fragments with one address.
    for (QTextBlock block = document->textDocument()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || format.anchorHref().isEmpty()) {
                flush();
                continue;
            }
            // Example: fragments at 10–14 and 14–20 with the same address merge into one range
            // {10, 20}; a gap or another address starts a new range.
            if (start >= 0 && format.anchorHref() == href && fragment.position() == end) {
                end = fragment.position() + fragment.length();
                continue;
            }
            flush();
            start = fragment.position();
            end = start + fragment.length();
            href = format.anchorHref();
        }
        // Flushed at the end of each block, so a range never runs across blocks.
        flush();
    }
    return out;
}

bool Markdown::pointerHeld()
{
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}
