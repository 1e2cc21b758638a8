#pragma once
// Decoding of every remote picture the window shows (avatars, group QR codes, map thumbnails):
// bytes from the platform in, at most the pixels the picture is drawn at out, within one budget
// of memory. Pure and blocking, so it runs on a worker thread and under the fuzzer alike; it uses
// Qt's image readers and nothing of the window.
//
// A remote picture is a raster picture: PNG, JPEG or GIF, told by its own first bytes, never by
// its address or the reply's Content-Type. Scalable and document formats (SVG, PDF, ...) are
// refused outright: they draw what they reference (other pictures, local files) while they are
// parsed, before any limit here can look at them.
#include "PictureStreams.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace RemotePictures {

// A reply larger than this is no picture the window shows; the download stops there.
inline constexpr qint64 largestReply = 8 * 1024 * 1024;
// A picture may sit behind a redirect or two (a CDN), never behind a chain.
inline constexpr int mostRedirects = 3;
// The memory that decoding may hold at once, whatever the screen and however large the picture
// is drawn: what the decoder holds (the decoded picture, a JPEG's coefficients, the bytes it is
// given) and the copies made to scale it. Phone photos (12 megapixels, progressive too, even
// without chroma subsampling), 4K screenshots and 16-bit PNGs fit; all decodes of the process
// share it, so two pictures decoding together wait for each other rather than add up.
inline constexpr qint64 decodingBudget = 188 * 1024 * 1024;

// What decoding the picture read as `header` for a box of `box` device pixels holds at its
// peak, at most; more than decodingBudget is refused.
qint64 decodingCost(const Header& header, QSize box);

// The picture in `bytes` for a box of `box` device pixels: with `crop`, the centred part that
// covers the box (aspect kept), otherwise the whole picture fitted inside it; never more pixels
// than the box, turned as its EXIF orientation says, with no text or colour profile of the file
// kept. Null when the bytes are no allowed picture or exceed the budget.
QImage decode(const QByteArray& bytes, QSize box, bool crop);

} // namespace RemotePictures
