// The memory a remote picture's decoding takes at its peak, for every kind of picture the window
// accepts and for the hostile ones it refuses: counted by this program's own allocator (every
// block allocated while a decode runs, on any thread, until it is freed), in a child process
// per picture, so nothing else runs while it counts. A program of its own: no other test runs
// under this allocator.
#include "CaseNames.h"
#include "PictureBytes.h"
#include "PictureDecoding.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Blocks allocated while counting, by address: an open table in static memory (the allocator
// cannot allocate), guarded by a spin lock since decoders scale on worker threads.
struct Block {
    void* at;
    std::size_t size;
};
constexpr std::size_t tableSize = std::size_t(1) << 20;
void* const removed = reinterpret_cast<void*>(1);
Block blocks[tableSize];
std::atomic_flag busy = ATOMIC_FLAG_INIT;
std::atomic<bool> counting{false};
std::atomic<std::size_t> tracked{0};
long long live = 0;
long long peak = 0;

struct Hold {
    Hold()
    {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Hold() { busy.clear(std::memory_order_release); }
};

std::size_t slotOf(void* at)
{
    return std::size_t((reinterpret_cast<std::uintptr_t>(at) >> 4) * 0x9E3779B97F4A7C15ull) & (tableSize - 1);
}

void note(void* at, std::size_t size)
{
    if (!at || !counting.load(std::memory_order_relaxed))
        return;
    Hold hold;
    for (std::size_t slot = slotOf(at), probes = 0; probes < tableSize; slot = (slot + 1) & (tableSize - 1), ++probes) {
        if (blocks[slot].at == nullptr || blocks[slot].at == removed) {
            blocks[slot] = {at, size};
            tracked.fetch_add(1, std::memory_order_relaxed);
            live += (long long)size;
            peak = std::max(peak, live);
            return;
        }
    }
    std::abort(); // the table is full: the count would be wrong
}

void forget(void* at)
{
    if (!at || tracked.load(std::memory_order_relaxed) == 0)
        return;
    Hold hold;
    for (std::size_t slot = slotOf(at), probes = 0; probes < tableSize && blocks[slot].at != nullptr;
         slot = (slot + 1) & (tableSize - 1), ++probes) {
        if (blocks[slot].at == at) {
            live -= (long long)blocks[slot].size;
            blocks[slot].at = removed;
            tracked.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
    }
}

} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    void* block = __libc_malloc(size);
    note(block, size);
    return block;
}

void free(void* block)
{
    forget(block);
    __libc_free(block);
}

void* calloc(std::size_t count, std::size_t size)
{
    void* block = __libc_calloc(count, size);
    note(block, count * size);
    return block;
}

void* realloc(void* block, std::size_t size)
{
    void* moved = __libc_realloc(block, size);
    if (moved || size == 0)
        forget(block);
    note(moved, size);
    return moved;
}

void* memalign(std::size_t alignment, std::size_t size)
{
    void* block = __libc_memalign(alignment, size);
    note(block, size);
    return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(std::size_t size)
{
    return memalign(sysconf(_SC_PAGESIZE), size);
}

} // extern "C"

namespace {

constexpr long long mebibyte = 1024 * 1024;

struct Measured {
    bool accepted = false;
    long long peak = -1;
};

// Decodes the picture `make` builds for `box` in a child process; what the decode allocated at
// its peak, the result's own pixels included.
Measured measure(const std::function<QByteArray()>& make, QSize box, bool crop)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const QByteArray bytes = make();
        // The decoders are loaded before counting: a plugin is loaded once per process.
        for (const QByteArray& warm : {TestSupport::gifCanvas(8, 8),
                                       TestSupport::encoded(TestSupport::filledPicture(8, 8, Qt::red), "JPEG"),
                                       TestSupport::encoded(TestSupport::filledPicture(8, 8, Qt::red), "PNG")})
            (void)RemotePictures::decode(warm, QSize(4, 4), crop);
        counting = true;
        const QImage image = RemotePictures::decode(bytes, box, crop);
        counting = false;
        Measured measured;
        {
            Hold hold;
            measured = {!image.isNull(), peak};
        }
        const bool written = write(channel[1], &measured, sizeof measured) == ssize_t(sizeof measured);
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    Measured measured;
    const bool read = ::read(channel[0], &measured, sizeof measured) == ssize_t(sizeof measured);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return measured;
}

// Drawn sizes in device pixels: the largest avatar, a map thumbnail and the QR code, at 200 %.
const QSize avatarBox(108, 108);
const QSize thumbnailBox(176, 128);
const QSize qrBox(608, 608);

// What a decode may take, from the size it is drawn at alone: a picture is made for screens
// finer than this one, so its source may have four times the pixels of the box each way (and
// at least a 2048-pixel square, the largest any platform picture needs); held as decoded and
// once more while its shown part is scaled, four bytes a pixel each (or the decoded picture
// alone at eight, for 16-bit samples), plus the decoder's own state.
long long bound(QSize box)
{
    const long long source = std::max<long long>(16LL * box.width() * box.height(), 2048LL * 2048);
    return 2 * 4 * source + 4 * mebibyte;
}

struct PeakCase {
    const char* name;
    std::function<QByteArray()> bytes;
    QSize box;
    bool accepted;
};

void PrintTo(const PeakCase& c, std::ostream* out)
{
    *out << c.name;
}

class PictureDecodingPeakTest : public ::testing::TestWithParam<PeakCase> {};

TEST_P(PictureDecodingPeakTest, StaysWithinWhatItsDrawnSizeAllows)
{
    const PeakCase& c = GetParam();
    for (const bool crop : {true, false}) {
        SCOPED_TRACE(crop ? "cropped" : "fitted");
        const Measured measured = measure(c.bytes, c.box, crop);
        ASSERT_GE(measured.peak, 0) << "the measuring child failed";
        EXPECT_EQ(measured.accepted, c.accepted);
        // A refused picture costs no more than its header's reading.
        const long long most = c.accepted ? bound(c.box) : mebibyte;
        EXPECT_LE(measured.peak, most) << measured.peak / 1024 << " KiB";
        std::printf("[ peak     ] %s %s: %lld KiB (bound %lld KiB)\n", c.name, crop ? "cropped" : "fitted",
                    measured.peak / 1024, most / 1024);
    }
}

QByteArray png(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    return TestSupport::encoded(TestSupport::filledPicture(width, height, Qt::darkCyan, format), "PNG");
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureDecodingPeakTest, ::testing::Values(
    PeakCase{"PngAvatarOf4Megapixels", [] { return png(2000, 2000); }, avatarBox, true},
    PeakCase{"PngAvatarWithAlpha", [] { return png(2000, 2000, QImage::Format_ARGB32); }, avatarBox, true},
    PeakCase{"PngAvatarOf16BitSamples", [] { return png(1400, 1400, QImage::Format_RGBA64); }, avatarBox, true},
    PeakCase{"PngAvatarWithAPalette", [] { return png(2000, 2000, QImage::Format_Indexed8); }, avatarBox, true},
    PeakCase{"PngQrCode", [] { return png(2400, 2400, QImage::Format_Mono); }, qrBox, true},
    PeakCase{"PngThumbnail", [] { return png(1024, 768); }, thumbnailBox, true},
    PeakCase{"JpegPhotoOf15Megapixels", [] {
        return TestSupport::encoded(TestSupport::filledPicture(4800, 3200, Qt::darkCyan), "JPEG");
    }, avatarBox, true},
    PeakCase{"ProgressiveJpegOf4Megapixels", [] {
        return TestSupport::encoded(TestSupport::filledPicture(2000, 2000, Qt::darkCyan), "JPEG", true);
    }, thumbnailBox, true},
    PeakCase{"GifCanvasOf4Megapixels", [] { return TestSupport::gifCanvas(2000, 2000); }, avatarBox, true},
    PeakCase{"GifQrCode", [] { return TestSupport::gifCanvas(2400, 2400); }, qrBox, true},
    // What took the window hundreds of megabytes.
    PeakCase{"GifCanvasOf16Megapixels", [] { return TestSupport::gifCanvas(4000, 4000); }, avatarBox, false},
    PeakCase{"GifCanvasOf24Megapixels", [] { return TestSupport::gifCanvas(4898, 4898); }, avatarBox, false},
    PeakCase{"GifCanvasOf31Megapixels", [] { return TestSupport::gifCanvas(5600, 5600); }, qrBox, false},
    PeakCase{"SvgEmbeddingEightHugeGifs", [] { return TestSupport::svgEmbedding(TestSupport::gifCanvas(5600, 5600), 8); }, avatarBox, false}),
    TestSupport::ByCaseName());

} // namespace
