#pragma once
// Picture files made at test time for the remote-picture tests: honest ones of every kind the
// window shows, and the hostile ones that cost far more to decode than their bytes suggest.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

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

// ---- Chunks and segments other tools add ---------------------------------------------------

inline QByteArray bytesOf(std::initializer_list<char> bytes)
{
    return QByteArray(bytes.begin(), qsizetype(bytes.size()));
}

inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint32(static_cast<unsigned char>(byte));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray bigEndian32(quint32 value)
{
    return bytesOf({char(value >> 24), char(value >> 16), char(value >> 8), char(value)});
}

// A PNG chunk of `type` holding `data`, with its length and CRC.
inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

// A compressed text chunk (zTXt, or iTXt with its compression flag set) whose text inflates to
// `size` bytes.
inline QByteArray compressedTextChunk(bool international, int size)
{
    const QByteArray deflated = qCompress(QByteArray(size, 'a'), 9).mid(4); // the zlib stream alone
    if (international)
        return pngChunk("iTXt", QByteArray("Comment\0\1\0\0\0", 12) + deflated);
    return pngChunk("zTXt", QByteArray("Comment\0\0", 9) + deflated);
}

// `png` with `chunks` placed after its header chunk.
inline QByteArray pngWithChunks(const QByteArray& png, const QByteArray& chunks)
{
    return png.left(33) + chunks + png.mid(33);
}

// `jpeg` with an EXIF segment naming `orientation` placed after its start, as cameras write it.
inline QByteArray jpegWithOrientation(const QByteArray& jpeg, int orientation)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0\x12\x01\x03\0\x01\0\0\0", 10) + char(orientation) + QByteArray(3, '\0');
    tiff += QByteArray(4, '\0'); // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    return jpeg.left(2) + bytesOf({char(0xff), char(0xe1), char(length >> 8), char(length)}) + payload + jpeg.mid(2);
}

// ---- A small JPEG writer, for what Qt's writer does not make ------------------------------
// Every block holds only its mean (a flat picture per component), so the Huffman tables are
// tiny: differences of the mean by their category (4-bit codes), and the end of block ("0").

struct JpegComponentPlan {
    int horizontal = 1;
    int vertical = 1;
    int level = 128; // the component's one sample value
};

struct JpegPlan {
    int width = 0;
    int height = 0;
    std::vector<JpegComponentPlan> components;
    bool interleaved = true;  // one scan for all components, or one scan each
    bool adobe = false;       // an Adobe segment saying the samples are not transformed (CMYK)
    bool withoutData = false; // scans with no entropy-coded data, as a hostile file has
};

class JpegBits {
public:
    void put(quint32 bits, int count)
    {
        for (int at = count - 1; at >= 0; --at) {
            byte_ = (byte_ << 1) | ((bits >> at) & 1);
            if (++filled_ == 8)
                flush();
        }
    }
    QByteArray finish()
    {
        while (filled_ != 0)
            put(1, 1);
        return bytes_;
    }

private:
    void flush()
    {
        bytes_ += char(byte_);
        if (byte_ == 0xff)
            bytes_ += '\0';
        byte_ = 0;
        filled_ = 0;
    }
    QByteArray bytes_;
    quint32 byte_ = 0;
    int filled_ = 0;
};

inline QByteArray jpegSegment(int marker, const QByteArray& payload)
{
    const int length = int(payload.size()) + 2;
    return bytesOf({char(0xff), char(marker), char(length >> 8), char(length)}) + payload;
}

inline QByteArray jpegPicture(const JpegPlan& plan)
{
    const int count = int(plan.components.size());
    int most = 1;
    int mostVertical = 1;
    for (const JpegComponentPlan& c : plan.components) {
        most = std::max(most, c.horizontal);
        mostVertical = std::max(mostVertical, c.vertical);
    }
    QByteArray jpeg("\xff\xd8", 2);
    jpeg += jpegSegment(0xe0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    if (plan.adobe)
        jpeg += jpegSegment(0xee, QByteArray("Adobe\0\x64\0\0\0\0\0", 12));
    jpeg += jpegSegment(0xdb, QByteArray(1, '\0') + QByteArray(64, '\x01')); // every step 1
    QByteArray frame = bytesOf({char(8), char(plan.height >> 8), char(plan.height), char(plan.width >> 8), char(plan.width), char(count)});
    for (int index = 0; index < count; ++index)
        frame += bytesOf({char(index + 1), char(plan.components[index].horizontal << 4 | plan.components[index].vertical), '\0'});
    jpeg += jpegSegment(0xc0, frame);
    // Table 0 for the means: twelve categories, 4-bit codes 0000..1011. Table 0 for the rest:
    // the end of block alone, "0".
    QByteArray dc("\x00", 1);
    QByteArray dcCounts(16, '\0');
    dcCounts[3] = 12;
    dc += dcCounts;
    for (int category = 0; category < 12; ++category)
        dc += char(category);
    QByteArray ac("\x10", 1);
    QByteArray acCounts(16, '\0');
    acCounts[0] = 1;
    ac += acCounts + QByteArray(1, '\0');
    jpeg += jpegSegment(0xc4, dc + ac);

    const auto mean = [](JpegBits& bits, int& predicted, int level) {
        const int value = 8 * (level - 128);
        const int difference = value - predicted;
        predicted = value;
        int category = 0;
        while ((std::abs(difference) >> category) != 0)
            ++category;
        bits.put(quint32(category), 4);
        if (category > 0)
            bits.put(quint32(difference >= 0 ? difference : difference + (1 << category) - 1), category);
        bits.put(0, 1); // end of block
    };
    const auto scanHeader = [&](const std::vector<int>& members) {
        QByteArray scan(1, char(members.size()));
        for (const int index : members)
            scan += bytesOf({char(index + 1), '\0'});
        scan += QByteArray("\x00\x3f\x00", 3);
        return jpegSegment(0xda, scan);
    };
    if (plan.interleaved) {
        std::vector<int> all;
        for (int index = 0; index < count; ++index)
            all.push_back(index);
        jpeg += scanHeader(all);
        if (!plan.withoutData) {
            JpegBits bits;
            std::vector<int> predicted(std::size_t(count), 0);
            const int across = (plan.width + 8 * most - 1) / (8 * most);
            const int down = (plan.height + 8 * mostVertical - 1) / (8 * mostVertical);
            for (int unit = 0; unit < across * down; ++unit)
                for (int index = 0; index < count; ++index)
                    for (int block = 0; block < plan.components[index].horizontal * plan.components[index].vertical; ++block)
                        mean(bits, predicted[std::size_t(index)], plan.components[index].level);
            jpeg += bits.finish();
        }
    } else {
        for (int index = 0; index < count; ++index) {
            const JpegComponentPlan& c = plan.components[index];
            jpeg += scanHeader({index});
            if (plan.withoutData)
                continue;
            JpegBits bits;
            int predicted = 0;
            const int across = ((plan.width * c.horizontal + most - 1) / most + 7) / 8;
            const int down = ((plan.height * c.vertical + mostVertical - 1) / mostVertical + 7) / 8;
            for (int block = 0; block < across * down; ++block)
                mean(bits, predicted, c.level);
            jpeg += bits.finish();
        }
    }
    return jpeg + QByteArray("\xff\xd9", 2);
}

// ---- A small GIF writer (Qt reads GIF but does not write it) ---------------------------------
// Every pixel is its own 9-bit code, with a clear code before the table would grow a bit.

inline QByteArray gifPicture(int width, int height, const QList<QColor>& frames, bool version87a)
{
    QByteArray gif = version87a ? "GIF87a" : "GIF89a";
    const auto le16 = [&gif](int value) {
        gif += char(value & 0xff);
        gif += char((value >> 8) & 0xff);
    };
    le16(width);
    le16(height);
    gif += QByteArray("\xf7\x00\x00", 3); // a global table of 256 colours
    QByteArray table;
    for (int index = 0; index < 256; ++index) {
        const QColor colour = index < frames.size() ? frames[index] : QColor(index, 255 - index, index / 2);
        table += bytesOf({char(colour.red()), char(colour.green()), char(colour.blue())});
    }
    gif += table;
    if (!version87a && frames.size() > 1)
        gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
    for (int frame = 0; frame < frames.size(); ++frame) {
        if (!version87a)
            gif += QByteArray("\x21\xf9\x04\x04\x32\x00\x00\x00", 8); // 0.5 s, kept in place
        gif += '\x2c';
        le16(0);
        le16(0);
        le16(width);
        le16(height);
        gif += '\0';
        gif += '\x08'; // 8-bit codes, written 9 bits wide
        QByteArray data;
        quint32 pending = 0;
        int filled = 0;
        const auto code = [&](quint32 value) {
            pending |= value << filled;
            filled += 9;
            while (filled >= 8) {
                data += char(pending & 0xff);
                pending >>= 8;
                filled -= 8;
            }
        };
        qint64 written = 0;
        for (qint64 pixel = 0; pixel < qint64(width) * height; ++pixel) {
            if (written++ % 250 == 0)
                code(256);
            // Its own colour, with a diagonal of the next, so a decoder cannot skip rows.
            const qint64 x = pixel % width;
            const qint64 y = pixel / width;
            code(quint32(x == y ? (frame + 1) % 256 : frame));
        }
        code(257);
        if (filled > 0)
            data += char(pending & 0xff);
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            gif += char(block.size());
            gif += block;
        }
        gif += '\0';
    }
    return gif + ';';
}

// A QR code as generators export it: black modules on white, a quiet zone, one bit a pixel.
inline QByteArray qrCodePng(int side, int modules = 41)
{
    QImage image(side, side, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(1);
    const int module = side / (modules + 8);
    quint32 seed = 2463534242u;
    for (int row = 0; row < modules; ++row)
        for (int column = 0; column < modules; ++column) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            if (seed & 1)
                for (int y = 0; y < module; ++y)
                    for (int x = 0; x < module; ++x)
                        image.setPixel((column + 4) * module + x, (row + 4) * module + y, 0);
        }
    return encoded(image, "PNG");
}

// ---- What phones, screenshot tools and QR generators write ----------------------------------

// Where the window draws a picture, in points: the largest avatar (cropped to its square), the
// group QR code (fitted) and a map thumbnail (cropped).
struct PictureUse {
    QSize points;
    bool crop;
};
inline const PictureUse avatarUse{QSize(54, 54), true};
inline const PictureUse qrCodeUse{QSize(304, 304), false};
inline const PictureUse thumbnailUse{QSize(88, 64), true};

struct OrdinaryPicture {
    const char* name;
    QByteArray (*bytes)();
    PictureUse use;
};

// Made once a process: some take a second to encode.
#define CORVANE_PICTURE(expression) [] { static const QByteArray made = expression; return made; }

inline const std::vector<OrdinaryPicture>& ordinaryPictures()
{
    static const std::vector<OrdinaryPicture> pictures{
        {"GroupQrCodePng2400", CORVANE_PICTURE(qrCodePng(2400)), qrCodeUse},
        {"AvatarPng2100", CORVANE_PICTURE(encoded(filledPicture(2100, 2100, QColor(40, 90, 230)), "PNG")), avatarUse},
        {"PhonePhotoProgressiveJpeg4032x3024",
         CORVANE_PICTURE(encoded(filledPicture(4032, 3024, QColor(30, 200, 90)), "JPEG", true)), avatarUse},
        {"PhonePhotoJpeg4032x3024TurnedByExif",
         CORVANE_PICTURE(jpegWithOrientation(encoded(filledPicture(4032, 3024, QColor(30, 200, 90)), "JPEG"), 6)), thumbnailUse},
        {"ScreenshotPng3840x2160", CORVANE_PICTURE(encoded(filledPicture(3840, 2160, QColor(250, 200, 20)), "PNG")), thumbnailUse},
        {"ScreenshotPngWithAlpha3840x2160",
         CORVANE_PICTURE(encoded(filledPicture(3840, 2160, QColor(250, 200, 20, 200), QImage::Format_ARGB32), "PNG")), thumbnailUse},
        {"Png3000x1500", CORVANE_PICTURE(encoded(filledPicture(3000, 1500, QColor(214, 40, 160)), "PNG")), thumbnailUse},
        {"Png16Bit2560x1440",
         CORVANE_PICTURE(encoded(filledPicture(2560, 1440, QColor(214, 40, 160), QImage::Format_RGBA64), "PNG")), avatarUse},
        {"CmykJpeg", CORVANE_PICTURE(jpegPicture({1200, 900, {{1, 1, 30}, {1, 1, 200}, {1, 1, 60}, {1, 1, 240}}, true, true})), avatarUse},
        {"Gif87a", CORVANE_PICTURE(gifPicture(640, 480, {QColor(40, 90, 230)}, true)), avatarUse},
        {"AnimatedGif", CORVANE_PICTURE(gifPicture(480, 480, {QColor(250, 200, 20), QColor(40, 90, 230)}, false)), avatarUse},
    };
    return pictures;
}

#undef CORVANE_PICTURE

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
