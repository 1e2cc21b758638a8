#include "PictureDecoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace RemotePictures {

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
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

// The size a JPEG is asked to decode at: covering the box's longer side either way up, so a
// picture turned by its orientation still covers it; its own size where that is smaller.
QSize jpegRequest(const Header& header, QSize box)
{
    const int side = std::max(box.width(), box.height());
    const QSize canvas = header.canvas;
    const qreal scale = std::max(qreal(side) / canvas.width(), qreal(side) / canvas.height());
    if (scale >= 1)
        return canvas;
    return QSize(std::clamp(int(std::ceil(canvas.width() * scale)), 1, canvas.width()),
                 std::clamp(int(std::ceil(canvas.height() * scale)), 1, canvas.height()));
}

// What the JPEG decoder writes for that request: the picture divided by 1, 2, 4 or 8 (the
// largest that still covers it), then scaled to the request.
QSize jpegDecoded(const Header& header, QSize request)
{
    if (request == header.canvas)
        return request;
    const int ratio = std::min(header.canvas.width() / request.width(), header.canvas.height() / request.height());
    const int divisor = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
    return QSize((header.canvas.width() + divisor - 1) / divisor, (header.canvas.height() + divisor - 1) / divisor);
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

// The picture as EXIF `orientation` says it is seen.
QImage turned(const QImage& image, int orientation)
{
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

// The budget, shared by every decode of the process: a decode waits until what it may hold
// fits beside what the others hold.
class Reservation {
public:
    explicit Reservation(qint64 bytes)
        : bytes_(bytes)
    {
        std::unique_lock lock(mutex());
        released().wait(lock, [this] { return held() + bytes_ <= decodingBudget; });
        held() += bytes_;
    }
    ~Reservation()
    {
        {
            std::lock_guard lock(mutex());
            held() -= bytes_;
        }
        released().notify_all();
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex shared;
        return shared;
    }
    static std::condition_variable& released()
    {
        static std::condition_variable shared;
        return shared;
    }
    static qint64& held()
    {
        static qint64 shared = 0;
        return shared;
    }

    qint64 bytes_;
};

QImage decodeWithin(const Header& header, QSize box, bool crop)
{
    QImage decoded;
    {
        QByteArray stream = header.stream;
        QBuffer buffer(&stream);
        buffer.open(QIODevice::ReadOnly);
        // Only the handler of the format the bytes begin with: never another that would take them.
        QImageReader reader(&buffer, formatName(header.format));
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        // The turn is this module's, read from the EXIF segment the decoder is not given.
        reader.setAutoTransform(false);
        if (!reader.canRead())
            return {};
        const QSize declared = reader.size();
        // The decoder reads the header itself: where it reads another size than this module did
        // (other than a GIF, whose first frame it reports), the two disagree and the bytes are
        // refused.
        if (header.format != Format::gif && declared != header.canvas)
            return {};
        QSize most = header.canvas;
        if (header.format == Format::jpeg) {
            const QSize request = jpegRequest(header, box);
            if (request != header.canvas)
                reader.setScaledSize(request);
            most = jpegDecoded(header, request);
        }
        decoded = reader.read();
        if (decoded.isNull() || decoded.width() > most.width() || decoded.height() > most.height())
            return {};
    } // the reader, and the handler's own reference to the picture, go here
    // Scaling draws from premultiplied pixels: converted where they lie, not copied. A 16-bit
    // picture is brought to the 8 bits it is drawn at first: Qt squares its alpha when it
    // premultiplies at 16 bits, and its smooth scaling of straight 16-bit pixels does the same
    // (a Qt fault listed in components/QtQuickInternals.h for re-checking at each Qt update).
    if (decoded.format() == QImage::Format_ARGB32 || decoded.format() == QImage::Format_RGBA64
        || decoded.format() == QImage::Format_RGBA64_Premultiplied)
        decoded.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Smooth scaling keeps a palette picture as a palette well below its size, picking colours
    // (transparency lost) instead of blending them: widened first, as its cost counts.
    const bool palette = decoded.format() == QImage::Format_Mono || decoded.format() == QImage::Format_MonoLSB
        || decoded.format() == QImage::Format_Indexed8;
    if (palette && (decoded.width() > box.width() || decoded.height() > box.height()))
        decoded.convertTo(decoded.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (header.orientation != 1)
        decoded = turned(decoded, header.orientation);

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

} // namespace

qint64 decodingCost(const Header& header, QSize box)
{
    if (header.format == Format::none || box.isEmpty())
        return 0;
    // A PNG or GIF is decoded whole at two bytes a pixel or more, and the kept picture takes
    // eight a pixel of the box: more pixels than the budget has bytes are past it, before the
    // products below could overflow (a PNG may declare 2^31 - 1 pixels each way).
    if ((header.format != Format::jpeg && pixels(header.canvas) > decodingBudget) || pixels(box) > decodingBudget)
        return std::numeric_limits<qint64>::max();
    QSize decoded = header.canvas;
    qint64 cost = mebibyte; // the decoder's own state and tables, the reader's objects
    if (header.format == Format::jpeg) {
        const QSize request = jpegRequest(header, box);
        decoded = jpegDecoded(header, request);
        if (!header.decodedScaled)
            cost += header.coefficientBytes;
        // The request once more (scaled to it from what the decoder wrote) and turned, and the
        // decoder's rows of samples.
        cost += 2 * 4 * pixels(request) + qint64(decoded.width()) * header.components * 64;
    }
    cost += pixels(decoded) * (header.decodedBits + header.workingBits) / 8;
    // The bytes the decoder is given, and what the reader notes while it scans them (a GIF's
    // frame sizes); the kept picture, as scaled and as converted.
    cost += 2 * header.stream.size() + 2 * 4 * pixels(box);
    return cost;
}

QImage decode(const QByteArray& bytes, QSize box, bool crop)
{
    if (box.isEmpty())
        return {};
    const Header header = readHeader(bytes);
    if (header.format == Format::none)
        return {};
    const qint64 cost = decodingCost(header, box);
    if (cost > decodingBudget || !pngDataEndsWithinRows(header))
        return {};
    const Reservation held(cost);
    return decodeWithin(header, box, crop);
}

} // namespace RemotePictures
