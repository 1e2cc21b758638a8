/*
 * Turns Markdown text into row maps that a QML view can show, and opens a link when one of its
 * anchors is clicked. The activate function expects an href of the form link:N, where N is an
 * index into the row's list of link addresses.
 */
#include "Markdown.h"
#include "MarkdownRenderer.h"
#include "Palette.h"

#include "UrlOpener.h"

namespace {
// Links in the accent colour; 5 points between the wrapped lines of a row; spaces kept.
QString styled(QString html)
{
    // Each anchor written exactly as "<a href=" gets the accent colour and no underline. An anchor
    // written any other way keeps its default look.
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
    // mid(5) drops the "link:" prefix. For example, "link:2" gives 2 and opens links[2] when there
    // are at least three links, while "link:" or "link:x" fails toInt and returns false.
    const int index = href.mid(5).toInt(&ok);
    if (!ok || index < 0 || index >= links.size())
        return false;
    const QString& raw = links[index];
    // Only addresses that the renderer accepts for opening are passed on; false tells the caller
    // nothing was opened.
    if (!MarkdownRenderer::opensLink(raw))
        return false;
    UrlOpener::open(QUrl(raw, QUrl::StrictMode));
    return true;
}
