#pragma once
// PNGs with partial transparency written byte by byte, in the forms Qt's writer does not make
// (grey with alpha) or makes otherwise, and the colour a reference decoder draws of them: each is
// one colour at one opacity, so what any correct decoder shows over a background is known exactly.
#include "PictureBytes.h"

#include <QByteArray>
#include <QColor>

#include <cmath>

namespace TestSupport {

enum class TranslucentKind {
    rgba16,           // colour type 6, 16 bits a sample
    greyAlpha16,      // colour type 4, 16 bits a sample
    paletteWithTrns,  // colour type 3, 8 bits, a tRNS chunk giving the colour its opacity (PNG8)
};

// The colour all of them show: 128,128,120 at 70 % (grey ones show 128,128,128).
inline QColor translucentColour(TranslucentKind kind)
{
    return kind == TranslucentKind::greyAlpha16 ? QColor(128, 128, 128, 179) : QColor(128, 128, 120, 179);
}

// A PNG of width x height of that one colour, every row unfiltered.
inline QByteArray translucentPng(TranslucentKind kind, int width, int height)
{
    const QColor colour = translucentColour(kind);
    const auto wide = [](int value) { return bytesOf({char(value), char(value)}); }; // v * 257
    QByteArray pixel;
    int colourType = 0;
    int depth = 16;
    switch (kind) {
    case TranslucentKind::rgba16:
        colourType = 6;
        pixel = wide(colour.red()) + wide(colour.green()) + wide(colour.blue()) + wide(colour.alpha());
        break;
    case TranslucentKind::greyAlpha16:
        colourType = 4;
        pixel = wide(colour.red()) + wide(colour.alpha());
        break;
    case TranslucentKind::paletteWithTrns:
        colourType = 3;
        depth = 8;
        pixel = QByteArray(1, '\0');
        break;
    }
    QByteArray row(1, '\0'); // filter: none
    for (int x = 0; x < width; ++x)
        row += pixel;
    QByteArray raw;
    raw.reserve(row.size() * height);
    for (int y = 0; y < height; ++y)
        raw += row;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", bigEndian32(quint32(width)) + bigEndian32(quint32(height))
                                + bytesOf({char(depth), char(colourType), '\0', '\0', '\0'}));
    if (kind == TranslucentKind::paletteWithTrns) {
        // A second, opaque entry, as QR and icon tools write their palettes.
        png += pngChunk("PLTE", bytesOf({char(colour.red()), char(colour.green()), char(colour.blue()), '\0', '\0', '\0'}));
        png += pngChunk("tRNS", QByteArray(1, char(colour.alpha())));
    }
    png += pngChunk("IDAT", qCompress(raw, 9).mid(4)); // the zlib stream alone
    return png + pngChunk("IEND", QByteArray());
}

// `colour` (straight alpha) drawn over the opaque `background`, as a reference decoder
// composites it.
inline QColor composited(const QColor& colour, const QColor& background)
{
    const double alpha = colour.alpha() / 255.0;
    const auto blend = [alpha](int over, int under) { return int(std::lround(over * alpha + under * (1 - alpha))); };
    return QColor(blend(colour.red(), background.red()), blend(colour.green(), background.green()),
                  blend(colour.blue(), background.blue()));
}

} // namespace TestSupport
