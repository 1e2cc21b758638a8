// Any bytes decoded as a remote picture (an avatar, a QR code, a map thumbnail), with the
// loader's limits, for the boxes the window draws pictures in. Refusals are expected; a crash,
// a hang or an allocation past the limits (run with -malloc_limit_mb) is a fault, and so is a
// picture kept larger than its box.
#include "PictureDecoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The largest avatar, cropped to its square, and the QR code, fitted, at 150 %.
    struct Use {
        QSize box;
        bool crop;
    };
    for (const Use use : {Use{QSize(81, 81), true}, Use{QSize(456, 456), false}}) {
        const QImage image = RemotePictures::decode(bytes, use.box, use.crop);
        if (!image.isNull() && (image.width() > use.box.width() || image.height() > use.box.height()))
            std::abort();
    }
    return 0;
}
