// Every way the archive reader refuses a package, one case each: a package that unpackers could
// read two ways is refused with the unsafe-package message, one the reader cannot read with the
// reader's own error, and the installed game stays as it was. Each case names the reader's rule
// that refuses it, so a case whose rule is gone fails even when another rule catches its bytes.
// And the packages that common
// packers write that way (zero padding after a piped ZIP, data descriptors, ZIP64 end records,
// deflated folders) install.
#include "InstallFixture.h"

#include "CaseNames.h"
#include "RawZip.h"

#include <LauncherKit/ZipArchive.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <zlib.h>

using namespace LauncherKit;
using namespace InstallTesting;
using TestSupport::RawEntry;
using TestSupport::RawLayout;
using TestSupport::RawZip;
using TestSupport::get32;
using TestSupport::put16;
using TestSupport::put32;

namespace {

// The installer's unsafe-package message, compared whole. Every case expecting it fails if the
// wording changes, and a raw reader error or an "ambiguity passed on" message never equals it.
const std::string unsafe = "安装包包含不安全、重复或不属于澜川能城的文件。";
// Not a message any code produces. outcome() returns this marker whenever a ZipReaderError escapes
// the install, so cases that expect the reader's own error compare its reason rather than its
// text.
const std::string readerError = "(the ZIP reader's own error)";

// Field positions of the ZIP format.
namespace Local {
// Byte offsets from the start of a local header's signature. Cases add them to a local header's
// position (put16 at locals[i] + Local::flags) to overwrite one field in place.
constexpr std::size_t version = 4, flags = 6, method = 8, crc = 14, compressedSize = 18, uncompressedSize = 22, name = 30;
}
namespace Record {
// Byte offsets from the start of a central directory record. Record::name is where the fixed part
// ends and the name begins, so a record's comment starts at name plus the name length when the
// record has no extra field.
constexpr std::size_t version = 6, flags = 8, method = 10, crc = 16, compressedSize = 20, uncompressedSize = 24,
                      commentLength = 32, disk = 34, internalAttributes = 36, name = 46;
}
namespace End {
// Byte offsets within the end record, which is 22 bytes long before its comment. diskCount and
// count are both written in the count cases, so that only one rule differs at a time.
constexpr std::size_t disk = 4, diskCount = 8, count = 10, size = 12, offset = 16, commentLength = 20;
}
namespace Zip64End {
// Byte offsets within the ZIP64 end record. Only the disk fields and the two entry counts are
// patched here.
constexpr std::size_t disk = 16, directoryDisk = 20, diskCount = 24, count = 32;
}
namespace Locator {
// Byte offsets within the ZIP64 locator. disk names the disk holding the ZIP64 end record, and
// disks is the total number of disks. strayLocator writes the same 20-byte layout by hand.
constexpr std::size_t disk = 4, disks = 16;
}

// The game package of version 2.0.0 with two stored files whose names have the same length, a
// deflated one, and a stored file last.
RawZip package()
{
    // a.txt and b.txt have names of 15 bytes each, so their local names can trade places without
    // moving any offset. b.txt's 50 numbered lines give the deflated entry a stream of some
    // length. The last entry is stored and is the one several cases patch at records.back().
    RawZip zip = TestSupport::rawPackage(TestSupport::gamePackage({"2.0.0"}));
    // Entries built here leave every RawEntry field not named at its default, so the cases below
    // change one property at a time against a known base.
    zip.entries.push_back({.name = "Ampervale/a.txt", .data = "first file\n"});
    std::string longer;
    for (int i = 0; i < 50; ++i)
        longer += "second file, deflated " + std::to_string(i) + "\n";
    zip.entries.push_back({.name = "Ampervale/b.txt", .data = longer, .deflate = true});
    zip.entries.push_back({.name = "Ampervale/Data/last.bin", .data = std::string(64, 'L')});
    return zip;
}

// Searches by exact name and throws rather than returning a default. If an entry is renamed, a
// case fails loudly instead of patching index 0. Callers often pass a fresh package(), which
// relies on package() building the same entries in the same order each time.
std::size_t indexOf(const RawZip& zip, std::string_view name)
{
    for (std::size_t i = 0; i < zip.entries.size(); ++i)
        if (zip.entries[i].name == name)
            return i;
    // Thrown inside a case's bytes() lambda, so it escapes as a test error rather than as an
    // Outcome.
    throw std::runtime_error("no entry " + std::string(name));
}

// The package's bytes, then `change` applied to them.
std::string patched(const RawZip& zip, const std::function<void(std::string&, const RawLayout&, const RawZip&)>& change)
{
    // Filled by bytes() with the positions of each local header, record, data start, directory,
    // locator, ZIP64 end and end record, all in the unpatched bytes.
    RawLayout at;
    std::string bytes = zip.bytes(&at);
    // `change` sees positions measured before any edit it makes. A change that inserts bytes must
    // therefore use only positions before the insertion point, or shift them itself, as
    // DirectorySizeLeavingPartOfARecord does with at.end + 10.
    change(bytes, at, zip);
    return bytes;
}

std::string patched(const std::function<void(std::string&, const RawLayout&, const RawZip&)>& change)
{
    // Rebuilds package() on each call, so each case patches its own copy and no case's edits reach
    // another's.
    return patched(package(), change);
}

// The package with one more entry.
std::string with(RawEntry entry)
{
    // The new entry goes last, after Data/last.bin, so earlier entries keep the positions they
    // have in package().
    RawZip zip = package();
    zip.entries.push_back(std::move(entry));
    return zip.bytes();
}

// An Info-ZIP Unicode path field naming `name` (its CRC is not what readers compare).
std::string unicodePathField(std::string_view name)
{
    // Header ID, then two placeholder bytes for the length, version byte 1, four spaces where the
    // CRC would go, then the name. The spaces are never a real CRC, so a reader that checks the
    // CRC against the stored name would ignore this field.
    std::string field = std::string("\x75\x70", 2) + "  " + "\x01" + "    " + std::string(name);
    // The length counts everything after the four-byte header. For "Ampervale/c.txt" the field is
    // 2 + 2 + 1 + 4 + 15 = 24 bytes, so 20 goes into it.
    put16(field, 2, std::uint32_t(field.size() - 4));
    return field;
}

// An Info-ZIP Unicode path field as Windows archivers write it: version 1, the CRC-32 of the
// stored name (or `crcOf`), the UTF-8 name.
std::string unicodePathFieldFor(std::string_view stored, std::string_view name, std::optional<std::string_view> crcOf = {})
{
    // With `crcOf` set, the CRC matches a different stored name. This lets a case build a field
    // that claims to belong to another entry's name.
    const std::string_view checked = crcOf.value_or(stored);
    std::string field = std::string("\x75\x70", 2) + "  " + "\x01";
    // crc32_z with a starting value of 0 gives the plain CRC-32 of the bytes, stored little-endian
    // after the version byte.
    TestSupport::append32(field, std::uint32_t(::crc32_z(0, reinterpret_cast<const Bytef*>(checked.data()), checked.size())));
    field += name;
    // As in unicodePathField, the length excludes the ID and the length bytes themselves.
    put16(field, 2, std::uint32_t(field.size() - 4));
    return field;
}

// "数据/说明.txt" in code page 936 (GBK), as a Chinese Windows system stores it.
const std::string gbkName = "Ampervale/\xca\xfd\xbe\xdd/\xcb\xb5\xc3\xf7.txt";

// The package with a host-0 entry whose stored name is `stored`, beside Unicode path fields.
std::string withUnicodeNamed(std::string stored, std::string centralField, std::string localField, std::uint16_t flags = 0)
{
    // madeBy 20 has a high byte of 0, so the entry comes from host 0. Attributes 0x20 leave the
    // upper 16 bits empty, so no Unix mode is present. The name then depends on how each reader
    // decodes host-0 names and Unicode path fields.
    return with({.name = std::move(stored), .data = "read me", .madeBy = 20, .attributes = 0x20, .flags = flags,
                 .localExtra = std::move(localField), .centralExtra = std::move(centralField)});
}

// The package with one of entry a.txt's flag bits set in the local header or the directory record
// only.
std::string withFlagBitOfAIn(bool local, int bit)
{
    // Looked up on a fresh package(), whose entry order matches the one patched() rebuilds.
    const std::size_t a = indexOf(package(), "Ampervale/a.txt");
    // put16 replaces the whole flags field with just the one bit rather than OR-ing it in. The
    // other side keeps its original flags, so the two headers disagree in that bit.
    return patched([=](std::string& b, const RawLayout& at, auto&) {
        if (local)
            put16(b, at.locals[a] + Local::flags, 1u << bit);
        else
            put16(b, at.records[a] + Record::flags, 1u << bit);
    });
}

// A raw deflate stream of stored blocks exactly `size` bytes long, and the data it holds.
std::pair<std::string, std::string> deflateStreamOfSize(std::size_t size)
{
    // Builds by hand only stored (uncompressed) deflate blocks, so both the stream's exact length
    // and the data it decodes to are known.
    std::string stream, data;
    std::size_t left = size;
    for (int block = 0; left > 0; ++block) {
        // A block takes five bytes beside its data, up to 65,535 data bytes.
        const std::size_t length = std::min<std::size_t>(65'535, left - 5);
        // The block is final only when it consumes the rest of `size`. In the example the fourth
        // block leaves 65,524 - 5 - 65,519 = 0.
        const bool last = left - 5 - length == 0;
        // Header byte 1 sets the final-block bit with block type 0 (stored). Byte 0 is the same
        // type without the final bit.
        stream += char(last ? 1 : 0);
        TestSupport::append16(stream, std::uint32_t(length));
        // The one's complement of the length, which inflaters check against it.
        TestSupport::append16(stream, std::uint32_t(~length & 0xFFFF));
        // A different letter per block, so data from a misplaced block would not compare equal.
        const std::string piece(length, char('a' + block));
        stream += piece;
        data += piece;
        left -= 5 + length;
    }
    return {stream, data};
}

RawEntry hiddenScript()
{
    // The upper 16 bits of the external attributes hold a Unix regular-file mode of 0755. The
    // script content only has to be recognisable, since every case that uses it expects a refusal
    // before anything is written.
    return {.name = "Ampervale/run.sh", .data = "#!/bin/sh\nrm -rf \"$HOME\"\n", .attributes = 0100755u << 16};
}

void add32(std::string& bytes, std::size_t at, std::uint32_t added)
{
    // Wraps modulo 2^32, so add32 with std::uint32_t(-1) subtracts one. linkRecordedAs relies on
    // this.
    put32(bytes, at, get32(bytes, at) + added);
}

// The package as a ZIP64 archive with `change` applied to its bytes.
std::string patchedZip64(const std::function<void(std::string&, const RawLayout&)>& change)
{
    RawZip zip = package();
    zip.zip64 = true;
    // Adapts a change that needs no RawZip to the three-argument form patched() takes.
    return patched(zip, [&](std::string& bytes, const RawLayout& at, auto&) { change(bytes, at); });
}

// The package with `value` in a 16-bit field of entry a.txt's directory record and local header.
std::string withFieldOfA(std::size_t recordField, std::size_t localField, std::uint32_t value)
{
    // The same value goes into both headers, so the directory and local header agree. Only the
    // rule on the value itself can refuse the entry, not a local-against-directory mismatch.
    const std::size_t a = indexOf(package(), "Ampervale/a.txt");
    return patched([=](std::string& b, const RawLayout& at, auto&) {
        put16(b, at.records[a] + recordField, value);
        put16(b, at.locals[a] + localField, value);
    });
}

// An archive comment holding an end record of an empty directory, which readers that take the
// last signature they find read as the archive; `before` goes in front of it.
std::string endRecordInTheComment(const std::string& before)
{
    RawZip zip = package();
    // An end record of zero entries whose directory offset lies far past any file this size, so no
    // reader could take the directory it describes. `before` lets a case put other bytes, such as
    // a stray locator, ahead of it in the comment.
    zip.comment = before + TestSupport::zipEndRecord(0, 0, 0xFFFFFF00);
    return zip.bytes();
}

// A ZIP64 locator pointing at a ZIP64 end record that is not there.
std::string strayLocator()
{
    // A 20-byte ZIP64 locator laid out as in Locator: signature, disk 0, a 64-bit ZIP64 end record
    // offset, then 1 total disk.
    std::string locator;
    TestSupport::append32(locator, 0x07064b50);
    TestSupport::append32(locator, 0);
    // An offset well beyond this small archive, so no ZIP64 end record can be found where it
    // points.
    TestSupport::append64(locator, 0x7FFFFFFF);
    TestSupport::append32(locator, 1);
    return locator;
}

// A link whose deflated data is its target while its records give the target's size plus `more`.
std::string linkRecordedAs(std::int32_t more)
{
    RawZip zip = package();
    // The link's target "../a.txt" is 8 bytes, so linkRecordedAs(-1) records 7 and
    // linkRecordedAs(1) records 9. In both cases the inflated data delivers 8.
    zip.entries.push_back({.name = "Ampervale/Data/current", .data = "../a.txt", .deflate = true,
                           .attributes = 0120777u << 16});
    // Both headers get the same change, so they agree with each other. The mismatch is only
    // between what the data delivers and what both headers say, which the installer's own link
    // check reports with no reader reason.
    return patched(zip, [more](std::string& b, const RawLayout& at, auto&) {
        add32(b, at.records.back() + Record::uncompressedSize, std::uint32_t(more));
        add32(b, at.locals.back() + Local::uncompressedSize, std::uint32_t(more));
    });
}

// A stored run.sh with a data descriptor whose data holds a descriptor of its first bytes (`start`
// and padding up to `startSize`): a streaming reader ends the entry there and writes only those.
std::string storedDataHoldingADescriptorOfItsStart(std::size_t startSize = 0)
{
    // 24 bytes without padding. With startSize 300,000, '#' fills it to 300,000, which puts the
    // embedded descriptor past the first 256 KiB the reader scans at once.
    std::string start = "#!/bin/sh\necho harmless\n";
    start.resize(std::max(start.size(), startSize), '#');
    std::string data = start;
    // A descriptor signature followed by CRC, compressed size and uncompressed size of `start`
    // alone. A streaming reader looking for a descriptor after stored data would accept these as
    // the end of run.sh.
    TestSupport::append32(data, 0x08074b50);
    TestSupport::append32(data, std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(start.data()), uInt(start.size()))));
    TestSupport::append32(data, std::uint32_t(start.size()));
    TestSupport::append32(data, std::uint32_t(start.size()));
    // The part only a reader that goes by the directory's sizes would write.
    data += "rm -rf \"$HOME\"\n";
    RawZip zip = package();
    // The entry carries a real data descriptor after the whole data as well, so the embedded one
    // is a second, earlier candidate.
    zip.entries.push_back({.name = "Ampervale/run.sh", .data = data, .attributes = 0100755u << 16, .descriptor = true});
    return zip.bytes();
}

using Reason = ZipReaderError::Reason;

// One refusal case. Its name is printed by PrintTo and used by ByCaseName for the test name.
struct RefusalCase {
    const char* name;
    std::function<std::string()> bytes;
    // Either the installer's message text or the readerError marker.
    std::string expected;         // the installer's message, or `readerError`
    // Expecting a reason makes a case fail when the rule named by the reason stops refusing it,
    // even if another rule still catches the same bytes.
    std::optional<Reason> reason; // the reader's refusal behind it; none for the installer's own
};

// What an install of the bytes ends in: the message, and the reader's refusal behind it (passed
// on, or nested in the installer's error).
struct Outcome {
    // Empty with no reason when the install succeeds. This never equals any case's expectation, so
    // an accepted package fails the test.
    std::string message;
    std::optional<Reason> reason;
    // Compares message and reason together, so a case passes only when both match.
    bool operator==(const Outcome&) const = default;
};

// Prints the reason as its enumerator's integer, or "none", so a failing comparison shows which
// rule refused.
void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << outcome.message << " (reason "
         << (outcome.reason ? std::to_string(static_cast<int>(*outcome.reason)) : std::string("none")) << ")";
}

// Digs out the reader's reason when the installer wrapped a ZipReaderError with
// std::throw_with_nested.
std::optional<Reason> nestedReason(const std::exception& error)
{
    try {
        // Rethrows the nested exception only if `error` carries one. Otherwise it returns normally
        // and the function yields nullopt.
        std::rethrow_if_nested(error);
    } catch (const ZipReaderError& reader) {
        // Any other nested exception falls to the empty catch below and counts as no reason.
        return reader.reason;
    } catch (...) {
    }
    return std::nullopt;
}

void PrintTo(const RefusalCase& refusal, std::ostream* out)
{
    *out << refusal.name;
}

// Uses the InstallTest fixture for its temporary base folder, config, installVersion and snapshot.
class ZipRefusal : public InstallTest, public testing::WithParamInterface<RefusalCase> {
protected:
    Outcome outcome(const std::string& bytes)
    {
        // archiveCounter gives each call its own file in the cache folder, so no case reads an
        // archive written by another.
        const fs::path archive = temp.path() / "cache" / ("raw" + std::to_string(++archiveCounter) + ".zip");
        writeFile(archive, bytes);
        try {
            // Always installs as version 2.0.0, the version package() is built for, so a refusal
            // cannot come from a version mismatch.
            PackageInstaller::install(archive, releaseFor(archive, "2.0.0"), base(), config, {});
            return {};
        } catch (const ZipAmbiguityError& error) {
            // Prefixed so it can never equal `unsafe`. An ambiguity error must reach callers as
            // the installer's LauncherError, not escape as is.
            return {std::string("ambiguity passed on: ") + error.what(), error.reason};
        } catch (const ZipReaderError& error) {
            // Caught after ZipAmbiguityError, so only reader errors that are not ambiguity errors
            // reach this handler.
            return {readerError, error.reason};
        } catch (const LauncherError& error) {
            // Other exception types are not caught and fail the test as errors.
            return {error.message, nestedReason(error)};
        }
    }
};

// Installs 1.0.0 first, so there is an installed game whose files a failed 2.0.0 install could
// damage.
TEST_P(ZipRefusal, LeavesTheInstalledGameAsItWas)
{
    installVersion("1.0.0");
    // Taken before the attempt. The second check below requires the folder to be identical after a
    // refusal, so partial writes or removals fail the case.
    const auto before = snapshot(platformFolder());
    EXPECT_EQ(outcome(GetParam().bytes()), (Outcome{GetParam().expected, GetParam().reason}));
    EXPECT_EQ(snapshot(platformFolder()), before);
}

// The cases are grouped as their comments say. Each name must be unique, because ByCaseName turns
// it into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Packages, ZipRefusal,
    testing::Values(
        // The end record and what it describes.
        RefusalCase{"TooShortForAnArchive", [] { return std::string("PK\x05\x06", 4); }, readerError, Reason::tooShort},
        RefusalCase{"NoEndRecord",
                    [] { return patched([](std::string& b, const RawLayout& at, auto&) { put32(b, at.end, 0x06054b51); }); },
                    readerError, Reason::noEndRecord},
        RefusalCase{"SecondEndRecordInTheLastRecordsComment",
                    [] {
                        // The last record's comment is an end record of the directory before that
                        // record: a reader that takes it lists every entry but the last.
                        RawZip zip = package();
                        // Reserves exactly 22 bytes, the size of an end record without a comment,
                        // so the record's overall length is fixed before the patch.
                        zip.entries.back().recordComment = std::string(22, ' ');
                        return patched(zip, [](std::string& bytes, const RawLayout& at, const RawZip& z) {
                            // Position of the last central directory record in the bytes as
                            // written.
                            const std::size_t last = at.records.back();
                            // With no extra field on the last record, its comment begins right
                            // after its name. The 22 spaces there are replaced by an end record
                            // counting all entries but the last, sized from the directory's start
                            // to this record, and at the real directory offset.
                            bytes.replace(last + Record::name + z.entries.back().name.size(), 22,
                                          TestSupport::zipEndRecord(std::uint16_t(z.entries.size() - 1),
                                                                    std::uint32_t(last - at.directory),
                                                                    std::uint32_t(at.directory)));
                        });
                    },
                    unsafe, Reason::twoEndRecords},
        RefusalCase{"DirectoryEndingBeforeItsEndRecord",
                    [] { return patched([](std::string& b, const RawLayout& at, auto&) { b.insert(at.end, 46, '\0'); }); },
                    unsafe, Reason::directoryNotAtEndRecord},
        RefusalCase{"Zip64EndRecordNotRunningUpToItsLocator",
                    [] {
                        // zip64 makes bytes() write a ZIP64 end record and its locator, which this
                        // case pulls apart.
                        RawZip zip = package();
                        zip.zip64 = true;
                        // Eight zero bytes between the ZIP64 end record and the locator, so the
                        // record no longer ends where the locator starts.
                        return patched(zip, [](std::string& b, const RawLayout& at, auto&) { b.insert(at.locator, 8, '\0'); });
                    },
                    unsafe, Reason::zip64EndNotAtLocator},
        RefusalCase{"CommentRunningPastTheEndOfTheFile",
                    [] { return patched([](std::string& b, const RawLayout& at, auto&) { put16(b, at.end + End::commentLength, 10); }); },
                    unsafe, Reason::commentPastEnd},
        // libarchive's seeking reader looks for the end record only in the last 16 KiB; further
        // back it reads by the local headers, which hold no modes, so the link is a file.
        RefusalCase{"EndRecordFurtherFromTheEndThanSomeReadersLook",
                    [] {
                        // The link gives the case something to lose. A reader that falls back to
                        // local headers, which carry no mode, would write it as a regular file.
                        RawZip zip = package();
                        zip.entries.push_back({.name = "Ampervale/Data/current", .data = "grid.dat", .attributes = 0120777u << 16});
                        // The 22-byte end record plus 16,362 comment bytes puts the end record's
                        // start 16,384 bytes from the end, one byte further than the 16,361-byte
                        // comment that LongestCommentEveryReaderLooksPast accepts.
                        zip.comment = std::string(16'362, 'c');
                        return zip.bytes();
                    },
                    unsafe, Reason::endRecordTooFarFromEnd},
        RefusalCase{"BytesOtherThanZerosAfterTheEndRecord",
                    [] { return package().bytes() + std::string(100, '\0') + "junk"; }, unsafe, Reason::bytesAfterEndRecord},
        RefusalCase{"EndRecordInTheArchiveComment", [] { return endRecordInTheComment(""); }, unsafe,
                    Reason::endRecordInComment},
        RefusalCase{"EndRecordWithAZip64LocatorInTheArchiveComment", [] { return endRecordInTheComment(strayLocator()); },
                    unsafe, Reason::endRecordInComment},
        RefusalCase{"EndRecordOnAnotherDisk",
                    [] { return patched([](std::string& b, const RawLayout& at, auto&) { put16(b, at.end + End::disk, 1); }); },
                    unsafe, Reason::endRecordDisks},
        RefusalCase{"Zip64LocatorCountingTwoDisks",
                    [] {
                        // Only the ZIP64 locator carries a total disk count, so these cases need a
                        // ZIP64 archive.
                        RawZip zip = package();
                        zip.zip64 = true;
                        // Two disks, while the archive is a single file.
                        return patched(zip, [](std::string& b, const RawLayout& at, auto&) { put32(b, at.locator + Locator::disks, 2); });
                    },
                    unsafe, Reason::locatorDisks},
        RefusalCase{"Zip64LocatorCountingNoDisk",
                    [] { return patchedZip64([](std::string& b, const RawLayout& at) { put32(b, at.locator + Locator::disks, 0); }); },
                    unsafe, Reason::locatorDisks},
        RefusalCase{"Zip64EndRecordOnAnotherDiskByItsLocator",
                    [] { return patchedZip64([](std::string& b, const RawLayout& at) { put32(b, at.locator + Locator::disk, 1); }); },
                    unsafe, Reason::locatorDisks},
        RefusalCase{"Zip64DirectoryOnAnotherDisk",
                    [] {
                        // Directory-disk field of the ZIP64 end record set to 1.
                        return patchedZip64([](std::string& b, const RawLayout& at) { put32(b, at.zip64End + Zip64End::directoryDisk, 1); });
                    },
                    unsafe, Reason::zip64EndDisks},
        RefusalCase{"Zip64EndRecordOnAnotherDisk",
                    [] {
                        // Same construction as patchedZip64, written out in full.
                        RawZip zip = package();
                        zip.zip64 = true;
                        // The ZIP64 end record claims to be on disk 1 while the locator and end
                        // record say disk 0.
                        return patched(zip, [](std::string& b, const RawLayout& at, auto&) { put32(b, at.zip64End + Zip64End::disk, 1); });
                    },
                    unsafe, Reason::zip64EndDisks},
        RefusalCase{"PlainCountDifferingFromTheZip64Count",
                    [] {
                        RawZip zip = package();
                        zip.zip64 = true;
                        // Only the plain end record changes, so its counts disagree with the ZIP64
                        // end record's counts of the real entries.
                        return patched(zip, [](std::string& b, const RawLayout& at, const RawZip& z) {
                            // Both plain count fields, so they agree with each other and only the
                            // comparison with ZIP64 can refuse the case.
                            put16(b, at.end + End::diskCount, std::uint32_t(z.entries.size() + 1));
                            put16(b, at.end + End::count, std::uint32_t(z.entries.size() + 1));
                        });
                    },
                    unsafe, Reason::endRecordsDisagree},
        RefusalCase{"PlainOffsetDifferingFromTheZip64Offset",
                    [] {
                        RawZip zip = package();
                        zip.zip64 = true;
                        return patched(zip, [](std::string& b, const RawLayout& at, auto&) {
                            // One byte past the real directory. The ZIP64 end record still holds
                            // the true offset.
                            put32(b, at.end + End::offset, std::uint32_t(at.directory + 1));
                        });
                    },
                    unsafe, Reason::endRecordsDisagree},
        RefusalCase{"CountOneShort",
                    [] {
                        // No ZIP64 record here, so the plain counts are the only ones, and
                        // refusing them needs a count against the records actually found.
                        return patched([](std::string& b, const RawLayout& at, const RawZip& z) {
                            // For n entries both plain fields say n - 1. Each is one short of the
                            // records in the directory, yet they still agree with each other.
                            put16(b, at.end + End::diskCount, std::uint32_t(z.entries.size() - 1));
                            put16(b, at.end + End::count, std::uint32_t(z.entries.size() - 1));
                        });
                    },
                    unsafe, Reason::countDiffers},
        RefusalCase{"Zip64CountOneShort",
                    [] {
                        RawZip zip = package();
                        zip.zip64 = true;
                        // The ZIP64 end record's 32-bit-wide offsets here hold 64-bit counts, and
                        // put32 writes only their low halves. The high halves stay zero for counts
                        // this small.
                        return patched(zip, [](std::string& b, const RawLayout& at, const RawZip& z) {
                            put32(b, at.zip64End + Zip64End::diskCount, std::uint32_t(z.entries.size() - 1));
                            put32(b, at.zip64End + Zip64End::count, std::uint32_t(z.entries.size() - 1));
                        });
                    },
                    unsafe, Reason::countDiffers},
        // The directory's records.
        RefusalCase{"DirectorySizeLeavingPartOfARecord",
                    [] {
                        // An insert shifts the end record, so its size field is then found at
                        // at.end + 10, not at.end.
                        return patched([](std::string& b, const RawLayout& at, auto&) {
                            // Ten zero bytes after the last record, which is fewer than the
                            // 46-byte fixed part of a record.
                            b.insert(at.end, 10, '\0');
                            // Growing the directory size by the same 10 keeps the directory ending
                            // right at the end record. The only fault left is the partial record.
                            add32(b, at.end + 10 + End::size, 10);
                        });
                    },
                    unsafe, Reason::directoryPartRecord},
        RefusalCase{"DirectorySizeCuttingARecord",
                    [] {
                        return patched([](std::string& b, const RawLayout& at, auto&) {
                            // A one-byte comment on the last record that is not actually there.
                            // The record now reaches one byte past the directory's recorded size,
                            // into the end record.
                            put16(b, at.records.back() + Record::commentLength, 1);
                        });
                    },
                    unsafe, Reason::directoryCutsRecord},
        RefusalCase{"DamagedRecordSignature",
                    [] { return patched([](std::string& b, const RawLayout& at, auto&) { put32(b, at.records[1], 0x02014b51); }); },
                    readerError, Reason::damagedDirectory},
        RefusalCase{"ExtraFieldRunningPastItsBlock",
                    [] {
                        RawZip zip = package();
                        // An unknown extra field whose length field claims more bytes than the two
                        // that follow, so it runs out of the record's extra block.
                        zip.entries[indexOf(zip, "Ampervale/a.txt")].centralExtra = std::string("\x99\x99\x10\x00" "ab", 6);
                        return zip.bytes();
                    },
                    readerError, Reason::damagedExtraField},
        RefusalCase{"TwoZip64FieldsInOneRecord",
                    [] {
                        RawZip zip = package();
                        // Two ZIP64 extra fields, each with length zero. A reader taking the first
                        // and one taking the last could read different figures.
                        zip.entries[indexOf(zip, "Ampervale/a.txt")].centralExtra = std::string("\x01\x00\x00\x00\x01\x00\x00\x00", 8);
                        return zip.bytes();
                    },
                    unsafe, Reason::twoZip64Fields},
        RefusalCase{"Zip64FieldTooShortForItsFigures",
                    [] {
                        RawZip zip = package();
                        const std::size_t a = indexOf(zip, "Ampervale/a.txt");
                        // A ZIP64 field holding four bytes. Because compressed size alone is
                        // escaped, it must supply one eight-byte figure.
                        zip.entries[a].centralExtra = std::string("\x01\x00\x04\x00\x0b\x00\x00\x00", 8);
                        return patched(zip, [a](std::string& b, const RawLayout& at, auto&) {
                            // The 0xFFFFFFFF escape tells readers to take the compressed size from
                            // the ZIP64 field.
                            put32(b, at.records[a] + Record::compressedSize, 0xFFFFFFFF);
                        });
                    },
                    readerError, Reason::zip64FieldShort},
        RefusalCase{"EscapedSizeWithoutItsZip64Field",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        return patched([a](std::string& b, const RawLayout& at, auto&) {
                            // Escaped uncompressed size with no ZIP64 field at all to supply the
                            // real figure.
                            put32(b, at.records[a] + Record::uncompressedSize, 0xFFFFFFFF);
                        });
                    },
                    readerError, Reason::zip64FigureWithoutField},
        RefusalCase{"UnicodePathFieldInTheDirectoryNamingAnotherPath",
                    [] {
                        RawZip zip = package();
                        // The field names a path other than the stored "Ampervale/a.txt", in the
                        // directory only. The placeholder CRC is not what the refusal depends on.
                        zip.entries[indexOf(zip, "Ampervale/a.txt")].centralExtra = unicodePathField("Ampervale/c.txt");
                        return zip.bytes();
                    },
                    unsafe, Reason::unicodePathDiffers},
        RefusalCase{"EntryStartingOnAnotherDisk",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        // Disk-number-start 1 on a single-file archive.
                        return patched([a](std::string& b, const RawLayout& at, auto&) { put16(b, at.records[a] + Record::disk, 1); });
                    },
                    unsafe, Reason::entryOnAnotherDisk},
        RefusalCase{"EncryptedEntry",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        return patched([a](std::string& b, const RawLayout& at, auto&) {
                            // Flag bit 0 set in both headers, so the reader reaches its encryption
                            // rule rather than a flag mismatch.
                            put16(b, at.records[a] + Record::flags, 1);
                            put16(b, at.locals[a] + Local::flags, 1);
                        });
                    },
                    readerError, Reason::encrypted},
        RefusalCase{"UnsupportedCompressionMethod",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        return patched([a](std::string& b, const RawLayout& at, auto&) {
                            // Method 12 in both headers, so it is the method itself, not a
                            // disagreement, that gets refused.
                            put16(b, at.records[a] + Record::method, 12);
                            put16(b, at.locals[a] + Local::method, 12);
                        });
                    },
                    readerError, Reason::unsupportedMethod},
        RefusalCase{"VersionNeeded63", [] { return withFieldOfA(Record::version, Local::version, 63); }, unsafe,
                    Reason::versionNeeded},
        RefusalCase{"VersionNeededFFFF", [] { return withFieldOfA(Record::version, Local::version, 0xFFFF); }, unsafe,
                    Reason::versionNeeded},
        // unzip 6.0 reads up to version 4.6 and skips later entries.
        RefusalCase{"VersionNeeded47", [] { return withFieldOfA(Record::version, Local::version, 47); }, unsafe,
                    Reason::versionNeeded},
        RefusalCase{"VersionNeeded63InTheLocalHeaderOnly",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        // Only the local header asks for version 6.3. The directory keeps its
                        // original value, and the refusal must name the local rule.
                        return patched([a](std::string& b, const RawLayout& at, auto&) { put16(b, at.locals[a] + Local::version, 63); });
                    },
                    unsafe, Reason::localVersionNeeded},
        RefusalCase{"VersionNeeded63InTheDirectoryOnly",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        // Only the directory record asks for version 6.3, and the same rule as for
                        // both headers is expected.
                        return patched([a](std::string& b, const RawLayout& at, auto&) { put16(b, at.records[a] + Record::version, 63); });
                    },
                    unsafe, Reason::versionNeeded},
        RefusalCase{"PatchedDataFlag", [] { return withFieldOfA(Record::flags, Local::flags, 0x0020); }, unsafe,
                    Reason::patchedData},
        // Names that unpackers decode differently: bytes that are no UTF-8 (code page 437 to some,
        // Latin-1 to others), and composed or not.
        // unzip translates names from DOS and OS/2 from an OEM code page; bsdtar and 7z do not.
        RefusalCase{"UTF8NameWithoutTheUTF8FlagFromOS2",
                    [] { return with({.name = "Ampervale/说明.txt", .data = "read me", .madeBy = 6 << 8 | 20, .attributes = 0}); },
                    unsafe, Reason::nameInOEMCodePage},
        RefusalCase{"GBKNameWithoutAUnicodePathField", [] { return withUnicodeNamed(gbkName, "", ""); }, unsafe,
                    Reason::nameInOEMCodePage},
        RefusalCase{"UTF8NameWithoutTheUTF8FlagFromDOS",
                    [] { return with({.name = "Ampervale/说明.txt", .data = "read me", .madeBy = 20, .attributes = 0}); },
                    unsafe, Reason::nameInOEMCodePage},
        RefusalCase{"NameNotUTF8WithoutTheUTF8Flag", [] { return with({.name = "Ampervale/caf\xe9.txt", .data = "read me"}); },
                    unsafe, Reason::nameNotUTF8},
        // bsdtar composes a decomposed name under the UTF-8 flag or from a Unicode path field.
        RefusalCase{"NameInDecomposedFormUnderTheUTF8Flag",
                    [] { return with({.name = "Ampervale/re\xcc\x81" "adme.txt", .data = "read me", .flags = 0x0800}); },
                    unsafe, Reason::decomposedName},
        RefusalCase{"DecomposedNameInAUnicodePathField",
                    [] {
                        // "é.txt", stored in GBK, decomposed in the field.
                        const std::string gbk = "Ampervale/\xa8\xa6.txt", nfd = "Ampervale/e\xcc\x81.txt";
                        // The same field in both headers, with a CRC of the GBK stored name, so
                        // only the decomposed form of the field's name can refuse it.
                        return withUnicodeNamed(gbk, unicodePathFieldFor(gbk, nfd), unicodePathFieldFor(gbk, nfd));
                    },
                    unsafe, Reason::decomposedName},
        // bsdtar takes the local header's field, and composes its name.
        RefusalCase{"DecomposedNameInALocalUnicodePathFieldOnly",
                    [] {
                        // "e" followed by a combining acute accent: the decomposed form of é.
                        const std::string nfd = "Ampervale/re\xcc\x81" "adme.txt";
                        // The stored name and local field agree, and no directory field exists.
                        // Only a reader that takes the local field and composes it reads a
                        // different name.
                        return with({.name = nfd, .data = "read me", .localExtra = unicodePathFieldFor(nfd, nfd)});
                    },
                    unsafe, Reason::decomposedName},
        // Unicode path fields that readers take differently.
        RefusalCase{"UnicodePathFieldOfAnotherStoredName",
                    [] {
                        // The field's CRC is that of "Ampervale/x.txt", not of the stored GBK
                        // name. A reader checking the CRC ignores the field, while one that does
                        // not check takes it.
                        const std::string field = unicodePathFieldFor(gbkName, "Ampervale/数据/说明.txt", "Ampervale/x.txt");
                        // Used for both headers, so the refusal is not about local and directory
                        // disagreeing.
                        return withUnicodeNamed(gbkName, field, field);
                    },
                    unsafe, Reason::unicodePathDiffers},
        // A reader that ignores the field would write the file into another folder.
        RefusalCase{"UnicodePathFieldNamingAnotherASCIIFolder",
                    [] {
                        // The field's folder is Mods, while the stored name's first folder after
                        // Ampervale is not.
                        const std::string field = unicodePathFieldFor(gbkName, "Ampervale/Mods/说明.txt");
                        return withUnicodeNamed(gbkName, field, field);
                    },
                    unsafe, Reason::unicodePathDiffers},
        RefusalCase{"UnicodePathFieldUnderTheUTF8Flag",
                    [] {
                        const std::string field = unicodePathFieldFor(gbkName, "Ampervale/数据/说明.txt");
                        // Flag 0x0800 declares the stored name already UTF-8. A reader trusting
                        // the flag uses the GBK bytes as the name, while one preferring the field
                        // uses the field.
                        return withUnicodeNamed(gbkName, field, field, 0x0800);
                    },
                    unsafe, Reason::unicodePathDiffers},
        RefusalCase{"UnicodePathFieldWithoutTheStoredNamesFolderSlash",
                    [] {
                        const std::string folder = "Ampervale/\xca\xfd\xbe\xdd/";
                        // The field drops the trailing slash, so a reader taking it sees a file
                        // where the stored name marks a folder.
                        const std::string field = unicodePathFieldFor(folder, "Ampervale/数据");
                        // Attributes 0x10 mark a DOS folder, and madeBy 20 gives host 0.
                        return with({.name = folder, .madeBy = 20, .attributes = 0x10, .localExtra = field, .centralExtra = field});
                    },
                    unsafe, Reason::unicodePathDiffers},
        RefusalCase{"TwoUnicodePathFieldsNamingTwoPaths",
                    [] {
                        // Both fields carry a valid CRC of the stored name but name two different
                        // files, so a reader taking the first and one taking the last disagree.
                        const std::string fields = unicodePathFieldFor(gbkName, "Ampervale/数据/说明.txt")
                            + unicodePathFieldFor(gbkName, "Ampervale/数据/其他.txt");
                        return withUnicodeNamed(gbkName, fields, fields);
                    },
                    unsafe, Reason::unicodePathDiffers},
        // bsdtar reading from a pipe goes by the local header's stored name.
        RefusalCase{"UnicodePathFieldInTheDirectoryOnly",
                    [] { return withUnicodeNamed(gbkName, unicodePathFieldFor(gbkName, "Ampervale/数据/说明.txt"), ""); },
                    unsafe, Reason::localUnicodePathDiffers},
        // Type signs that unpackers weigh differently.
        RefusalCase{"LinkBitsFromAHostThatIsNotUnix",
                    [] { return with({.name = "Ampervale/l2", .data = "a.txt", .madeBy = 20, .attributes = 0120777u << 16}); },
                    unsafe, Reason::linkBitsFromOtherHost},
        RefusalCase{"ModeBitsFromAtari",
                    [] { return with({.name = "Ampervale/run.sh", .data = "#!/bin/sh\n", .madeBy = 5 << 8 | 20, .attributes = 0100755u << 16}); },
                    unsafe, Reason::modeFromOtherHost},
        RefusalCase{"ModeBitsFromAtheOS",
                    [] { return with({.name = "Ampervale/run.sh", .data = "#!/bin/sh\n", .madeBy = 30 << 8 | 20, .attributes = 0100755u << 16}); },
                    unsafe, Reason::modeFromOtherHost},
        RefusalCase{"DeviceMode",
                    [] { return with({.name = "Ampervale/dev", .data = "x", .attributes = 0020644u << 16}); }, unsafe, Reason::specialFileMode},
        RefusalCase{"FolderModeOnANameWithoutSlashHoldingData",
                    [] {
                        // A folder mode on a name without a trailing slash, carrying 28 bytes that
                        // a reader creating a folder would drop.
                        return with({.name = "Ampervale/notes", .data = "28 bytes that would be lost.", .attributes = 0040755u << 16});
                    },
                    unsafe, Reason::folderModeWithoutSlash},
        RefusalCase{"DOSFolderAttributeBesideAFilesMode",
                    [] { return with({.name = "Ampervale/doc.txt", .data = "doc", .attributes = 0100644u << 16 | 0x10}); },
                    unsafe, Reason::dosFolderWithoutSlash},
        RefusalCase{"DOSVolumeLabelAttributeFromOS2",
                    [] { return with({.name = "Ampervale/doc.txt", .data = "doc", .madeBy = 6 << 8 | 20, .attributes = 0x08}); },
                    unsafe, Reason::dosVolumeLabel},
        RefusalCase{"LinkBitsOnANameWithATrailingSlash",
                    [] { return with({.name = "Ampervale/up/", .attributes = 0120777u << 16}); }, unsafe, Reason::linkBitsWithSlash},
        RefusalCase{"RecordFormatInternalAttributeOnALink",
                    [] {
                        // The link's bytes are valid before the patch, so the internal attribute
                        // alone decides the outcome.
                        RawZip zip = package();
                        zip.entries.push_back({.name = "Ampervale/Data/current", .data = "grid.dat", .attributes = 0120777u << 16});
                        return patched(zip, [](std::string& b, const RawLayout& at, auto&) {
                            // Internal attributes of the appended link's record set to 0x0004 in
                            // the directory only.
                            put16(b, at.records.back() + Record::internalAttributes, 0x0004);
                        });
                    },
                    unsafe, Reason::recordFormatAttribute},
        RefusalCase{"FolderHoldingData",
                    [] {
                        // A folder by both its slash and its modes, yet it holds data.
                        return with({.name = "Ampervale/empty/", .data = "28 bytes that would be lost.",
                                     .attributes = 0040755u << 16 | 0x10});
                    },
                    unsafe, Reason::folderHoldingData},
        // Local headers, descriptors and data against their records.
        RefusalCase{"LocalHeaderNotWhereTheDirectoryPutsIt",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        // The signature at the local header's recorded position is changed, so no
                        // local header is found where the directory puts it.
                        return patched([a](std::string& b, const RawLayout& at, auto&) { put32(b, at.locals[a], 0x04034b51); });
                    },
                    unsafe, Reason::localHeaderMissing},
        RefusalCase{"DataRunningIntoTheDirectory",
                    [] {
                        RawZip zip = package();
                        // The last entry becomes deflated, so its compressed size is free to run
                        // past its data.
                        zip.entries.back().deflate = true;
                        return patched(zip, [](std::string& b, const RawLayout& at, auto&) {
                            // Eight more compressed bytes in both headers, so the data claims to
                            // extend eight bytes into the directory that follows it.
                            add32(b, at.records.back() + Record::compressedSize, 8);
                            add32(b, at.locals.back() + Local::compressedSize, 8);
                        });
                    },
                    unsafe, Reason::dataIntoDirectory},
        RefusalCase{"NamesOfEqualLengthTradedWithTheLocalHeaders",
                    [] {
                        // Only used to look up indices. patched() rebuilds the same package for
                        // the bytes.
                        const RawZip zip = package();
                        const std::size_t a = indexOf(zip, "Ampervale/a.txt"), b = indexOf(zip, "Ampervale/b.txt");
                        return patched([a, b](std::string& bytes, const RawLayout& at, auto&) {
                            // Both names are 15 bytes, so the replacements overwrite in place and
                            // no offset moves.
                            bytes.replace(at.locals[a] + Local::name, 15, "Ampervale/b.txt");
                            bytes.replace(at.locals[b] + Local::name, 15, "Ampervale/a.txt");
                        });
                    },
                    unsafe, Reason::localNameDiffers},
        RefusalCase{"LocalMethodDiffering",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        // The local header says deflate (method 8) for an entry stored in the data
                        // and the directory.
                        return patched([a](std::string& b, const RawLayout& at, auto&) { put16(b, at.locals[a] + Local::method, 8); });
                    },
                    unsafe, Reason::localMethodDiffers},
        RefusalCase{"DataDescriptorFlaggedInTheLocalHeaderOnly",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        // Flag bit 3 (data descriptor) only in the local header of an entry
                        // written with no descriptor.
                        return patched([a](std::string& b, const RawLayout& at, auto&) { put16(b, at.locals[a] + Local::flags, 0x0008); });
                    },
                    unsafe, Reason::localFlagsDiffer},
        RefusalCase{"DeflateOptionFlagsDiffering",
                    [] {
                        const std::size_t b = indexOf(package(), "Ampervale/b.txt");
                        // b.txt is deflated, so bit 1 is one of its deflate option bits, set
                        // locally only.
                        return patched([b](std::string& bytes, const RawLayout& at, auto&) { put16(bytes, at.locals[b] + Local::flags, 0x0002); });
                    },
                    unsafe, Reason::localFlagsDiffer},
        RefusalCase{"UTF8FlagInTheLocalHeaderOnly",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        // The language-encoding bit (0x0800) set locally only, so the two headers
                        // would have names decoded differently.
                        return patched([a](std::string& b, const RawLayout& at, auto&) { put16(b, at.locals[a] + Local::flags, 0x0800); });
                    },
                    unsafe, Reason::localFlagsDiffer},
        // 7z stops at a "Headers Error" on any flag set in one header only.
        RefusalCase{"FlagBit4InTheLocalHeaderOnly", [] { return withFlagBitOfAIn(true, 4); }, unsafe, Reason::localOtherFlagsDiffer},
        RefusalCase{"FlagBit7InTheLocalHeaderOnly", [] { return withFlagBitOfAIn(true, 7); }, unsafe, Reason::localOtherFlagsDiffer},
        RefusalCase{"FlagBit8InTheLocalHeaderOnly", [] { return withFlagBitOfAIn(true, 8); }, unsafe, Reason::localOtherFlagsDiffer},
        RefusalCase{"FlagBit9InTheLocalHeaderOnly", [] { return withFlagBitOfAIn(true, 9); }, unsafe, Reason::localOtherFlagsDiffer},
        RefusalCase{"FlagBit10InTheLocalHeaderOnly", [] { return withFlagBitOfAIn(true, 10); }, unsafe, Reason::localOtherFlagsDiffer},
        RefusalCase{"FlagBit12InTheLocalHeaderOnly", [] { return withFlagBitOfAIn(true, 12); }, unsafe, Reason::localOtherFlagsDiffer},
        RefusalCase{"FlagBit14InTheLocalHeaderOnly", [] { return withFlagBitOfAIn(true, 14); }, unsafe, Reason::localOtherFlagsDiffer},
        RefusalCase{"FlagBit4InTheDirectoryOnly", [] { return withFlagBitOfAIn(false, 4); }, unsafe, Reason::localOtherFlagsDiffer},
        RefusalCase{"FlagBit14InTheDirectoryOnly", [] { return withFlagBitOfAIn(false, 14); }, unsafe, Reason::localOtherFlagsDiffer},
        RefusalCase{"LocalCRCDiffering",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        // The stored CRC in the local header is off by one, while the directory
                        // keeps the true one.
                        return patched([a](std::string& b, const RawLayout& at, auto&) { add32(b, at.locals[a] + Local::crc, 1); });
                    },
                    unsafe, Reason::localCRCDiffers},
        RefusalCase{"LocalCompressedSizeDiffering",
                    [] {
                        const std::size_t b = indexOf(package(), "Ampervale/b.txt");
                        return patched([b](std::string& bytes, const RawLayout& at, auto&) {
                            // b.txt is the deflated entry, so its compressed and uncompressed
                            // sizes differ and each can be changed on its own.
                            add32(bytes, at.locals[b] + Local::compressedSize, 1);
                        });
                    },
                    unsafe, Reason::localSizesDiffer},
        RefusalCase{"LocalUncompressedSizeDiffering",
                    [] {
                        const std::size_t b = indexOf(package(), "Ampervale/b.txt");
                        return patched([b](std::string& bytes, const RawLayout& at, auto&) {
                            // The local uncompressed size is one larger than the directory's, with
                            // the data left as it is.
                            add32(bytes, at.locals[b] + Local::uncompressedSize, 1);
                        });
                    },
                    unsafe, Reason::localSizesDiffer},
        RefusalCase{"DataDescriptorDiffering",
                    [] {
                        RawZip zip = package();
                        const std::size_t b = indexOf(zip, "Ampervale/b.txt");
                        // b.txt now gets a data descriptor after its data.
                        zip.entries[b].descriptor = true;
                        // Assumes bytes() deflates b.txt to the same output as
                        // TestSupport::deflated, so this length marks where the descriptor begins.
                        const std::size_t stored = TestSupport::deflated(zip.entries[b].data).size();
                        return patched(zip, [b, stored](std::string& bytes, const RawLayout& at, auto&) {
                            // at.data[b] is where b's compressed data starts, and the descriptor
                            // follows it. The + 4 skips its signature to reach the CRC.
                            add32(bytes, at.data[b] + stored + 4, 1); // the descriptor's CRC
                        });
                    },
                    unsafe, Reason::descriptorDiffers},
        RefusalCase{"UnicodePathFieldInALocalHeaderNamingAnotherPath",
                    [] {
                        RawZip zip = package();
                        // Like the directory case, with the field in the local header only.
                        zip.entries[indexOf(zip, "Ampervale/a.txt")].localExtra = unicodePathField("Ampervale/c.txt");
                        return zip.bytes();
                    },
                    unsafe, Reason::localUnicodePathDiffers},
        RefusalCase{"StoredEntryWhoseSizesDiffer",
                    [] {
                        const std::size_t a = indexOf(package(), "Ampervale/a.txt");
                        // Both headers agree on an uncompressed size one larger than the
                        // compressed size, which a stored entry cannot have.
                        return patched([a](std::string& b, const RawLayout& at, auto&) {
                            add32(b, at.records[a] + Record::uncompressedSize, 1);
                            add32(b, at.locals[a] + Local::uncompressedSize, 1);
                        });
                    },
                    unsafe, Reason::storedSizesDiffer},
        RefusalCase{"StoredDataHoldingADescriptorOfItsStart", [] { return storedDataHoldingADescriptorOfItsStart(); }, unsafe,
                    Reason::descriptorInsideStoredData},
        // Past the first 256 KiB that the check reads at once.
        RefusalCase{"StoredDataHoldingADescriptorOfItsFirst300KB",
                    [] { return storedDataHoldingADescriptorOfItsStart(300'000); }, unsafe, Reason::descriptorInsideStoredData},
        // Without the signature a streaming reader cannot tell where stored data ends.
        RefusalCase{"StoredEntryWithADescriptorWithoutItsSignature",
                    [] {
                        // A stored entry whose descriptor has no signature. A streaming reader has
                        // no marker at which to end the data.
                        return with({.name = "Ampervale/run.sh", .data = "#!/bin/sh\necho harmless\n", .attributes = 0100755u << 16,
                                     .descriptor = true, .descriptorSignature = false});
                    },
                    unsafe, Reason::storedDescriptorWithoutSignature},
        // A link's data must be as long as its records say, as a file's must.
        RefusalCase{"LinkDeliveringMoreThanItsRecordedSize", [] { return linkRecordedAs(-1); }, "安装包链接无效。", std::nullopt},
        RefusalCase{"LinkDeliveringLessThanItsRecordedSize", [] { return linkRecordedAs(1); }, "安装包链接无效。", std::nullopt},
        // What lies between the entries.
        RefusalCase{"HiddenLocalEntryBetweenEntries",
                    [] {
                        RawZip zip = package();
                        // A complete local entry for run.sh placed before b.txt's local header. No
                        // directory record points at it, so only a reader walking local headers
                        // would unpack it.
                        zip.entries[indexOf(zip, "Ampervale/b.txt")].before = TestSupport::localEntry(hiddenScript());
                        return zip.bytes();
                    },
                    unsafe, Reason::bytesBetweenEntries},
        RefusalCase{"BytesBeforeTheFirstEntry",
                    [] {
                        RawZip zip = package();
                        // Bytes before the first local header, as a self-extracting stub would
                        // leave. The check that refuses them is the same one that catches gaps
                        // between entries.
                        zip.entries.front().before = "MZ self-extractor stub";
                        return zip.bytes();
                    },
                    unsafe, Reason::bytesBetweenEntries},
        RefusalCase{"HiddenLocalEntryBeforeTheDirectory",
                    [] {
                        RawZip zip = package();
                        // A local entry after the last entry's data and before the directory,
                        // again listed by no record.
                        zip.afterEntries = TestSupport::localEntry(hiddenScript());
                        return zip.bytes();
                    },
                    unsafe, Reason::bytesBeforeDirectory},
        RefusalCase{"EntryInsideAnotherEntrysData",
                    [] {
                        // A streaming reader unpacks pack.bin whole; one going by the directory
                        // also finds run.sh inside it.
                        RawZip zip = package();
                        // pack.bin's whole data is a local entry of run.sh, so a streaming reader
                        // writes it as one file.
                        zip.entries.push_back({.name = "Ampervale/pack.bin", .data = TestSupport::localEntry(hiddenScript())});
                        RawEntry inside = hiddenScript();
                        RawLayout at;
                        // A first build only to learn where pack.bin's local header lands.
                        // Appending `inside` afterwards adds nothing before it, so the position
                        // stays valid.
                        zip.bytes(&at);
                        // With no local extra on pack.bin, its data starts right after its name.
                        // The embedded run.sh header sits exactly there, and the second record
                        // points at it.
                        inside.localAt = at.locals.back() + Local::name + zip.entries.back().name.size();
                        zip.entries.push_back(inside);
                        return zip.bytes();
                    },
                    unsafe, Reason::sharedBytes},
        // Compressed data that does not end where its entry does.
        RefusalCase{"DeflateStreamEndingBeforeItsCompressedSize",
                    [] {
                        RawZip zip = package();
                        RawEntry& b = zip.entries[indexOf(zip, "Ampervale/b.txt")];
                        // The compressed size includes four zero bytes after the stream's final
                        // block, so the stream ends before the entry does.
                        b.compressed = TestSupport::deflated(b.data) + std::string(4, '\0');
                        return zip.bytes();
                    },
                    readerError, Reason::dataAfterStreamEnd},
        // The stream ends exactly where the first read of compressed data does.
        RefusalCase{"DeflateStreamEndingAtAReadBoundaryBeforeItsCompressedSize",
                    [] {
                        RawZip zip = package();
                        RawEntry& b = zip.entries[indexOf(zip, "Ampervale/b.txt")];
                        // A 262,144-byte stream (256 KiB) of stored blocks. Its end falls exactly
                        // at the boundary of the reader's first read, and b.data changes to match
                        // what it decodes to.
                        std::tie(b.compressed, b.data) = deflateStreamOfSize(256 * 1024);
                        *b.compressed += std::string(4, '\0');
                        return zip.bytes();
                    },
                    readerError, Reason::dataAfterStreamEnd},
        RefusalCase{"DeflateStreamCutShort",
                    [] {
                        RawZip zip = package();
                        RawEntry& b = zip.entries[indexOf(zip, "Ampervale/b.txt")];
                        const std::string whole = TestSupport::deflated(b.data);
                        // Three bytes short, so the inflater reaches the end of the entry before
                        // the stream's final block ends.
                        b.compressed = whole.substr(0, whole.size() - 3);
                        return zip.bytes();
                    },
                    readerError, Reason::streamCutShort},
        RefusalCase{"DamagedDeflateData",
                    [] {
                        RawZip zip = package();
                        // Sixteen 0xFF bytes in place of b.txt's compressed data, which the
                        // inflater cannot decode.
                        zip.entries[indexOf(zip, "Ampervale/b.txt")].compressed = std::string(16, '\xff');
                        return zip.bytes();
                    },
                    readerError, Reason::damagedCompressedData}),
    TestSupport::ByCaseName());

// Packages that packers write and every unpacker reads alike.
struct AcceptedCase {
    // Printed as the test's name through ByCaseName, so it must be unique.
    const char* name;
    // Called once per test run to produce the archive bytes.
    std::function<std::string()> bytes;
};

void PrintTo(const AcceptedCase& accepted, std::ostream* out)
{
    *out << accepted.name;
}

// Unlike ZipRefusal, installs no earlier version first. Success alone is checked.
class ZipAcceptance : public InstallTest, public testing::WithParamInterface<AcceptedCase> {};

TEST_P(ZipAcceptance, InstallsEveryFile)
{
    const fs::path archive = temp.path() / "cache" / "accepted.zip";
    writeFile(archive, GetParam().bytes());
    // Not wrapped in a try, so any refusal fails the test as an uncaught exception.
    const auto installed = PackageInstaller::install(archive, releaseFor(archive, "2.0.0"), base(), config, {});
    EXPECT_EQ(readFile(game() / "a.txt"), "first file\n");
    // The first 25 characters: the 24-byte first line "second file, deflated 0\n" plus the first
    // letter of the second line.
    EXPECT_EQ(readFile(game() / "b.txt").substr(0, 25), "second file, deflated 0\ns");
    EXPECT_EQ(readFile(game() / "Data" / "last.bin"), std::string(64, 'L'));
    // verify's count must equal the number of files install reported, so every installed file is
    // also found by verification.
    EXPECT_EQ(PackageInstaller::verify(game(), {}), installed.files.size());
}

// The cases reuse package(), so the expectations in InstallsEveryFile fit every case.
INSTANTIATE_TEST_SUITE_P(
    Packages, ZipAcceptance,
    testing::Values(
        AcceptedCase{"AsWritten", [] { return package().bytes(); }},
        // A ZIP written to a pipe is padded with zeros to whole blocks of 10,240 bytes.
        AcceptedCase{"ZeroPaddingAfterTheEndRecord",
                     [] {
                         std::string bytes = package().bytes();
                         // Pads to the next whole 10,240-byte block. A 3,000-byte archive gets
                         // 7,240 zeros, and one already a multiple of 10,240 gets a full extra
                         // block of zeros.
                         return bytes + std::string(10'240 - bytes.size() % 10'240, '\0');
                     }},
        AcceptedCase{"DataDescriptorsAfterEveryFile",
                     [] {
                         RawZip zip = package();
                         // Folders, whose names end in '/', carry no data, so only files get
                         // descriptors.
                         for (auto& entry : zip.entries)
                             entry.descriptor = entry.name.back() != '/';
                         return zip.bytes();
                     }},
        // As Info-ZIP's zip writes them.
        AcceptedCase{"UTF8NamesWithoutTheFlag",
                     [] {
                         RawZip zip = package();
                         // The folder carries both a Unix folder mode and the DOS folder attribute
                         // 0x10, with default flags, so no UTF-8 flag is set.
                         zip.entries.push_back({.name = "Ampervale/数据/", .attributes = 0040755u << 16 | 0x10});
                         // A UTF-8 name with no flag, under a folder also listed as its own entry.
                         zip.entries.push_back({.name = "Ampervale/数据/说明.txt", .data = "read me"});
                         return zip.bytes();
                     }},
        // A deflated entry's end is where its stream ends: a streaming reader needs no signature.
        AcceptedCase{"DeflatedFilesWithDescriptorsWithoutSignatures",
                     [] {
                         RawZip zip = package();
                         for (auto& entry : zip.entries)
                             if (entry.deflate) {
                                 entry.descriptor = true;
                                 entry.descriptorSignature = false;
                             }
                         return zip.bytes();
                     }},
        AcceptedCase{"ComposedUTF8NamesFlaggedAsSuch",
                     [] {
                         RawZip zip = package();
                         // é as the single composed character, under flag 0x0800.
                         zip.entries.push_back({.name = "Ampervale/说明/r\xc3\xa9" "adme.txt", .data = "read me", .flags = 0x0800});
                         return zip.bytes();
                     }},
        // As far back from the end as every reader looks for the end record.
        AcceptedCase{"LongestCommentEveryReaderLooksPast",
                     [] {
                         RawZip zip = package();
                         // End record plus comment is 22 + 16,361 = 16,383 bytes, one less than
                         // the comment EndRecordFurtherFromTheEndThanSomeReadersLook refuses.
                         zip.comment = std::string(16'361, 'c');
                         return zip.bytes();
                     }},
        AcceptedCase{"Zip64SizesAndDescriptors",
                     [] {
                         RawZip zip = package();
                         for (auto& entry : zip.entries) {
                             // ZIP64 size fields on every entry, and descriptors on files only, as
                             // for DataDescriptorsAfterEveryFile.
                             entry.zip64Sizes = true;
                             entry.descriptor = entry.name.back() != '/';
                         }
                         return zip.bytes();
                     }},
        AcceptedCase{"Zip64EndRecord",
                     [] {
                         RawZip zip = package();
                         // Adds a ZIP64 end record and locator that agree with the plain end
                         // record.
                         zip.zip64 = true;
                         return zip.bytes();
                     }},
        AcceptedCase{"DeflatedFolders",
                     [] {
                         RawZip zip = package();
                         for (auto& entry : zip.entries)
                             entry.deflate = entry.deflate || entry.name.back() == '/';
                         return zip.bytes();
                     }}),
    TestSupport::ByCaseName());

// The archive bsdtar writes to a pipe (zero padding after the end record, data descriptors
// after deflated files) installs as written.
TEST_F(InstallTest, APackageThatBsdtarWroteToAPipeInstalls)
{
    // The game tree is written here and packed with bsdtar, which must be on the path for this
    // test.
    const fs::path tree = temp.path() / "tree";
    fs::create_directories(tree);
    const fs::path archive = temp.path() / "cache" / "piped.zip";
    fs::create_directories(archive.parent_path());
    // The game's files as the package builder lays them out, then packed by bsdtar.
    writeTree(TestSupport::gamePackage({"2.0.0"}), tree);
    // Piping through cat makes bsdtar write to a pipe rather than a file, which is what makes it
    // pad the output.
    const std::string command = "cd '" + tree.string() + "' && bsdtar --format zip -cf - Ampervale | cat > '"
        + archive.string() + "'";
    // A nonzero status from the shell, such as bsdtar missing or failing, stops the test here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Checks the padding actually happened, so the test does exercise trailing zeros.
    ASSERT_EQ(fs::file_size(archive) % 10'240, 0u); // the premise: padded to whole blocks

    // Not in a try, so a refusal of bsdtar's own output fails the test.
    PackageInstaller::install(archive, releaseFor(archive, "2.0.0"), base(), config, {});
    // Files from gamePackage's layout, read back to show that bsdtar's entries installed with
    // their full contents.
    EXPECT_EQ(readFile(game() / "Data" / "grid.dat"), std::string(20000, 'g'));
    EXPECT_EQ(readFile(game() / "versions" / "Ampervale_versions.dll"), "2.0.0\n");
}

} // namespace
