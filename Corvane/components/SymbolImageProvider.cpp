/*
 * Draws the bundled one-colour SVG symbols in any colour for QML. requestImage splits the id into
 * a symbol name and an optional `color` query, gets the SVG text from recoloured, and renders it
 * centred and aspect-kept into a transparent image of the requested size. recoloured and hasSymbol
 * check the name with validName before building a path in the icon folder.
 */
#include "SymbolImageProvider.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace {

// Accepts only ASCII letters, digits, '.', '_' and '-', 1 to 80 characters, not starting with '.',
// so no slash or other separator reaches the resource path.
bool validName(const QString& name)
{
    if (name.isEmpty() || name.size() > 80)
        return false;
    for (QChar c : name) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'_' || c == u'-';
        if (!ok)
            return false;
    }
    return !name.startsWith(u'.');
}

} // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

bool SymbolImageProvider::hasSymbol(const QString& name)
{
    return validName(name) && QFile::exists(QString::fromLatin1(iconFolder) + name + QStringLiteral(".svg"));
}

QByteArray SymbolImageProvider::recoloured(const QString& name, const QColor& color)
{
    if (!validName(name))
        return {};
    QFile file(QString::fromLatin1(iconFolder) + name + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString svg = QString::fromUtf8(file.readAll());
    const QString hex = color.name(QColor::HexRgb);
    // Rewrites hex or currentColor values of fill and stroke attributes: fill="#000" with red
    // becomes fill="#ff0000"; other values such as "none" are left.
    static const QRegularExpression paint(QStringLiteral(R"re((fill|stroke)\s*=\s*"(#[0-9a-fA-F]{3,8}|currentColor)")re"));
    svg.replace(paint, QStringLiteral("\\1=\"%1\"").arg(hex));
    // The same for style declarations, e.g. "stroke:currentColor".
    static const QRegularExpression stylePaint(QStringLiteral(R"re((fill|stroke)\s*:\s*(#[0-9a-fA-F]{3,8}|currentColor))re"));
    svg.replace(stylePaint, QStringLiteral("\\1:%1").arg(hex));
    return svg.toUtf8();
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype queryAt = id.indexOf(u'?');
    const QString name = queryAt < 0 ? id : id.left(queryAt);
    QColor color(Qt::white);
    // A missing or unparsable colour leaves the default white.
    if (queryAt >= 0) {
        const QUrlQuery query(id.mid(queryAt + 1));
        const QColor given(query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
        if (given.isValid())
            color = given;
    }
    // An unset side takes the other's length (0x24 becomes 24x24); both unset give 16x16.
    QSize target = requestedSize;
    if (target.width() <= 0 && target.height() <= 0)
        target = QSize(16, 16);
    else if (target.width() <= 0)
        target.setWidth(target.height());
    else if (target.height() <= 0)
        target.setHeight(target.width());

    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QByteArray svg = recoloured(name, color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer renderer(svg);
    if (!svg.isEmpty() && renderer.isValid()) {
        QSizeF natural = renderer.defaultSize();
        if (natural.isEmpty())
            natural = QSizeF(16, 16);
        // Centres the fitted size: a 24x12 symbol in 32x32 is drawn at 32x16 with its top at y=8.
        const QSizeF fitted = natural.scaled(QSizeF(target), Qt::KeepAspectRatio);
        const QRectF box((target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2,
            fitted.width(), fitted.height());
        renderer.render(&painter, box);
    } else {
        // A symbol that is not bundled shows as a small ring rather than nothing.
        QPen pen(color);
        // The ring's pen is a twelfth of the width, at least 1, inset by a fifth on each side.
        pen.setWidthF(qMax(1.0, target.width() / 12.0));
        painter.setPen(pen);
        const double inset = target.width() * 0.2;
        painter.drawEllipse(QRectF(inset, inset, target.width() - 2 * inset, target.height() - 2 * inset));
    }
    painter.end();
    if (size)
        *size = target;
    return image;
}
