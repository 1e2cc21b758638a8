// Any bytes decoded as a remote picture (an avatar, a QR code, a map thumbnail), with the
// loader's limits, for the boxes the window draws pictures in. Refusals are expected; a crash,
// a hang, a picture kept larger than its box, or a decode whose heap at its peak (every block
// allocated while it runs, counted through the sanitizer's allocation hooks) goes past the
// decoding budget is a fault.
#include "PictureDecoding.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_COUNTS_HEAP 1
#endif
#endif

#ifdef CORVANE_COUNTS_HEAP
#include <sanitizer/allocator_interface.h>

namespace {

std::atomic<bool> counting{false};
std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void allocated(const volatile void*, std::size_t size)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    const long long now = live.fetch_add((long long)size, std::memory_order_relaxed) + (long long)size;
    long long seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void freed(const volatile void* block)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    // A block allocated before counting began lowers the count below what the decode holds;
    // none is freed during a decode but the reader's own, made inside it.
    live.fetch_sub((long long)__sanitizer_get_allocated_size(const_cast<const void*>(block)), std::memory_order_relaxed);
}

const int hooks = __sanitizer_install_malloc_and_free_hooks(allocated, freed);

} // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The largest avatar, cropped to its square, and the QR code, fitted, at 100 % and 200 %.
    struct Use {
        QSize box;
        bool crop;
    };
    for (const Use use : {Use{QSize(54, 54), true}, Use{QSize(108, 108), true}, Use{QSize(304, 304), false},
                          Use{QSize(608, 608), false}}) {
#ifdef CORVANE_COUNTS_HEAP
        (void)hooks;
        live = 0;
        peak = 0;
        counting = true;
#endif
        const QImage image = RemotePictures::decode(bytes, use.box, use.crop);
#ifdef CORVANE_COUNTS_HEAP
        counting = false;
        if (peak.load() > RemotePictures::decodingBudget) {
            std::fprintf(stderr, "decode held %lld bytes at its peak, over the budget of %lld\n", peak.load(),
                         (long long)RemotePictures::decodingBudget);
            std::abort();
        }
#endif
        if (!image.isNull() && (image.width() > use.box.width() || image.height() > use.box.height()))
            std::abort();
    }
    return 0;
}
