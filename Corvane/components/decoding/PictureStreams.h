#pragma once
// The one reading of a remote picture's bytes: what kind of picture it is, how large, what its
// decoder will hold while it decodes, and the bytes the decoder is given. Only what drawing needs
// reaches the decoder: a PNG's text, colour-profile and other ancillary chunks and a JPEG's
// comments and application segments (EXIF, XMP, ICC) are left out, so a decoder neither inflates
// nor keeps them, and nothing another reader could read differently is passed on.
#include <QByteArray>
#include <QSize>

namespace RemotePictures {

// A JPEG's decoder passes over every block of the picture once a scan: more scans than any
// encoder writes (ten for a usual progressive picture) only cost time.
inline constexpr int mostScans = 64;

enum class Format { none, png, jpeg, gif };

struct Header {
    Format format = Format::none;
    // The pixels the decoder allocates for the first frame, as stored (before any turn): a GIF's
    // logical screen or the first frame's extent where that is larger, the picture's own size
    // otherwise.
    QSize canvas;
    // Bits one decoded pixel takes as the decoder writes it, and bits of the copy made to scale
    // it (a picture of fewer than four bytes a pixel is widened first; a wider one is converted
    // where it lies).
    int decodedBits = 32;
    int workingBits = 0;
    // JPEG: one interleaved sequential scan, which the decoder scales while it reads it; every
    // other JPEG keeps all coefficients of the picture until its last scan, `coefficientBytes`.
    bool decodedScaled = false;
    qint64 coefficientBytes = 0;
    int components = 0;
    int scans = 0;
    // JPEG: the EXIF orientation (1 to 8), applied here since the EXIF segment is left out.
    int orientation = 1;
    // PNG: the bytes its image data inflates to, every row of every interlace pass with its
    // filter byte; saturated far past what any picture shown takes.
    qint64 rowBytes = 0;
    // The bytes the decoder is given.
    QByteArray stream;
};

// Reads the whole of `bytes`; a Header with Format::none where they are no picture of the three
// kinds or are not well formed.
Header readHeader(const QByteArray& bytes);

// Whether a PNG's image data inflates to no more than its rows take (true for the other kinds).
// The decoder inflates the stream to its end even past the last row: a tail of a gigabyte of
// zeros after a one-pixel picture keeps it seconds. Inflates at most the rows once more, in a
// small buffer; for a picture the decoding's budget already allows.
bool pngDataEndsWithinRows(const Header& header);

} // namespace RemotePictures
