#pragma once
// Picture files made at test time for the remote-picture tests: honest ones of every kind the
// window shows, and the hostile ones that cost far more to decode than their bytes suggest.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <string>

namespace TestSupport {

// A GIF of one 1 x 1 frame on a logical screen ("canvas") of width x height: 35 bytes that
// declare a one-pixel picture and decode to the whole canvas.
inline QByteArray gifCanvas(quint16 width, quint16 height, quint16 frameLeft = 0, quint16 frameTop = 0)
{
    QByteArray gif = "GIF89a";
    const auto le16 = [&gif](quint16 value) {
        gif += char(value & 0xff);
        gif += char(value >> 8);
    };
    le16(width);
    le16(height);
    gif += QByteArray("\x80\x00\x00", 3);                 // a global table of two colours
    gif += QByteArray("\x00\x80\x80\xff\xff\xff", 6);
    gif += '\x2c';                                         // the frame: 1 x 1 at frameLeft,frameTop
    le16(frameLeft);
    le16(frameTop);
    le16(1);
    le16(1);
    gif += QByteArray("\x00\x02\x02\x44\x01\x00\x3b", 7); // its one pixel, then the end
    return gif;
}

// `image` written in `format` ("PNG", "JPEG", "GIF"), with `progressive` for a JPEG.
inline QByteArray encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// A picture of one colour with a diagonal, so a decoder cannot skip its rows.
inline QImage filledPicture(int width, int height, const QColor& colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    for (int at = 0; at < std::min(width, height); at += 7)
        image.setPixelColor(at, at, Qt::white);
    return image.convertToFormat(format);
}

inline std::string text(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// An SVG drawing `copies` copies of `embedded` (a GIF) inline, as a data address.
inline QByteArray svgEmbedding(const QByteArray& embedded, int copies)
{
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                     "width='64' height='64'>";
    for (int copy = 0; copy < copies; ++copy)
        svg += "<image width='64' height='64' xlink:href='data:image/gif;base64," + embedded.toBase64() + "'/>";
    return svg + "</svg>";
}

// An SVG drawing the local file at `path` (an absolute path).
inline QByteArray svgNamingFile(const QString& path)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='64' height='64'>"
           "<image width='64' height='64' xlink:href='" + path.toUtf8() + "'/></svg>";
}

} // namespace TestSupport
