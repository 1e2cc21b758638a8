#pragma once
#include <QQuickImageProvider>
#include <QString>

// Draws the bundled symbol icons ("image://symbol/<name>?color=<#rrggbb>") in any colour.
// Icons are one-colour SVGs named by their symbol name, e.g. "chevron.right.svg".
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The SVG text of a symbol recoloured, or empty when no such symbol is bundled.
    static QByteArray recoloured(const QString& name, const QColor& color);
    static bool hasSymbol(const QString& name);
    static constexpr const char* iconFolder = ":/Corvane/resources/icons/";
};
