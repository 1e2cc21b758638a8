/*
 * Checks how the symbol image provider recolours its bundled SVG icons. The first test asks for
 * the raw recoloured SVG and the rendered image, including names it must refuse and names with no
 * icon. The second test renders every SVG in the icon folder at 32x32 in one colour and fails any
 * icon with a clearly opaque pixel that is not that colour.
 */
#include "SymbolImageProvider.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SymbolIcons, RecolouredAndNamesChecked)
{
    // QColor(40, 214, 200) written as hex is #28d6c8 (0x28, 0xd6, 0xc8), which is the text the
    // next check looks for in the SVG.
    const QByteArray svg = SymbolImageProvider::recoloured(QStringLiteral("chevron.right"), QColor(40, 214, 200));
    EXPECT_TRUE(svg.contains("#28d6c8"));
    EXPECT_FALSE(svg.contains("#2e3436"));
    // A name that climbs out of the icon folder with ".." gives empty data, as an unknown name
    // does.
    EXPECT_TRUE(SymbolImageProvider::recoloured(QStringLiteral("../images/LauncherLogo"), Qt::white).isEmpty());
    EXPECT_TRUE(SymbolImageProvider::recoloured(QStringLiteral("no.such.symbol"), Qt::white).isEmpty());
    QSize size;
    // "%23" is the URL-encoded '#', so the query asks for #ffffff; even with no icon the result
    // must be a non-null image and report the requested size.
    const QImage fallback = SymbolImageProvider().requestImage(QStringLiteral("no.such.symbol?color=%23ffffff"), &size, QSize(24, 24));
    EXPECT_EQ(size, QSize(24, 24));
    EXPECT_FALSE(fallback.isNull());
}

TEST(SymbolIcons, EveryBundledIconTakesTheGivenColour)
{
    // An icon whose paint the recolouring misses keeps its own dark fill on the dark theme.
    const QColor wanted(40, 214, 200);
    const QStringList files = QDir(QString::fromLatin1(SymbolImageProvider::iconFolder)).entryList({QStringLiteral("*.svg")});
    ASSERT_GT(files.size(), 20);
    for (const QString& file : files) {
        // chopped(4) drops ".svg", so the file name becomes the symbol name the provider is asked
        // for.
        const QString name = file.chopped(4);
        const QImage image = SymbolImageProvider()
                                 .requestImage(name + QStringLiteral("?color=%2328d6c8"), nullptr, QSize(32, 32))
                                 .convertToFormat(QImage::Format_ARGB32);
        int painted = 0;
        int offColour = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Pixels under alpha 100 are skipped, so anti-aliased edges blended towards
                // transparency are not counted as off-colour.
                if (pixel.alpha() < 100)
                    continue;
                ++painted;
                if (std::abs(pixel.red() - wanted.red()) > 8 || std::abs(pixel.green() - wanted.green()) > 8
                    || std::abs(pixel.blue() - wanted.blue()) > 8)
                    ++offColour;
            }
        }
        // Requiring some painted pixel keeps an icon that draws nothing from passing the colour
        // check with zero off-colour pixels.
        EXPECT_GT(painted, 0) << name.toStdString();
        EXPECT_EQ(offColour, 0) << name.toStdString();
    }
}

} // namespace
