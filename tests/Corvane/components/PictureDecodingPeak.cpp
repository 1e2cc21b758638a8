// The memory a remote picture's decoding takes at its peak, for every kind of picture the window
// accepts and for the hostile ones it refuses: counted by this program's own allocator (every
// block allocated while a decode runs, on any thread, until it is freed), in a child process
// per picture, so nothing else runs while it counts. A program of its own: no other test runs
// under this allocator.
#include "CaseNames.h"
#include "PictureBytes.h"
#include "PictureDecoding.h"
#include "ToolPictures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

struct PeakCase {
    std::string name;
    std::function<QByteArray()> bytes;
    QSize box; // device pixels
    bool crop;
    bool accepted;
};

void PrintTo(const PeakCase& c, std::ostream* out)
{
    *out << c.name;
}

class PictureDecodingPeakTest : public ::testing::TestWithParam<PeakCase> {};

// Whatever the screen, a decode holds no more than the one budget, and no more than what its
// header let the decoding count before it started; a refused picture costs no more than reading
// its bytes once.
TEST_P(PictureDecodingPeakTest, StaysWithinTheDecodingBudget)
{
    const PeakCase& c = GetParam();
    const QByteArray bytes = c.bytes();
    const Measured measured = measure([&] { return bytes; }, c.box, c.crop);
    ASSERT_GE(measured.peak, 0) << "the measuring child failed";
    EXPECT_EQ(measured.accepted, c.accepted);
    const long long counted = RemotePictures::decodingCost(RemotePictures::readHeader(bytes), c.box);
    const long long most = c.accepted ? std::min<long long>(counted, RemotePictures::decodingBudget)
                                      : mebibyte + bytes.size();
    EXPECT_LE(measured.peak, most) << measured.peak / 1024 << " KiB";
    std::printf("[ peak     ] %s: %lld KiB (counted %lld KiB, bound %lld KiB)\n", c.name.c_str(), measured.peak / 1024,
                counted / 1024, most / 1024);
}

QByteArray png(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    return TestSupport::encoded(TestSupport::filledPicture(width, height, Qt::darkCyan, format), "PNG");
}

// A 1 x 1 PNG carrying `count` compressed text chunks of 7 MB each once inflated.
QByteArray pngWithTexts(int count, bool international)
{
    QByteArray chunks;
    for (int chunk = 0; chunk < count; ++chunk)
        chunks += TestSupport::compressedTextChunk(international, 7'000'000);
    return TestSupport::pngWithChunks(png(1, 1), chunks);
}

// A three-component JPEG whose scans each hold one component (so the decoder keeps every
// coefficient), with or without the scans' data.
QByteArray nonInterleavedJpeg(int width, int height, bool withoutData)
{
    return TestSupport::jpegPicture({width, height, {{1, 1, 90}, {1, 1, 140}, {1, 1, 100}}, false, false, withoutData});
}

std::vector<PeakCase> cases()
{
    std::vector<PeakCase> all;
    // What phones, screenshot tools and QR generators write, on screens of ratio 1 and 2.
    for (const TestSupport::OrdinaryPicture& picture : TestSupport::ordinaryPictures())
        for (const int ratio : {1, 2})
            all.push_back({std::string(picture.name) + "AtRatio" + std::to_string(ratio), picture.bytes,
                           picture.use.points * ratio, picture.use.crop, true});
    const QSize avatarBox(108, 108);
    const QSize qrBox(608, 608);
    const std::vector<PeakCase> more{
        {"PngAvatarWithAPalette", [] { return png(2000, 2000, QImage::Format_Indexed8); }, avatarBox, true, true},
        {"JpegPhotoOf15Megapixels", [] { return TestSupport::encoded(TestSupport::filledPicture(4800, 3200, Qt::darkCyan), "JPEG"); }, avatarBox, true, true},
        {"GifCanvasOf4Megapixels", [] { return TestSupport::gifCanvas(2000, 2000); }, avatarBox, true, true},
        {"JpegNonInterleaved800x600", [] { return nonInterleavedJpeg(800, 600, false); }, avatarBox, true, true},
        // Text chunks never reach the decoder: a tiny picture costs what a tiny picture does.
        {"PngOf1PixelWith16CompressedTexts", [] { return pngWithTexts(16, false); }, avatarBox, true, true},
        {"PngOf1PixelWith16InternationalTexts", [] { return pngWithTexts(16, true); }, qrBox, false, true},
        // The heaviest forms for their bytes, within the budget: decoded within what was counted.
        {"JpegNonInterleaved6000x4000WithoutData", [] { return nonInterleavedJpeg(6000, 4000, true); }, avatarBox, true, true},
        {"JpegNonInterleaved5000x4000", [] { return nonInterleavedJpeg(5000, 4000, false); }, qrBox, false, true},
        {"GifCanvasOf16Megapixels", [] { return TestSupport::gifCanvas(4000, 4000); }, avatarBox, true, true},
        {"GifCanvasOf24Megapixels", [] { return TestSupport::gifCanvas(4898, 4898); }, avatarBox, true, true},
        // What took the window hundreds of megabytes.
        {"JpegNonInterleaved8000x6000WithoutData", [] { return nonInterleavedJpeg(8000, 6000, true); }, avatarBox, true, false},
        {"JpegNonInterleaved7000x5000", [] { return nonInterleavedJpeg(7000, 5000, false); }, qrBox, false, false},
        {"PngMonoOf36Megapixels", [] { return png(6000, 6000, QImage::Format_Mono); }, qrBox, false, false},
        {"GifCanvasOf31Megapixels", [] { return TestSupport::gifCanvas(5600, 5600); }, qrBox, false, false},
        {"SvgEmbeddingEightHugeGifs", [] { return TestSupport::svgEmbedding(TestSupport::gifCanvas(5600, 5600), 8); }, avatarBox, true, false},
    };
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureDecodingPeakTest, ::testing::ValuesIn(cases()), TestSupport::ByCaseName());

// The pictures players' tools write, at every screen ratio from 1 to 3, in each box the window
// draws them in: shown, within the budget and within what was counted; those past the largest
// of them refused at the cost of reading their bytes.
struct ToolPeakCase {
    std::string name;
    TestSupport::ToolPictureCase picture;
    double ratio;
    bool accepted;
};

void PrintTo(const ToolPeakCase& c, std::ostream* out)
{
    *out << c.name;
}

class ToolPicturePeakTest : public ::testing::TestWithParam<ToolPeakCase> {};

TEST_P(ToolPicturePeakTest, StaysWithinTheDecodingBudgetInEveryBox)
{
    const ToolPeakCase& c = GetParam();
    const QByteArray bytes = c.picture.bytes();
    ASSERT_FALSE(bytes.isEmpty()) << "the tools did not make the picture";
    for (const TestSupport::PictureBox& use : TestSupport::pictureBoxes) {
        SCOPED_TRACE(use.name);
        const QSize box = TestSupport::deviceBox(use.points, c.ratio);
        const Measured measured = measure([&] { return bytes; }, box, use.crop);
        ASSERT_GE(measured.peak, 0) << "the measuring child failed";
        EXPECT_EQ(measured.accepted, c.accepted);
        const long long counted = RemotePictures::decodingCost(RemotePictures::readHeader(bytes), box);
        const long long most = c.accepted ? std::min<long long>(counted, RemotePictures::decodingBudget) : mebibyte + bytes.size();
        EXPECT_LE(measured.peak, most) << measured.peak / 1024 << " KiB";
        std::printf("[ peak     ] %s in the %s box: %lld KiB (counted %lld KiB, bound %lld KiB)\n", c.name.c_str(), use.name,
                    measured.peak / 1024, counted / 1024, most / 1024);
    }
}

std::vector<ToolPeakCase> toolCases()
{
    std::vector<ToolPeakCase> all;
    const auto add = [&all](const std::vector<TestSupport::ToolPictureCase>& pictures, bool accepted) {
        for (const TestSupport::ToolPictureCase& picture : pictures) {
            // The turned photos weigh what the upright one does.
            if (picture.orientation != 1)
                continue;
            for (const double ratio : TestSupport::screenRatios)
                all.push_back({picture.name + TestSupport::ratioName(ratio), picture, ratio, accepted});
        }
    };
    add(TestSupport::ordinaryToolPictures(), true);
    add(TestSupport::overBudgetToolPictures(), false);
    return all;
}

INSTANTIATE_TEST_SUITE_P(ToolPictures, ToolPicturePeakTest, ::testing::ValuesIn(toolCases()), TestSupport::ByCaseName());

} // namespace
