#include "PictureStreams.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace RemotePictures {

namespace {

int byteAt(const QByteArray& bytes, qsizetype at)
{
    return int(static_cast<unsigned char>(bytes[at]));
}

int bigEndian16(const QByteArray& bytes, qsizetype at)
{
    return byteAt(bytes, at) << 8 | byteAt(bytes, at + 1);
}

quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    return quint32(bigEndian16(bytes, at)) << 16 | quint32(bigEndian16(bytes, at + 2));
}

int littleEndian16(const QByteArray& bytes, qsizetype at)
{
    return byteAt(bytes, at) | byteAt(bytes, at + 1) << 8;
}

// ---- PNG ------------------------------------------------------------------------------------

// Bits a decoded pixel takes, by colour type and sample depth, as Qt's reader writes them: grey
// and palettes as two bytes or less (four or eight with a transparent colour), colour as four,
// 16-bit colour as eight.
void pngPixelBits(Header& header, int colourType, int depth)
{
    switch (colourType) {
    case 0: // grey: widened to four (or eight) bytes to be scaled; with tRNS decoded that wide
    case 3: // palette, which the reader unpacks through a row buffer of its own
        header.decodedBits = 16;
        header.workingBits = depth == 16 ? 64 : 32;
        return;
    default: // colour, grey with alpha, colour with alpha
        header.decodedBits = depth == 16 ? 64 : 32;
        header.workingBits = 0;
        return;
    }
}

// What the rows of a width x height picture of `bitsPerPixel` inflate to, with the seven
// passes of Adam7 when `interlaced`; saturated at 2^50.
qint64 pngRowBytes(quint32 width, quint32 height, int bitsPerPixel, bool interlaced)
{
    struct Pass {
        int left, top, across, down;
    };
    static constexpr Pass whole[] = {{0, 0, 1, 1}};
    static constexpr Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    constexpr double most = double(qint64(1) << 50);
    double total = 0;
    for (const Pass& pass : interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(whole)) {
        const double columns = width > quint32(pass.left) ? std::floor(double(width - pass.left + pass.across - 1) / pass.across) : 0;
        const double rows = height > quint32(pass.top) ? std::floor(double(height - pass.top + pass.down - 1) / pass.down) : 0;
        if (columns > 0 && rows > 0)
            total += rows * (1 + std::ceil(columns * bitsPerPixel / 8));
    }
    return qint64(std::min(total, most));
}

int pngChannels(int colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default: // grey, palette
        return 1;
    }
}

bool validPngDepth(int colourType, int depth)
{
    switch (colourType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

Header pngHeader(const QByteArray& bytes)
{
    Header header;
    QByteArray stream;
    stream.reserve(bytes.size()); // never more than the bytes, grown once
    stream += bytes.left(8);
    qsizetype at = 8;
    bool first = true;
    while (at + 12 <= bytes.size()) {
        const quint32 length = bigEndian32(bytes, at);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (length > 0x7fffffff || qint64(length) + 12 > bytes.size() - at)
            return {};
        for (const char letter : type)
            if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
                return {};
        const qsizetype end = at + 12 + qsizetype(length);
        if (first) {
            if (type != "IHDR" || length != 13)
                return {};
            const quint32 width = bigEndian32(bytes, at + 8);
            const quint32 height = bigEndian32(bytes, at + 12);
            const int depth = byteAt(bytes, at + 16);
            const int colourType = byteAt(bytes, at + 17);
            const int interlace = byteAt(bytes, at + 20);
            if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff
                || !validPngDepth(colourType, depth) || interlace > 1)
                return {};
            header.canvas = QSize(int(width), int(height));
            header.rowBytes = pngRowBytes(width, height, pngChannels(colourType) * depth, interlace == 1);
            pngPixelBits(header, colourType, depth);
            first = false;
        } else if (type == "IHDR") {
            return {};
        }
        // Drawing needs the critical chunks and the transparency; every other ancillary chunk
        // (text, profiles, gamma, time, animation) is left out. A critical chunk the decoder
        // does not know is no picture it draws.
        const bool critical = type[0] >= 'A' && type[0] <= 'Z';
        const bool drawn = type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND" || type == "tRNS";
        if (critical && !drawn)
            return {};
        if (drawn)
            stream.append(bytes.constData() + at, end - at);
        if (type == "IEND") {
            header.format = Format::png;
            header.stream = std::move(stream);
            return header;
        }
        at = end;
    }
    return {};
}

} // namespace

bool pngDataEndsWithinRows(const Header& header)
{
    if (header.format != Format::png)
        return true;
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK)
        return false;
    std::vector<Bytef> rows(64 * 1024);
    qint64 inflated = 0;
    int status = Z_OK;
    // The stream holds the signature, then chunks the header reading found whole.
    for (qsizetype at = 8; status == Z_OK && at + 12 <= header.stream.size();) {
        const qsizetype length = qsizetype(bigEndian32(header.stream, at));
        if (header.stream.mid(at + 4, 4) == "IDAT") {
            inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(header.stream.constData() + at + 8));
            inflater.avail_in = uInt(length);
            while (status == Z_OK && inflater.avail_in > 0 && inflated <= header.rowBytes) {
                inflater.next_out = rows.data();
                inflater.avail_out = uInt(rows.size());
                status = inflate(&inflater, Z_NO_FLUSH);
                inflated += qint64(rows.size() - inflater.avail_out);
                if (status == Z_BUF_ERROR && inflater.avail_in == 0) // this chunk's bytes are used up
                    status = Z_OK;
            }
            if (inflated > header.rowBytes)
                break;
        }
        at += 12 + length;
    }
    inflateEnd(&inflater);
    // A stream cut short is the decoder's to refuse or draw as far as it goes, as before.
    return inflated <= header.rowBytes && (status == Z_OK || status == Z_STREAM_END);
}

namespace {

// ---- GIF ------------------------------------------------------------------------------------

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
            // The frame is drawn on the canvas, and a frame to be restored keeps a copy of what
            // it covers.
            header.decodedBits = 64;
            header.stream = bytes;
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

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegComponent {
    int id = 0;
    int horizontal = 1;
    int vertical = 1;
};

// The EXIF orientation in an APP1 segment's payload ("Exif\0\0" and a TIFF structure); 1 where
// it names none.
int exifOrientation(const QByteArray& payload)
{
    if (!payload.startsWith(QByteArray("Exif\0\0", 6)) || payload.size() < 14)
        return 1;
    const QByteArray tiff = payload.mid(6);
    const bool little = tiff.startsWith("II*\0");
    if (!little && !tiff.startsWith(QByteArray("MM\0*", 4)))
        return 1;
    const auto u16 = [&](qsizetype at) { return little ? littleEndian16(tiff, at) : bigEndian16(tiff, at); };
    const auto u32 = [&](qsizetype at) {
        return little ? quint32(u16(at)) | quint32(u16(at + 2)) << 16 : quint32(u16(at)) << 16 | quint32(u16(at + 2));
    };
    const quint32 directory = u32(4);
    if (directory < 8 || qint64(directory) + 2 > tiff.size())
        return 1;
    const int entries = u16(directory);
    for (int entry = 0; entry < entries; ++entry) {
        const qsizetype at = qsizetype(directory) + 2 + 12 * entry;
        if (at + 12 > tiff.size())
            return 1;
        if (u16(at) == 0x0112) {
            const int value = u16(at + 8);
            return u16(at + 2) == 3 && u32(at + 4) == 1 && value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

// libjpeg's buffer of every coefficient of the picture: per component, its blocks rounded up
// to whole sampling units, 64 coefficients of two bytes each.
qint64 coefficientBytes(QSize canvas, const std::array<JpegComponent, 4>& components, int count)
{
    int most = 1;
    int mostVertical = 1;
    for (int index = 0; index < count; ++index) {
        most = std::max(most, components[index].horizontal);
        mostVertical = std::max(mostVertical, components[index].vertical);
    }
    qint64 total = 0;
    for (int index = 0; index < count; ++index) {
        const JpegComponent& c = components[index];
        const qint64 across = (qint64(canvas.width()) * c.horizontal + 8 * most - 1) / (8 * most);
        const qint64 down = (qint64(canvas.height()) * c.vertical + 8 * mostVertical - 1) / (8 * mostVertical);
        const qint64 roundedAcross = (across + c.horizontal - 1) / c.horizontal * c.horizontal;
        const qint64 roundedDown = (down + c.vertical - 1) / c.vertical * c.vertical;
        total += roundedAcross * roundedDown * 128;
    }
    return total;
}

// A JPEG up to its end marker: its frame header, every table and scan, and the first JFIF and
// Adobe segments (the decoder reads the colour transform there); comments and every other
// application segment stay out. Markers are read between segments and after each scan's
// entropy-coded data, where a 0xFF is followed by 0x00 (a stuffed byte) or a restart marker.
Header jpegHeader(const QByteArray& bytes)
{
    Header header;
    QByteArray stream;
    stream.reserve(bytes.size());
    stream += bytes.left(2);
    std::array<JpegComponent, 4> components{};
    bool frame = false;
    bool progressive = false;
    bool keptJfif = false;
    bool keptAdobe = false;
    bool sawExif = false;
    qsizetype at = 2;
    for (;;) {
        if (at + 2 > bytes.size()) {
            // Cut inside a scan: the decoder ends the picture there as a viewer would; cut
            // before any scan, there is nothing to draw.
            if (header.scans == 0)
                return {};
            break;
        }
        if (byteAt(bytes, at) != 0xff)
            return {};
        const int marker = byteAt(bytes, at + 1);
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xd9) {
            if (header.scans == 0)
                return {};
            stream += bytes.mid(at, 2);
            break;
        }
        if (marker == 0x00 || marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7))
            return {}; // no segment of its own here
        if (at + 4 > bytes.size())
            return {};
        const int length = bigEndian16(bytes, at + 2);
        if (length < 2 || at + 2 + length > bytes.size())
            return {};
        const QByteArray segment = bytes.mid(at, 2 + length);
        const QByteArray payload = segment.mid(4);
        at += 2 + length;
        const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (sof) {
            // Sequential and progressive Huffman or arithmetic coding; lossless, hierarchical
            // and 12-bit pictures are none the decoder draws.
            const bool known = marker == 0xc0 || marker == 0xc1 || marker == 0xc2 || marker == 0xc9 || marker == 0xca;
            if (frame || !known || payload.size() < 6)
                return {};
            const int precision = byteAt(payload, 0);
            const int height = bigEndian16(payload, 1);
            const int width = bigEndian16(payload, 3);
            const int count = byteAt(payload, 5);
            if (precision != 8 || width == 0 || height == 0 || (count != 1 && count != 3 && count != 4)
                || payload.size() != 6 + 3 * count)
                return {};
            for (int index = 0; index < count; ++index) {
                JpegComponent& c = components[std::size_t(index)];
                c.id = byteAt(payload, 6 + 3 * index);
                c.horizontal = byteAt(payload, 7 + 3 * index) >> 4;
                c.vertical = byteAt(payload, 7 + 3 * index) & 0x0f;
                if (c.horizontal < 1 || c.horizontal > 4 || c.vertical < 1 || c.vertical > 4)
                    return {};
                for (int earlier = 0; earlier < index; ++earlier)
                    if (components[std::size_t(earlier)].id == c.id)
                        return {};
            }
            frame = true;
            progressive = marker == 0xc2 || marker == 0xca;
            header.canvas = QSize(width, height);
            header.components = count;
            header.coefficientBytes = coefficientBytes(header.canvas, components, count);
            stream += segment;
            continue;
        }
        switch (marker) {
        case 0xc4: // Huffman tables
        case 0xcc: // arithmetic conditioning
        case 0xdb: // quantisation tables
        case 0xdd: // restart interval
            stream += segment;
            continue;
        case 0xe0:
            if (!keptJfif && !frame && payload.startsWith(QByteArray("JFIF\0", 5))) {
                keptJfif = true;
                stream += segment;
            }
            continue;
        case 0xe1:
            // The first EXIF segment decides the turn, as in common viewers; the decoder never
            // sees it.
            if (!sawExif && payload.startsWith(QByteArray("Exif\0\0", 6))) {
                sawExif = true;
                header.orientation = exifOrientation(payload);
            }
            continue;
        case 0xee:
            if (!keptAdobe && !frame && payload.startsWith("Adobe")) {
                keptAdobe = true;
                stream += segment;
            }
            continue;
        case 0xda:
            break;
        default:
            if ((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe)
                continue; // other application segments and comments: not drawn
            return {}; // DNL, hierarchical and reserved markers: none the decoder reads alike
        }
        // A scan: its components (each one of the frame's), then its entropy-coded data.
        if (!frame || payload.isEmpty())
            return {};
        const int inScan = byteAt(payload, 0);
        if (inScan < 1 || inScan > header.components || payload.size() != 4 + 2 * inScan)
            return {};
        for (int index = 0; index < inScan; ++index) {
            const int id = byteAt(payload, 1 + 2 * index);
            if (std::none_of(components.begin(), components.begin() + header.components,
                             [id](const JpegComponent& c) { return c.id == id; }))
                return {};
        }
        if (header.scans == 0)
            header.decodedScaled = !progressive && inScan == header.components;
        if (++header.scans > mostScans)
            return {};
        stream += segment;
        const qsizetype data = at;
        while (at + 1 < bytes.size()) {
            if (byteAt(bytes, at) == 0xff) {
                const int next = byteAt(bytes, at + 1);
                if (next != 0x00 && !(next >= 0xd0 && next <= 0xd7))
                    break;
                ++at;
            }
            ++at;
        }
        if (at + 1 >= bytes.size())
            at = bytes.size();
        stream.append(bytes.constData() + data, at - data); // no copy of a scan beside the stream
    }
    if (!frame)
        return {};
    header.format = Format::jpeg;
    header.decodedBits = 32;
    header.stream = std::move(stream);
    return header;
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

} // namespace RemotePictures
