#include "PictureDecoding.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace RemotePictures {

namespace {

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

int byteAt(const QByteArray& bytes, qsizetype at)
{
    return int(static_cast<unsigned char>(bytes[at]));
}

int bigEndian16(const QByteArray& bytes, qsizetype at)
{
    return byteAt(bytes, at) << 8 | byteAt(bytes, at + 1);
}

int littleEndian16(const QByteArray& bytes, qsizetype at)
{
    return byteAt(bytes, at) | byteAt(bytes, at + 1) << 8;
}

Header pngHeader(const QByteArray& bytes)
{
    // The signature, then the IHDR chunk: its length (13), its type, width, height, bit depth.
    if (bytes.size() < 33 || bytes.mid(12, 4) != "IHDR")
        return {};
    const auto word = [&](qsizetype at) {
        return quint32(byteAt(bytes, at)) << 24 | quint32(byteAt(bytes, at + 1)) << 16
            | quint32(byteAt(bytes, at + 2)) << 8 | quint32(byteAt(bytes, at + 3));
    };
    const quint32 width = word(16);
    const quint32 height = word(20);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return {};
    Header header;
    header.format = Format::png;
    header.canvas = QSize(int(width), int(height));
    // Sixteen bits a sample decode to eight bytes a pixel, twice the usual.
    if (byteAt(bytes, 24) == 16)
        header.bytesPerPixel = 8;
    return header;
}

Header gifHeader(const QByteArray& bytes)
{
    if (bytes.size() < 13)
        return {};
    const int screenWidth = littleEndian16(bytes, 6);
    const int screenHeight = littleEndian16(bytes, 8);
    const int flags = byteAt(bytes, 10);
    qsizetype at = 13;
    if (flags & 0x80)
        at += 3 * (qsizetype(1) << ((flags & 0x07) + 1));
    // The decoder draws the first frame on the logical screen, or on the frame's own extent where
    // the screen says 0: the larger of the two in each direction bounds what it allocates.
    while (at < bytes.size()) {
        const int block = byteAt(bytes, at);
        if (block == 0x2c) {
            if (at + 10 > bytes.size())
                return {};
            const int right = littleEndian16(bytes, at + 1) + littleEndian16(bytes, at + 5);
            const int bottom = littleEndian16(bytes, at + 3) + littleEndian16(bytes, at + 7);
            Header header;
            header.format = Format::gif;
            header.canvas = QSize(std::max(screenWidth, right), std::max(screenHeight, bottom));
            if (header.canvas.isEmpty())
                return {};
            return header;
        }
        if (block != 0x21 || at + 2 > bytes.size())
            return {}; // the trailer or anything else before a frame: no picture
        // An extension: its label, then sub-blocks up to an empty one.
        at += 2;
        while (at < bytes.size() && byteAt(bytes, at) != 0)
            at += 1 + byteAt(bytes, at);
        ++at;
    }
    return {};
}

Header jpegHeader(const QByteArray& bytes)
{
    // Segments up to the first frame header (SOFn), which gives the size and the coding.
    qsizetype at = 2;
    while (at + 4 <= bytes.size()) {
        if (byteAt(bytes, at) != 0xff)
            return {};
        int marker = byteAt(bytes, at + 1);
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // no length
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda)
            return {}; // a second start, the end or the scan before any frame header
        const int length = bigEndian16(bytes, at);
        if (length < 2)
            return {};
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 7 || at + 7 > bytes.size())
                return {};
            const int height = bigEndian16(bytes, at + 3);
            const int width = bigEndian16(bytes, at + 5);
            if (width == 0 || height == 0)
                return {};
            Header header;
            header.format = Format::jpeg;
            header.canvas = QSize(width, height);
            // Sequential coding decodes row by row and scales while decoding; progressive,
            // lossless and hierarchical coding hold every coefficient of the whole picture.
            header.decodedScaled = marker == 0xc0 || marker == 0xc1 || marker == 0xc9;
            return header;
        }
        at += length;
    }
    return {};
}

const char* formatName(Format format)
{
    switch (format) {
    case Format::png:
        return "png";
    case Format::jpeg:
        return "jpeg";
    case Format::gif:
        return "gif";
    case Format::none:
        break;
    }
    return "";
}

// A view of `area` of `image` without copying its pixels, where its depth allows one.
QImage region(const QImage& image, const QRect& area)
{
    if (area == image.rect())
        return image;
    if (image.depth() < 8)
        return image.copy(area);
    const uchar* first = image.constBits() + area.y() * image.bytesPerLine() + area.x() * (image.depth() / 8);
    QImage view(first, area.width(), area.height(), image.bytesPerLine(), image.format());
    view.setColorTable(image.colorTable());
    return view;
}

} // namespace

Header readHeader(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return pngHeader(bytes);
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return gifHeader(bytes);
    if (bytes.startsWith("\xff\xd8\xff"))
        return jpegHeader(bytes);
    return {};
}

qint64 wholeDecodeBudget(QSize box)
{
    return std::max(16 * pixels(box.expandedTo(QSize(0, 0))), wholeDecodeFloor);
}

QImage decode(const QByteArray& bytes, QSize box, bool crop)
{
    if (box.isEmpty())
        return {};
    const Header header = readHeader(bytes);
    if (header.format == Format::none)
        return {};
    const qint64 budget = wholeDecodeBudget(box);
    if (pixels(header.canvas) * header.bytesPerPixel / 4 > (header.decodedScaled ? mostScaledPixels : budget))
        return {};

    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // Only the handler of the format the bytes begin with: never another that would take them.
    QImageReader reader(&buffer, formatName(header.format));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    const QSize declared = reader.size();
    // The decoder reads the header itself: where it reads another size than this module did
    // (other than a GIF, whose first frame it reports), the two disagree and the bytes are refused.
    if (header.format != Format::gif && declared != header.canvas)
        return {};
    if (header.decodedScaled) {
        // Scaled while decoding to cover the box's longer side either way up, so a picture turned
        // by its orientation tag still covers it.
        const int side = std::max(box.width(), box.height());
        const qreal scale = std::max(qreal(side) / declared.width(), qreal(side) / declared.height());
        if (scale < 1)
            reader.setScaledSize(QSize(std::max(1, int(std::ceil(declared.width() * scale))),
                                       std::max(1, int(std::ceil(declared.height() * scale)))));
    }
    const QImage decoded = reader.read();
    if (decoded.isNull() || pixels(decoded.size()) > std::max(pixels(header.canvas), budget))
        return {};

    QImage shown = decoded;
    if (crop) {
        // Only what the box shows: the centred part of the box's aspect, at no more than its pixels.
        const qreal scale = std::max(qreal(box.width()) / decoded.width(), qreal(box.height()) / decoded.height());
        const QSize part(std::clamp(int(std::lround(box.width() / scale)), 1, decoded.width()),
                         std::clamp(int(std::lround(box.height() / scale)), 1, decoded.height()));
        shown = region(decoded, QRect(QPoint((decoded.width() - part.width()) / 2, (decoded.height() - part.height()) / 2), part));
    }
    QImage kept;
    if (shown.width() > box.width() || shown.height() > box.height())
        kept = shown.scaled(shown.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)),
                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else
        kept = shown.copy(); // a view must not outlive the decoded picture
    // Drawn as a brush: the formats the painter draws without converting each time.
    const QImage::Format drawn = kept.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (!kept.isNull() && kept.format() != drawn)
        kept = kept.convertToFormat(drawn);
    return kept;
}

} // namespace RemotePictures
