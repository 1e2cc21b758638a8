// The ZIP reader under the installer, over archives made by the test package builder.
#include <LauncherKit/ZipArchive.h>

#include "PackageBuilder.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

// zlib CRC-32 of the data, started from 0, as the reference value against which the reader's
// recorded and returned checksums are compared.
std::uint32_t crcOf(std::string_view data)
{
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

} // namespace

TEST(ZipArchive, ListsEntriesInOrderWithTypesSizesAndPermissions)
{
    TestSupport::TemporaryFolder temp;
    std::string big(300'000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = char(i);
    TestSupport::PackageBuilder builder;
    // The order of the builder calls is the archive's entry order; plain is added with no mode, so
    // its permissions must read as empty.
    builder.folder("Top/", 0750).file("Top/b.bin", big, 0640).symlink("Top/link", "b.bin");
    TestSupport::PackageEntry plain;
    plain.path = "Top/plain.txt";
    plain.data = "no unix attributes";
    builder.add(plain);
    builder.file("Top/a.txt", "first", 0755);
    builder.write(temp.path() / "p.zip");

    ZipArchive zip(temp.path() / "p.zip");
    const auto& entries = zip.entries();
    // Expected order: folder, b.bin, link, plain.txt, a.txt.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].path, "Top/");
    EXPECT_EQ(entries[0].type, ZipEntry::Type::folder);
    EXPECT_EQ(entries[1].path, "Top/b.bin");
    EXPECT_EQ(entries[1].type, ZipEntry::Type::file);
    EXPECT_EQ(entries[1].uncompressedSize, big.size());
    EXPECT_LT(entries[1].compressedSize, big.size());
    EXPECT_EQ(entries[1].crc32, crcOf(big));
    EXPECT_EQ(entries[1].permissions, 0640u);
    EXPECT_EQ(entries[2].type, ZipEntry::Type::symbolicLink);
    EXPECT_EQ(entries[3].permissions, std::nullopt);
    EXPECT_EQ(entries[4].path, "Top/a.txt"); // central-directory order, not sorted

    // Lookup is by exact path: case matters, a trailing slash is not ignored, and the entry found
    // carries its position in entries() as index.
    ASSERT_NE(zip.entry("Top/a.txt"), nullptr);
    EXPECT_EQ(zip.entry("Top/a.txt")->index, 4u);
    EXPECT_EQ(zip.entry("top/a.txt"), nullptr);
    EXPECT_EQ(zip.entry("Top/a.txt/"), nullptr);

    std::string data;
    std::size_t largestChunk = 0;
    // Chunks passed to the callback are never longer than 4096 bytes, and the returned CRC is
    // worked out over the data actually delivered.
    auto crc = zip.extract(entries[1], 4096, [&](std::span<const std::byte> chunk) {
        largestChunk = std::max(largestChunk, chunk.size());
        data.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    });
    EXPECT_EQ(data, big);
    EXPECT_EQ(crc, crcOf(big));
    EXPECT_LE(largestChunk, 4096u);

    std::uint32_t linkCRC = 0;
    // A symbolic link's content is its target text, read here with a 16384-byte limit, and its CRC
    // comes back through linkCRC.
    EXPECT_EQ(zip.extractToString(entries[2], 16384, linkCRC), "b.bin");
    EXPECT_EQ(linkCRC, entries[2].crc32);
}

TEST(ZipArchive, ReturnsTheCRCOfTheDataWhenTheRecordedOneLies)
{
    TestSupport::TemporaryFolder temp;
    // The same check runs for a deflated and for a stored entry.
    for (bool compress : {true, false}) {
        TestSupport::PackageBuilder builder;
        TestSupport::PackageEntry entry;
        entry.path = "x";
        entry.data = "payload payload payload";
        entry.compress = compress;
        // Only the CRC written in the archive is false; entries() reports that value, while
        // extraction returns the CRC of the real data, so comparing the two is up to the caller.
        entry.recordedCRC = 0x12345678;
        builder.add(entry);
        builder.write(temp.path() / "p.zip");

        ZipArchive zip(temp.path() / "p.zip");
        EXPECT_EQ(zip.entries()[0].crc32, 0x12345678u);
        std::uint32_t crc = 0;
        EXPECT_EQ(zip.extractToString(zip.entries()[0], 16384, crc), entry.data);
        EXPECT_EQ(crc, crcOf(entry.data));
    }
}

// A deflated entry recorded with 0 compressed bytes whose data is still in the file: a reader
// going by the record unpacks nothing, a streaming one the data. The archive is refused.
TEST(ZipArchive, RefusesAnEntryRecordedWithoutTheCompressedBytesItHas)
{
    TestSupport::TemporaryFolder temp;
    TestSupport::PackageBuilder builder;
    builder.file("x", "payload payload payload");
    std::string bytes = builder.archiveBytes();
    const auto layout = TestSupport::zipLayout(bytes);
    const std::size_t local = std::uint8_t(bytes[layout.directoryOffset + 42]); // the only entry: a small offset
    // In the ZIP format the compressed size sits at offset 20 of the central record and at offset
    // 18 of the local header; both are zeroed, leaving the deflated bytes in the file.
    for (const std::size_t at : {layout.directoryOffset + 20, local + 18})
        bytes.replace(at, 4, std::string(4, '\0'));
    std::ofstream(temp.path() / "p.zip", std::ios::binary) << bytes;

    // The constructor itself throws, so the conflict is caught while the directory is read, before
    // any extraction.
    EXPECT_THROW(ZipArchive(temp.path() / "p.zip"), ZipAmbiguityError);
}

TEST(ZipArchive, DeliversMoreThanTheDeclaredSizeSoTheCallerCanStopABomb)
{
    TestSupport::TemporaryFolder temp;
    TestSupport::PackageBuilder builder;
    TestSupport::PackageEntry entry;
    entry.path = "bomb";
    // 4 MiB of zero bytes deflate to a small stream, while the recorded uncompressed size says 10.
    entry.data = std::string(4 * 1'048'576, '\0');
    entry.recordedSize = 10;
    builder.add(entry);
    builder.write(temp.path() / "p.zip");

    ZipArchive zip(temp.path() / "p.zip");
    EXPECT_EQ(zip.entries()[0].uncompressedSize, 10u);
    std::uint64_t delivered = 0;
    struct Stop {};
    // The callback throws once more than 10 bytes have arrived; Stop must leave extract unchanged,
    // which shows extract kept delivering past the recorded size and passed the callback's
    // exception on.
    EXPECT_THROW(zip.extract(zip.entries()[0], 65536,
                             [&](std::span<const std::byte> chunk) {
                                 delivered += chunk.size();
                                 if (delivered > 10)
                                     throw Stop{};
                             }),
                 Stop);
}

// Extractors on several threads share the archive's file and nothing else: each delivers its
// entries' own data, whatever the others read at the same time.
TEST(ZipArchive, ExtractorsOnSeveralThreadsEachDeliverTheirEntriesData)
{
    TestSupport::TemporaryFolder temp;
    TestSupport::PackageBuilder builder;
    std::vector<std::string> contents;
    for (int i = 0; i < 40; ++i) {
        std::string data;
        // Entry i is 3000 + 997·i letters in a pattern that depends on i, so entries differ in
        // both size and content; even entries are deflated and odd ones stored.
        for (int k = 0; k < 3000 + i * 997; ++k)
            data += char('a' + (k * (i + 3)) % 26);
        contents.push_back(data);
        TestSupport::PackageEntry entry;
        entry.path = "f" + std::to_string(i);
        entry.data = data;
        entry.compress = i % 2 == 0;
        builder.add(entry);
    }
    builder.write(temp.path() / "p.zip");
    const ZipArchive zip(temp.path() / "p.zip");

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread builds its own Extractor over the shared const archive and reuses it for
            // all 400 extractions.
            ZipArchive::Extractor extractor(zip);
            for (int round = 0; round < 10; ++round)
                for (std::size_t n = 0; n < contents.size(); ++n) {
                    // Each thread walks the entries with its own stride and offset, so threads
                    // read different entries at the same time; for t = 0 and round = 3, n = 0
                    // gives entry 3.
                    const std::size_t i = (n * (t + 1) + round) % contents.size();
                    std::string data;
                    try {
                        const auto crc = extractor.extract(zip.entries()[i], 1000, [&](std::span<const std::byte> chunk) {
                            data.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                        });
                        // Content and returned CRC must both match; reader errors are counted too
                        // instead of escaping the thread, where an uncaught exception would end
                        // the whole process.
                        if (data != contents[i] || crc != zip.entries()[i].crc32)
                            ++wrong;
                    } catch (const ZipReaderError&) {
                        ++wrong;
                    }
                }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ZipArchive, RefusesAFileThatIsNoArchive)
{
    TestSupport::TemporaryFolder temp;
    std::ofstream(temp.path() / "p.zip") << "not a zip archive at all";
    EXPECT_THROW(ZipArchive(temp.path() / "p.zip"), ZipReaderError);
    // Neither text that has no ZIP structure nor a file that does not exist yields an archive;
    // both must throw ZipReaderError.
    EXPECT_THROW(ZipArchive(temp.path() / "missing.zip"), ZipReaderError);
}
