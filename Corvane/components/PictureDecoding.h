#pragma once
// Decoding of every remote picture the window shows (avatars, group QR codes, map thumbnails):
// bytes from the platform in, at most the pixels the picture is drawn at out, with one set of
// limits. Pure and blocking, so it runs on a worker thread and under the fuzzer alike.
//
// A remote picture is a raster picture: PNG, JPEG or GIF, told by its own first bytes, never by
// its address or the reply's Content-Type. Scalable and document formats (SVG, PDF, ...) are
// refused outright: they draw what they reference (other pictures, local files) while they are
// parsed, before any limit here can look at them.
#include <QByteArray>
#include <QImage>
#include <QSize>

namespace RemotePictures {

// A reply larger than this is no picture the window shows; the download stops there.
inline constexpr qint64 largestReply = 8 * 1024 * 1024;
// A picture may sit behind a redirect or two (a CDN), never behind a chain.
inline constexpr int mostRedirects = 3;
// A picture decoded whole (PNG, GIF, progressive JPEG) may hold at most sixteen times the pixels
// it is drawn at (four times each side), or this many where that is more: a 2048-pixel square
// is more than any avatar, QR code or thumbnail needs, whatever size the source was made at.
inline constexpr qint64 wholeDecodeFloor = 2048 * 2048;
// A JPEG decoded scaled (by its decoder, at up to an eighth of each side) never holds the whole
// picture; its declared size is still bounded, for the decoder's own buffers and time.
inline constexpr qint64 mostScaledPixels = 24'000'000;

enum class Format { none, png, jpeg, gif };

// What the picture's header says, read by this module alone.
struct Header {
    Format format = Format::none;
    // The pixels the decoder allocates for the first frame: a GIF's logical screen (its frames
    // are drawn onto it), otherwise the picture's own size.
    QSize canvas;
    // The decoder can scale while decoding without holding the whole picture (baseline JPEG).
    bool decodedScaled = false;
    // Bytes a decoded pixel takes (a 16-bit PNG takes eight).
    int bytesPerPixel = 4;
};

Header readHeader(const QByteArray& bytes);

// The most pixels a picture drawn in `box` (device pixels) may decode whole.
qint64 wholeDecodeBudget(QSize box);

// The picture in `bytes` for a box of `box` device pixels: with `crop`, the centred part that
// covers the box (aspect kept), otherwise the whole picture fitted inside it; never more pixels
// than the box. Null when the bytes are no allowed picture or exceed the limits.
QImage decode(const QByteArray& bytes, QSize box, bool crop);

} // namespace RemotePictures
