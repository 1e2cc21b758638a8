// The installer's ZIP reader.
//
// The project reads the archive's stored bytes itself. Every check that keeps unpackers from
// reading a package two ways needs the raw records: which end record, what lies between the
// entries, what each local header and data descriptor says beside its directory record, which
// type signs an entry carries. A library that read the same file a second time would decide
// names, types, sizes and offsets again by rules of its own, so what was checked and what was
// unpacked could differ (and that second reading cost as much as the first). Here one reading
// decides everything about an entry, and its data is streamed from the offsets that reading
// checked: stored bytes as they are, deflated ones through zlib.
#include <LauncherKit/ZipArchive.h>

#include "../core/FileOperations.h"
#include "../core/UnicodeText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <utf8proc.h>
#include <zlib.h>

namespace LauncherKit {

namespace {

std::uint64_t littleEndian(const unsigned char* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

constexpr std::uint32_t endOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t directoryRecordSignature = 0x02014b50;
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t dataDescriptorSignature = 0x08074b50;
constexpr std::uint64_t endRecordSize = 22;
constexpr std::uint64_t locatorSize = 20;
constexpr std::uint64_t zip64EndSize = 56;
constexpr std::uint64_t directoryRecordSize = 46;
constexpr std::uint64_t localHeaderSize = 30;
// Readers look for the end record in the last 65,557 bytes (a record and the longest comment),
// and 20 bytes before it for a ZIP64 locator.
constexpr std::uint64_t endSearchSize = endRecordSize + 65'535;
// libarchive's seeking reader looks for the end record only this close to the end of the file;
// further back, it reads the archive by its local headers alone (no modes, so no links).
constexpr std::uint64_t nearEnd = 16'383;
constexpr std::uint16_t zip64Field = 0x0001;
constexpr std::uint16_t unicodePathField = 0x7075;
constexpr std::uint8_t unixHost = 3;
constexpr std::uint16_t storedMethod = 0;
constexpr std::uint16_t deflatedMethod = 8;
constexpr std::uint16_t encryptedFlags = 0x0001 | 0x0040 | 0x2000; // traditional, strong, masked directory
constexpr std::uint16_t deflateOptionFlags = 0x0006;
constexpr std::uint16_t dataDescriptorFlag = 0x0008;
constexpr std::uint16_t patchedDataFlag = 0x0020;
constexpr std::uint16_t utf8Flag = 0x0800;
// The flags by which readers read an entry differently: encryption, the deflate options, a data
// descriptor, patched data, UTF-8 names.
constexpr std::uint16_t readingFlags = encryptedFlags | deflateOptionFlags | dataDescriptorFlag | patchedDataFlag | utf8Flag;
// The format's version up to which every reader here reads an entry: unzip 6.0 stops after 4.6.
constexpr std::uint16_t readableVersion = 46;
// Hosts whose mode bits unzip takes as Unix modes where bsdtar ignores them: Amiga, VMS, Atari,
// QDOS, Acorn, BeOS, Tandem, THEOS, AtheOS.
constexpr std::uint8_t hostsReadAsUnix[] = {1, 2, 5, 12, 13, 16, 17, 18, 30};
// Hosts whose names unzip translates from an OEM code page: FAT and HPFS (Info-ZIP's numbering).
// Measured with Debian's unzip 6.0 under a UTF-8 locale: names of hosts 0 and 6 are translated,
// flagged or not and beside a Unix extra field too; those of Unix (3), TOPS-20 (10), NTFS (11),
// VFAT (14) and OS X (19) never are. bsdtar and 7z translate none of them.
constexpr std::uint8_t oemHosts[] = {0, 6};
constexpr std::uint32_t dosFolderAttribute = 0x10;
// unzip takes an entry of DOS, OS/2 or NTFS with this attribute for the disk's label and writes
// nothing; the others write a file.
constexpr std::uint32_t dosVolumeLabelAttribute = 0x08;
// "Control field records precede logical records": unzip then makes no link of a link entry.
constexpr std::uint16_t recordFormatAttribute = 0x0004;
// Unix file types as ZIP records them, whatever this system's values.
constexpr std::uint32_t typeMask = 0170000;
constexpr std::uint32_t folderType = 0040000;
constexpr std::uint32_t fileType = 0100000;
constexpr std::uint32_t linkType = 0120000;
constexpr std::uint32_t escaped32 = 0xFFFFFFFF;
constexpr std::uint16_t escaped16 = 0xFFFF;

using Reason = ZipReaderError::Reason;

[[noreturn]] void unreadable(Reason reason, const std::string& why)
{
    throw ZipReaderError("ZIP: " + why, reason);
}

[[noreturn]] void ambiguous(Reason reason, const std::string& why)
{
    throw ZipAmbiguityError("ZIP: " + why, reason);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Up to `size` bytes at `offset`: fewer only where the file ends (or cannot be read).
std::size_t readSomeAt(int file, std::uint64_t offset, unsigned char* into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(file, into + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool readAt(int file, std::uint64_t offset, unsigned char* into, std::size_t size)
{
    return readSomeAt(file, offset, into, size) == size;
}

// ---------------------------------------------------------------------------------------------
// The end record

// An end record and what it says about the directory: the ZIP64 end record's figures when a
// locator precedes it, else its own. The raw fields are kept for the checks of the one taken.
struct EndRecord {
    std::uint64_t at = 0;             // the plain end record's position
    std::uint64_t directoryEnd = 0;   // where the directory must end: the record that describes it
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t commentEnd = 0;
    // The plain record's fields.
    std::uint32_t disk = 0, directoryDisk = 0, diskCount = 0, plainCount = 0;
    std::uint64_t plainSize = 0, plainOffset = 0;
    // The ZIP64 locator's and end record's fields.
    bool zip64 = false;
    std::uint64_t zip64At = 0, zip64RecordSize = 0, zip64DiskCount = 0;
    std::uint32_t locatorDisk = 0, locatorDisks = 0, zip64Disk = 0, zip64DirectoryDisk = 0;
};

// The end record at `at`; none when a ZIP64 locator precedes it whose end record is not there
// (no reader could take it).
std::optional<EndRecord> endRecordAt(int file, std::uint64_t at, const unsigned char* record,
                                     const unsigned char* locator)
{
    EndRecord end;
    end.at = at;
    end.commentEnd = at + endRecordSize + littleEndian(record + 20, 2);
    end.disk = static_cast<std::uint32_t>(littleEndian(record + 4, 2));
    end.directoryDisk = static_cast<std::uint32_t>(littleEndian(record + 6, 2));
    end.diskCount = static_cast<std::uint32_t>(littleEndian(record + 8, 2));
    end.plainCount = static_cast<std::uint32_t>(littleEndian(record + 10, 2));
    end.plainSize = littleEndian(record + 12, 4);
    end.plainOffset = littleEndian(record + 16, 4);
    if (locator && littleEndian(locator, 4) == zip64LocatorSignature) {
        unsigned char zip64End[zip64EndSize];
        end.zip64At = littleEndian(locator + 8, 8);
        if (!readAt(file, end.zip64At, zip64End, sizeof zip64End) || littleEndian(zip64End, 4) != zip64EndSignature)
            return std::nullopt;
        end.zip64 = true;
        end.locatorDisk = static_cast<std::uint32_t>(littleEndian(locator + 4, 4));
        end.locatorDisks = static_cast<std::uint32_t>(littleEndian(locator + 16, 4));
        end.zip64RecordSize = littleEndian(zip64End + 4, 8);
        end.zip64Disk = static_cast<std::uint32_t>(littleEndian(zip64End + 16, 4));
        end.zip64DirectoryDisk = static_cast<std::uint32_t>(littleEndian(zip64End + 20, 4));
        end.zip64DiskCount = littleEndian(zip64End + 24, 8);
        end.count = littleEndian(zip64End + 32, 8);
        end.size = littleEndian(zip64End + 40, 8);
        end.offset = littleEndian(zip64End + 48, 8);
        end.directoryEnd = end.zip64At;
        return end;
    }
    end.count = end.plainCount;
    end.size = end.plainSize;
    end.offset = end.plainOffset;
    end.directoryEnd = at;
    return end;
}

// Whether a reader could take this end record for the archive's: its directory lies before it
// and starts with a directory record (or is empty). Cheap: one read of four bytes, never the
// directory itself.
bool couldBeTaken(int file, const EndRecord& end)
{
    if (end.offset + end.size < end.offset || end.offset + end.size > end.at)
        return false;
    if (end.size == 0 && end.count == 0)
        return true;
    unsigned char signature[4];
    return readAt(file, end.offset, signature, sizeof signature)
        && littleEndian(signature, 4) == directoryRecordSignature;
}

// What the one end record says must hold together: its directory right before it (or before
// the ZIP64 end record, right before the locator), its comment ending the file (zero padding
// after it aside: a ZIP written to a pipe is padded to whole blocks), one disk, and the plain
// record's figures either escaped or the ZIP64 record's.
void checkEndRecord(const EndRecord& end, std::uint64_t fileSize, const unsigned char* tail, std::uint64_t tailStart)
{
    if (end.offset + end.size != end.directoryEnd)
        ambiguous(Reason::directoryNotAtEndRecord, "the central directory is not where its end record puts it");
    if (end.zip64 && (end.zip64At + 12 > end.at - locatorSize || end.at - locatorSize - end.zip64At - 12 != end.zip64RecordSize))
        ambiguous(Reason::zip64EndNotAtLocator, "the ZIP64 end record does not run up to its locator");
    if (end.commentEnd > fileSize)
        ambiguous(Reason::commentPastEnd, "the archive comment runs past the end of the file");
    if (fileSize - end.at > nearEnd)
        ambiguous(Reason::endRecordTooFarFromEnd, "the end record lies further from the end of the file than some readers look");
    for (std::uint64_t at = end.commentEnd; at < fileSize; ++at)
        if (tail[at - tailStart] != 0)
            ambiguous(Reason::bytesAfterEndRecord, "bytes other than padding after the end record");
    auto oneDisk = [&](std::uint32_t disk) { return disk == 0 || (end.zip64 && disk == escaped16); };
    if (!oneDisk(end.disk) || !oneDisk(end.directoryDisk) || end.diskCount != end.plainCount)
        ambiguous(Reason::endRecordDisks, "the end record says the archive spans several disks");
    if (!end.zip64)
        return;
    if (end.locatorDisk != 0 || end.locatorDisks != 1)
        ambiguous(Reason::locatorDisks, "the ZIP64 locator says the archive spans several disks");
    if (end.zip64Disk != 0 || end.zip64DirectoryDisk != 0 || end.zip64DiskCount != end.count)
        ambiguous(Reason::zip64EndDisks, "the ZIP64 end record says the archive spans several disks");
    if ((end.plainCount != escaped16 && end.plainCount != end.count)
        || (end.plainSize != escaped32 && end.plainSize != end.size)
        || (end.plainOffset != escaped32 && end.plainOffset != end.offset))
        ambiguous(Reason::endRecordsDisagree, "the end record and the ZIP64 end record describe different directories");
}

// The one end record of the archive: the last one a reader could take. Every position where a
// reader could find one is looked at; a second that could be taken means two archives in one
// file.
EndRecord findEndRecord(int file, std::uint64_t fileSize)
{
    if (fileSize < endRecordSize)
        unreadable(Reason::tooShort, "the file is too short for an archive");
    const std::uint64_t firstCandidate = fileSize > endSearchSize ? fileSize - endSearchSize : 0;
    const std::uint64_t tailStart = firstCandidate >= locatorSize ? firstCandidate - locatorSize : 0;
    std::vector<unsigned char> tail(fileSize - tailStart);
    if (!readAt(file, tailStart, tail.data(), tail.size()))
        unreadable(Reason::unreadableEnd, "cannot read the end of the archive");
    std::optional<EndRecord> found;
    for (std::uint64_t at = fileSize - endRecordSize + 1; at-- > firstCandidate;) {
        const unsigned char* record = tail.data() + (at - tailStart);
        if (littleEndian(record, 4) != endOfDirectorySignature)
            continue;
        const unsigned char* locator = at - tailStart >= locatorSize ? record - locatorSize : nullptr;
        const auto end = endRecordAt(file, at, record, locator);
        if (!end || !couldBeTaken(file, *end))
            continue;
        if (!found) {
            found = end;
            continue;
        }
        ambiguous(Reason::twoEndRecords, "more than one end of central directory record");
    }
    if (!found)
        unreadable(Reason::noEndRecord, "no end of central directory record");
    // An end record inside the comment of the one taken is the archive for a reader that takes
    // the last signature it finds, whatever that record describes.
    for (std::uint64_t at = found->at + 4; at + 4 <= std::min(found->commentEnd, fileSize); ++at)
        if (littleEndian(tail.data() + (at - tailStart), 4) == endOfDirectorySignature)
            ambiguous(Reason::endRecordInComment, "an end record inside the archive comment");
    checkEndRecord(*found, fileSize, tail.data(), tailStart);
    return *found;
}

// ---------------------------------------------------------------------------------------------
// The central directory

// Extra fields, as (identifier, data) pairs; false when they do not fill their block exactly.
template <typename Take>
bool forEachExtraField(const unsigned char* at, std::size_t size, Take take)
{
    while (size >= 4) {
        const auto id = static_cast<std::uint16_t>(littleEndian(at, 2));
        const auto length = static_cast<std::size_t>(littleEndian(at + 2, 2));
        if (length > size - 4)
            return false;
        take(id, at + 4, length);
        at += 4 + length;
        size -= 4 + length;
    }
    return size == 0;
}

bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether a reader that ignores a Unicode path field (Python's zipfile, older tools) still finds
// the field's folders: as many parts, and every part that either name holds in ASCII the same.
// Only parts that are non-ASCII in both, a legacy code page's and UTF-8, may read otherwise; "/"
// is never part of a multibyte character in the code pages archivers write.
bool sameSkeleton(std::string_view stored, std::string_view field)
{
    for (;;) {
        const auto storedEnd = stored.find('/'), fieldEnd = field.find('/');
        const std::string_view storedPart = stored.substr(0, storedEnd), fieldPart = field.substr(0, fieldEnd);
        const bool ascii = isASCII(storedPart) || isASCII(fieldPart);
        if ((ascii && storedPart != fieldPart) || (storedEnd == std::string_view::npos) != (fieldEnd == std::string_view::npos))
            return false;
        if (storedEnd == std::string_view::npos)
            return true;
        stored.remove_prefix(storedEnd + 1);
        field.remove_prefix(fieldEnd + 1);
    }
}

// The name a header gives its entry. An Info-ZIP Unicode path field (version 1, the CRC-32 of the
// stored name, a UTF-8 name) whose CRC matches the stored name names the entry for unzip, bsdtar
// and 7z, as Windows archivers write names in the OEM code page beside it; it is taken where it
// keeps the stored name's folders. Under the UTF-8 flag the readers differ, so there it must
// repeat the stored name; a field that no reader takes (another CRC, another version) must repeat
// it too. Two fields must agree. None when they do not; `fromField` tells whether a field named it.
std::optional<std::string_view> headerName(std::string_view stored, std::uint16_t flags, const unsigned char* extra,
                                           std::size_t extraLength, bool& fromField)
{
    fromField = false;
    std::optional<std::string_view> named;
    bool agrees = true;
    forEachExtraField(extra, extraLength, [&](std::uint16_t id, const unsigned char* data, std::size_t size) {
        if (id != unicodePathField)
            return;
        const std::string_view fieldName = size >= 5 ? std::string_view(reinterpret_cast<const char*>(data + 5), size - 5)
                                                     : std::string_view();
        const bool taken = size >= 5 && data[0] == 1 && !(flags & utf8Flag)
            && littleEndian(data + 1, 4) == ::crc32_z(0, reinterpret_cast<const Bytef*>(stored.data()), stored.size())
            && sameSkeleton(stored, fieldName);
        const std::string_view given = taken ? fieldName : stored;
        if ((!taken && (size < 5 || fieldName != stored)) || (named && *named != given))
            agrees = false;
        else
            named = given;
        fromField = fromField || taken;
    });
    if (!agrees)
        return std::nullopt;
    return named.value_or(stored);
}

// Reads a file front to back through one buffer, the way the central directory is laid out.
class SequentialReader {
public:
    SequentialReader(int file, std::uint64_t offset, std::size_t bufferSize)
        : file_(file), offset_(offset), buffer_(bufferSize)
    {
    }

    // The next `size` bytes, or nullptr when the file ends first.
    const unsigned char* take(std::size_t size)
    {
        if (end_ - begin_ < size) {
            if (size > buffer_.size())
                buffer_.resize(size);
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
            while (end_ < size) {
                const ssize_t got = ::pread(file_, buffer_.data() + end_, buffer_.size() - end_,
                                            static_cast<off_t>(offset_));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return nullptr;
                end_ += static_cast<std::size_t>(got);
                offset_ += static_cast<std::uint64_t>(got);
            }
        }
        const unsigned char* at = buffer_.data() + begin_;
        begin_ += size;
        return at;
    }

private:
    int file_;
    std::uint64_t offset_;
    std::vector<unsigned char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

// What a directory record and a local header both say about an entry.
struct EntryFields {
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

// A directory record's fields, its ZIP64 figures applied.
struct DirectoryRecord : EntryFields {
    std::uint8_t host = 0;
    std::uint32_t disk = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t attributes = 0;
    std::uint64_t localOffset = 0;
    std::size_t nameLength = 0, extraLength = 0, commentLength = 0;
    bool fromUnicodeField = false; // the entry's name is a Unicode path field's
};

// The record's fixed fields; an entry no reader here can unpack is refused.
DirectoryRecord readRecordFields(const unsigned char* record)
{
    DirectoryRecord fields;
    fields.host = static_cast<std::uint8_t>(littleEndian(record + 4, 2) >> 8);
    fields.versionNeeded = static_cast<std::uint16_t>(littleEndian(record + 6, 2));
    fields.flags = static_cast<std::uint16_t>(littleEndian(record + 8, 2));
    fields.method = static_cast<std::uint16_t>(littleEndian(record + 10, 2));
    fields.crc = static_cast<std::uint32_t>(littleEndian(record + 16, 4));
    fields.compressedSize = littleEndian(record + 20, 4);
    fields.uncompressedSize = littleEndian(record + 24, 4);
    fields.nameLength = static_cast<std::size_t>(littleEndian(record + 28, 2));
    fields.extraLength = static_cast<std::size_t>(littleEndian(record + 30, 2));
    fields.commentLength = static_cast<std::size_t>(littleEndian(record + 32, 2));
    fields.disk = static_cast<std::uint32_t>(littleEndian(record + 34, 2));
    fields.internalAttributes = static_cast<std::uint16_t>(littleEndian(record + 36, 2));
    fields.attributes = static_cast<std::uint32_t>(littleEndian(record + 38, 4));
    fields.localOffset = littleEndian(record + 42, 4);
    if (fields.flags & encryptedFlags)
        unreadable(Reason::encrypted, "an encrypted entry");
    if (fields.method != storedMethod && fields.method != deflatedMethod)
        unreadable(Reason::unsupportedMethod, "an entry compressed with method " + std::to_string(fields.method));
    if ((fields.versionNeeded & 0xFF) > readableVersion)
        ambiguous(Reason::versionNeeded, "a directory record asks for a later version of the format");
    if (fields.flags & patchedDataFlag)
        ambiguous(Reason::patchedData, "an entry of patched data");
    return fields;
}

// The record's extra fields: the ZIP64 figures of what overflowed (in the order sizes, offset,
// disk), and Unicode path fields. Returns the name the record gives the entry: the stored one, or
// a Unicode path field's (see headerName).
std::string_view readExtraFields(const unsigned char* extra, std::size_t length, std::string_view stored, DirectoryRecord& record)
{
    const bool diskEscaped = record.disk == escaped16;
    bool sawZip64 = false, twoZip64 = false, zip64Short = false;
    const bool wellFormed = forEachExtraField(extra, length, [&](std::uint16_t id, const unsigned char* data, std::size_t size) {
        if (id == zip64Field) {
            twoZip64 = twoZip64 || sawZip64;
            sawZip64 = true;
            std::size_t used = 0;
            auto next = [&](auto& value, int bytes) {
                if (used + static_cast<std::size_t>(bytes) > size) {
                    zip64Short = true;
                    return;
                }
                value = static_cast<std::remove_reference_t<decltype(value)>>(littleEndian(data + used, bytes));
                used += static_cast<std::size_t>(bytes);
            };
            if (record.uncompressedSize == escaped32)
                next(record.uncompressedSize, 8);
            if (record.compressedSize == escaped32)
                next(record.compressedSize, 8);
            if (record.localOffset == escaped32)
                next(record.localOffset, 8);
            if (diskEscaped)
                next(record.disk, 4);
        }
    });
    if (!wellFormed)
        unreadable(Reason::damagedExtraField, "damaged extra field in the central directory");
    if (twoZip64)
        ambiguous(Reason::twoZip64Fields, "two ZIP64 fields in one directory record");
    if (zip64Short)
        unreadable(Reason::zip64FieldShort, "a ZIP64 field too short for its figures");
    if (!sawZip64 && (record.uncompressedSize == escaped32 || record.compressedSize == escaped32
                      || record.localOffset == escaped32 || diskEscaped))
        unreadable(Reason::zip64FigureWithoutField, "a ZIP64 figure without its extra field");
    const auto name = headerName(stored, record.flags, extra, length, record.fromUnicodeField);
    if (!name)
        ambiguous(Reason::unicodePathDiffers, "a Unicode path field names an entry differently from its stored name");
    if (record.disk != 0)
        ambiguous(Reason::entryOnAnotherDisk, "an entry starts on another disk");
    return *name;
}

// The name must read the same to every unpacker. A name without the UTF-8 flag is read as UTF-8
// when its bytes are UTF-8, as unzip, bsdtar and 7z read what Info-ZIP's zip writes (only a
// legacy reader takes it for code page 437); bytes that are no UTF-8 at all have no one reading.
// Written on DOS or OS/2, though, such a name is in an OEM code page to unzip, which translates
// it; a name from a Unicode path field it takes as it is. And bsdtar composes what is stored
// decomposed under the UTF-8 flag (or in a Unicode path field), which the others keep; a
// decomposed name without the flag every reader writes as stored, as macOS folders hold it.
void checkNameEncoding(const DirectoryRecord& record, std::string_view name, bool fromUnicodeField)
{
    if (isASCII(name))
        return;
    const bool flagged = (record.flags & utf8Flag) || fromUnicodeField;
    if (!flagged && std::find(std::begin(oemHosts), std::end(oemHosts), record.host) != std::end(oemHosts))
        ambiguous(Reason::nameInOEMCodePage, "a name beyond ASCII without the UTF-8 flag from a DOS or OS/2 host");
    for (std::size_t at = 0; at < name.size();) {
        const auto scalar = UnicodeText::scalarAt(name, at);
        if (!scalar)
            ambiguous(Reason::nameNotUTF8, "a name whose bytes are not UTF-8");
        at += scalar->length;
    }
    utf8proc_uint8_t* composed = nullptr;
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                                     static_cast<utf8proc_ssize_t>(name.size()), &composed,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const bool isComposed = length < 0
        || std::string_view(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length)) == name;
    std::free(composed);
    if (flagged && !isComposed)
        ambiguous(Reason::decomposedName, "a name stored in decomposed form");
}

// The entry's type from its name and mode, and its permission bits. Unpackers weigh a trailing
// slash, the Unix mode and the DOS attributes differently, so these must agree; and an entry
// that holds data is never a folder.
ZipEntry::Type entryType(const DirectoryRecord& record, std::string_view name, std::optional<std::uint32_t>& permissions)
{
    const std::uint32_t mode = record.attributes >> 16;
    const std::uint32_t kind = mode & typeMask;
    const bool fromUnix = record.host == unixHost;
    const bool slash = !name.empty() && name.back() == '/';
    if (mode != 0 && std::find(std::begin(hostsReadAsUnix), std::end(hostsReadAsUnix), record.host) != std::end(hostsReadAsUnix))
        ambiguous(Reason::modeFromOtherHost, "mode bits from a host that unpackers read differently");
    if (kind == linkType && !fromUnix)
        ambiguous(Reason::linkBitsFromOtherHost, "link bits recorded by a host that is not Unix");
    if (kind != 0 && kind != fileType && kind != folderType && kind != linkType)
        ambiguous(Reason::specialFileMode, "the mode of a device, FIFO or socket");
    if (!slash && kind == folderType)
        ambiguous(Reason::folderModeWithoutSlash, "a folder's mode on a name without a trailing slash");
    if (record.attributes & dosVolumeLabelAttribute)
        ambiguous(Reason::dosVolumeLabel, "a DOS volume-label attribute, which unzip takes for no file");
    if (!slash && (record.attributes & dosFolderAttribute))
        ambiguous(Reason::dosFolderWithoutSlash, "a DOS folder attribute on a name without a trailing slash");
    if (slash && kind == linkType)
        ambiguous(Reason::linkBitsWithSlash, "link bits on a name with a trailing slash");
    if (record.internalAttributes & recordFormatAttribute)
        ambiguous(Reason::recordFormatAttribute, "a record-format attribute, which some unpackers weigh against the mode");
    const ZipEntry::Type type = slash ? ZipEntry::Type::folder
        : kind == linkType           ? ZipEntry::Type::symbolicLink
                                     : ZipEntry::Type::file;
    // An empty deflated stream takes two bytes: some packers deflate folders too.
    const std::uint64_t emptyData = record.method == deflatedMethod ? 2 : 0;
    if (type == ZipEntry::Type::folder && (record.uncompressedSize != 0 || record.compressedSize > emptyData))
        ambiguous(Reason::folderHoldingData, "a folder that holds data");
    if (fromUnix && (mode & 07777) != 0)
        permissions = mode & 07777;
    return type;
}

// Where an entry's local header, data and data descriptor lie: [start, end).
struct Region {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator<(const Region& other) const { return start < other.start; }
};

// A local header's field equals the directory's, or is left to the data descriptor (0).
bool agrees(std::uint64_t local, std::uint64_t recorded, bool described)
{
    return local == recorded || (described && local == 0);
}

// An entry's local header and data descriptor as stored, their ZIP64 figures applied.
struct LocalHeader : EntryFields {
    std::string_view name;   // in the caller's buffer
    std::string_view extra;  // likewise
    std::uint64_t dataOffset = 0;
    Region region;           // header, data and descriptor
    bool zip64 = false;      // a descriptor's sizes are then 8 bytes wide
    struct Descriptor {
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        bool signature = false;
    };
    std::optional<Descriptor> descriptor;
};

// Reads the entry's local header (into `local`) and, when the record announces one, its data
// descriptor. The header must be where the record puts it, and it, its data and its descriptor
// must end before the directory.
LocalHeader readLocalHeader(int file, const DirectoryRecord& record, std::uint64_t directoryOffset,
                            std::vector<unsigned char>& local)
{
    // One read takes the header, the name and usually the extra fields; nothing from the
    // directory on belongs to an entry.
    const std::uint64_t available = record.localOffset < directoryOffset ? directoryOffset - record.localOffset : 0;
    local.resize(localHeaderSize + record.nameLength + 64);
    std::size_t got = readSomeAt(file, record.localOffset, local.data(),
                                 static_cast<std::size_t>(std::min<std::uint64_t>(local.size(), available)));
    if (got < localHeaderSize || littleEndian(local.data(), 4) != localHeaderSignature)
        ambiguous(Reason::localHeaderMissing, "an entry's local header is not where the directory puts it");
    LocalHeader header;
    header.versionNeeded = static_cast<std::uint16_t>(littleEndian(local.data() + 4, 2));
    header.flags = static_cast<std::uint16_t>(littleEndian(local.data() + 6, 2));
    header.method = static_cast<std::uint16_t>(littleEndian(local.data() + 8, 2));
    header.crc = static_cast<std::uint32_t>(littleEndian(local.data() + 14, 4));
    header.compressedSize = littleEndian(local.data() + 18, 4);
    header.uncompressedSize = littleEndian(local.data() + 22, 4);
    const auto nameLength = static_cast<std::size_t>(littleEndian(local.data() + 26, 2));
    const auto extraLength = static_cast<std::size_t>(littleEndian(local.data() + 28, 2));
    const std::size_t headerSize = localHeaderSize + nameLength + extraLength;
    if (got < headerSize && got == local.size()) {
        local.resize(headerSize);
        got += readSomeAt(file, record.localOffset + got, local.data() + got,
                          static_cast<std::size_t>(std::min<std::uint64_t>(headerSize, available) - got));
    }
    const bool headerWhole = got >= headerSize;
    header.name = {reinterpret_cast<const char*>(local.data()) + localHeaderSize, headerWhole ? nameLength : 0};
    header.extra = {header.name.data() + nameLength, headerWhole ? extraLength : 0};

    if (headerWhole)
        forEachExtraField(reinterpret_cast<const unsigned char*>(header.extra.data()), extraLength,
                          [&](std::uint16_t id, const unsigned char* data, std::size_t size) {
                              if (id != zip64Field || header.zip64)
                                  return;
                              header.zip64 = true;
                              std::size_t used = 0;
                              for (std::uint64_t* value : {&header.uncompressedSize, &header.compressedSize})
                                  if (*value == escaped32 && used + 8 <= size) {
                                      *value = littleEndian(data + used, 8);
                                      used += 8;
                                  }
                          });

    header.dataOffset = record.localOffset + headerSize;
    const std::uint64_t dataEnd = saturatingAdd(header.dataOffset, record.compressedSize);
    std::uint64_t descriptorSize = 0;
    if (record.flags & dataDescriptorFlag) {
        const int sizeBytes = header.zip64 ? 8 : 4;
        descriptorSize = 4 + 2 * static_cast<std::uint64_t>(sizeBytes);
        unsigned char descriptor[24];
        const std::size_t read = headerWhole && dataEnd < directoryOffset
            ? readSomeAt(file, dataEnd, descriptor, static_cast<std::size_t>(std::min<std::uint64_t>(24, directoryOffset - dataEnd)))
            : 0;
        std::size_t at = 0;
        if (read >= 4 && littleEndian(descriptor, 4) == dataDescriptorSignature) {
            at = 4;
            descriptorSize += 4;
        }
        if (read >= descriptorSize)
            header.descriptor = LocalHeader::Descriptor{static_cast<std::uint32_t>(littleEndian(descriptor + at, 4)),
                                                        littleEndian(descriptor + at + 4, sizeBytes),
                                                        littleEndian(descriptor + at + 4 + sizeBytes, sizeBytes), at != 0};
    }
    header.region = {record.localOffset, saturatingAdd(dataEnd, descriptorSize)};
    if (!headerWhole || header.region.end > directoryOffset)
        ambiguous(Reason::dataIntoDirectory, "an entry's data runs into the central directory");
    return header;
}

// A streaming reader finds the end of a stored entry with a data descriptor by looking for the
// descriptor: data that holds the descriptor's signature followed by the CRC-32 of the bytes
// before it ends there for that reader, and what follows becomes other entries' bytes.
bool holdsADescriptorOfItsStart(int file, std::uint64_t offset, std::uint64_t size)
{
    constexpr std::size_t chunk = 256 * 1024;
    constexpr std::size_t lookahead = 7; // the rest of a signature and CRC starting in the chunk
    std::vector<unsigned char> buffer(chunk + lookahead);
    uLong crcBefore = ::crc32(0L, Z_NULL, 0); // of the data before the chunk
    for (std::uint64_t done = 0; done < size;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - done));
        // The descriptor follows the data, so the lookahead is there to read.
        if (!readAt(file, offset + done, buffer.data(), length + lookahead))
            return true;
        const unsigned char* at = buffer.data();
        const unsigned char* const end = buffer.data() + length;
        while ((at = static_cast<const unsigned char*>(std::memchr(at, 'P', static_cast<std::size_t>(end - at))))) {
            if (littleEndian(at, 4) == dataDescriptorSignature
                && littleEndian(at + 4, 4) == ::crc32_z(crcBefore, buffer.data(), static_cast<z_size_t>(at - buffer.data())))
                return true;
            ++at;
        }
        crcBefore = ::crc32_z(crcBefore, buffer.data(), length);
        done += length;
    }
    return false;
}

// The local header must say what the directory record says (a streaming reader goes by it
// alone), and a data descriptor must repeat the record's figures. `stored` is the record's stored
// name, `name` the one it gives the entry.
void compareLocalHeader(int file, const LocalHeader& header, const DirectoryRecord& record, std::string_view stored,
                        std::string_view name)
{
    if (header.name != stored)
        ambiguous(Reason::localNameDiffers, "an entry's local header names it differently");
    if (header.method != record.method)
        ambiguous(Reason::localMethodDiffers, "an entry's local header names another compression method");
    if ((header.flags ^ record.flags) & readingFlags)
        ambiguous(Reason::localFlagsDiffer, "an entry's local header and directory record differ in how to read it");
    // 7z calls any other flag set in one header only a header error and stops.
    if (header.flags != record.flags)
        ambiguous(Reason::localOtherFlagsDiffer, "an entry's local header and directory record differ in other flags");
    if ((header.versionNeeded & 0xFF) > readableVersion)
        ambiguous(Reason::localVersionNeeded, "a local header asks for a later version of the format");
    const bool described = (header.flags & record.flags & dataDescriptorFlag) != 0;
    if (!agrees(header.crc, record.crc, described))
        ambiguous(Reason::localCRCDiffers, "an entry's local header records another CRC");
    if (!agrees(header.compressedSize, record.compressedSize, described)
        || !agrees(header.uncompressedSize, record.uncompressedSize, described))
        ambiguous(Reason::localSizesDiffer, "an entry's local header records other sizes");
    if (header.descriptor
        && (header.descriptor->crc != record.crc || header.descriptor->compressedSize != record.compressedSize
            || header.descriptor->uncompressedSize != record.uncompressedSize))
        ambiguous(Reason::descriptorDiffers, "an entry's data descriptor differs from its directory record");
    bool fromField = false;
    if (headerName(header.name, header.flags, reinterpret_cast<const unsigned char*>(header.extra.data()),
                   header.extra.size(), fromField)
        != name)
        ambiguous(Reason::localUnicodePathDiffers, "a Unicode path field in a local header names an entry differently");
    // A reader that takes the local header's field reads that name as a field's.
    if (fromField && !record.fromUnicodeField)
        checkNameEncoding(record, name, true);
    if (record.method == storedMethod && record.compressedSize != record.uncompressedSize)
        ambiguous(Reason::storedSizesDiffer, "a stored entry whose sizes differ");
    // A streaming reader finds the end of stored data only by the descriptor's signature.
    if (record.method == storedMethod && header.descriptor && !header.descriptor->signature)
        ambiguous(Reason::storedDescriptorWithoutSignature, "a stored entry's data descriptor without its signature");
    if (record.method == storedMethod && described && holdsADescriptorOfItsStart(file, header.dataOffset, record.compressedSize))
        ambiguous(Reason::descriptorInsideStoredData, "a stored entry's data holds a data descriptor of its first bytes");
}

// The entries must take up the archive before the directory exactly: bytes that no record
// accounts for are an entry only a streaming reader sees, and shared bytes are data two
// entries read differently.
void checkLayout(std::vector<Region>& regions, std::uint64_t directoryOffset)
{
    std::sort(regions.begin(), regions.end());
    std::uint64_t covered = 0;
    for (const Region& region : regions) {
        if (region.start > covered)
            ambiguous(Reason::bytesBetweenEntries, "bytes between entries that no directory record accounts for");
        if (region.start < covered)
            ambiguous(Reason::sharedBytes, "entries that share bytes");
        covered = std::max(covered, region.end);
    }
    if (covered < directoryOffset)
        ambiguous(Reason::bytesBeforeDirectory, "bytes before the central directory that no directory record accounts for");
}

// The entries as the directory of the one end record lists them, each name kept by `keep`.
template <typename Keep>
void readDirectory(int file, std::uint64_t fileSize, Keep keep, std::vector<ZipEntry>& entries)
{
    const EndRecord end = findEndRecord(file, fileSize);
    // The directory through one buffer of at most 1 MiB: a small archive's directory fits whole.
    SequentialReader reader(file, end.offset, static_cast<std::size_t>(std::min<std::uint64_t>(end.size, 1 << 20)));
    std::vector<unsigned char> local;
    std::vector<Region> regions;
    std::uint64_t left = end.size;
    while (left > 0) {
        if (left < directoryRecordSize)
            ambiguous(Reason::directoryPartRecord, "the central directory's size leaves part of a record");
        // The end record's checks put the directory inside the file: only a failing read stops here.
        const unsigned char* fixed = reader.take(directoryRecordSize);
        if (!fixed)
            unreadable(Reason::unreadableDirectory, "cannot read the central directory");
        if (littleEndian(fixed, 4) != directoryRecordSignature)
            unreadable(Reason::damagedDirectory, "damaged central directory");
        DirectoryRecord record = readRecordFields(fixed);
        const std::uint64_t recordSize = directoryRecordSize + record.nameLength + record.extraLength + record.commentLength;
        if (recordSize > left)
            ambiguous(Reason::directoryCutsRecord, "the central directory's size cuts a record");
        left -= recordSize;
        // The rest of the record (name, extra fields, comment) may outgrow the buffer's start.
        const unsigned char* rest = reader.take(record.nameLength + record.extraLength + record.commentLength);
        if (!rest)
            unreadable(Reason::unreadableDirectory, "cannot read the central directory");
        const std::string_view stored(reinterpret_cast<const char*>(rest), record.nameLength);
        const std::string_view name = readExtraFields(rest + record.nameLength, record.extraLength, stored, record);

        checkNameEncoding(record, name, record.fromUnicodeField);
        ZipEntry entry;
        entry.index = entries.size();
        entry.type = entryType(record, name, entry.permissions);
        const LocalHeader header = readLocalHeader(file, record, end.offset, local);
        compareLocalHeader(file, header, record, stored, name);
        entry.dataOffset = header.dataOffset;
        entry.path = keep(name);
        entry.uncompressedSize = record.uncompressedSize;
        entry.compressedSize = record.compressedSize;
        entry.crc32 = record.crc;
        entry.deflated = record.method == deflatedMethod;
        entries.push_back(entry);
        regions.push_back(header.region);
    }
    checkLayout(regions, end.offset);
    // Without ZIP64 the end record holds the count modulo 65,536 when it overflows, as Info-ZIP
    // writes it; such a directory is read whole.
    const std::uint64_t count = entries.size();
    if (count != end.count && (end.zip64 || count < end.count || (count - end.count) % 65'536 != 0))
        ambiguous(Reason::countDiffers, "the end record's entry count differs from the central directory");
}

} // namespace

ZipArchive::ZipArchive(const std::filesystem::path& file)
{
    FileDescriptor descriptor = openFile(file, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (!descriptor || ::fstat(descriptor.get(), &info) != 0)
        throw ZipReaderError("ZIP: cannot open " + file.string() + ": " + std::strerror(errno), Reason::cannotOpen);
    readDirectory(descriptor.get(), static_cast<std::uint64_t>(info.st_size),
                  [this](std::string_view name) { return keepPath(name); }, entries_);
    file_ = descriptor.release();
}

ZipArchive::~ZipArchive()
{
    close();
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : file_(std::exchange(other.file_, -1)), entries_(std::move(other.entries_)),
      pathBlocks_(std::move(other.pathBlocks_)), pathBlockUsed_(other.pathBlockUsed_)
{
}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept
{
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, -1);
        entries_ = std::move(other.entries_);
        pathBlocks_ = std::move(other.pathBlocks_);
        pathBlockUsed_ = other.pathBlockUsed_;
    }
    return *this;
}

std::string_view ZipArchive::keepPath(std::string_view path)
{
    constexpr std::size_t blockSize = 1 << 20;
    if (path.size() > blockSize) {
        pathBlocks_.emplace_back(new char[path.size()]);
        std::copy(path.begin(), path.end(), pathBlocks_.back().get());
        pathBlocks_.emplace_back(new char[blockSize]); // later paths continue in a fresh block
        pathBlockUsed_ = 0;
        return {pathBlocks_[pathBlocks_.size() - 2].get(), path.size()};
    }
    if (pathBlocks_.empty() || blockSize - pathBlockUsed_ < path.size()) {
        pathBlocks_.emplace_back(new char[blockSize]);
        pathBlockUsed_ = 0;
    }
    char* at = pathBlocks_.back().get() + pathBlockUsed_;
    std::copy(path.begin(), path.end(), at);
    pathBlockUsed_ += path.size();
    return {at, path.size()};
}

void ZipArchive::close() noexcept
{
    if (file_ >= 0) {
        ::close(file_); // opened for reading: nothing to lose
        file_ = -1;
    }
}

const ZipEntry* ZipArchive::entry(std::string_view path) const
{
    for (const auto& entry : entries_)
        if (entry.path == path)
            return &entry;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Extraction

struct ZipArchive::Extractor::State {
    z_stream stream{};
    bool inflating = false;
    std::vector<unsigned char> input;
    std::unique_ptr<std::byte[]> output; // left uninitialised: every byte is written before it is read
    std::size_t outputSize = 0;

    ~State()
    {
        if (inflating)
            inflateEnd(&stream);
    }
};

ZipArchive::Extractor::Extractor(const ZipArchive& archive) : archive_(archive), state_(std::make_unique<State>())
{
}

ZipArchive::Extractor::~Extractor() = default;

namespace {

// Compressed data is read in pieces of this size at most.
constexpr std::size_t inputBufferSize = 256 * 1024;

void readExactly(int file, std::uint64_t offset, unsigned char* into, std::size_t size)
{
    if (!readAt(file, offset, into, size))
        unreadable(Reason::dataPastFileEnd, "the archive ends before an entry's data");
}

} // namespace

std::uint32_t ZipArchive::Extractor::extract(const ZipEntry& entry, std::size_t bufferSize, const Consumer& consumer)
{
    const int file = archive_.file_;
    if (file < 0)
        throw ZipReaderError("ZIP: the archive is closed", Reason::archiveClosed);
    bufferSize = std::clamp<std::size_t>(bufferSize, 1, std::size_t(1) << 30);
    State& state = *state_;
    if (state.outputSize < bufferSize) {
        state.output.reset(new std::byte[bufferSize]);
        state.outputSize = bufferSize;
    }
    auto* output = reinterpret_cast<unsigned char*>(state.output.get());
    uLong crc = ::crc32(0L, Z_NULL, 0);
    auto deliver = [&](std::size_t size) {
        crc = ::crc32_z(crc, output, size);
        consumer(std::span<const std::byte>(state.output.get(), size));
    };
    std::uint64_t offset = entry.dataOffset;
    std::uint64_t left = entry.compressedSize;

    // A deflated entry without compressed bytes is empty, as other readers take it.
    if (!entry.deflated || left == 0) {
        while (left > 0) {
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, bufferSize));
            readExactly(file, offset, output, size);
            offset += size;
            left -= size;
            deliver(size);
        }
        return static_cast<std::uint32_t>(crc);
    }

    z_stream& stream = state.stream;
    if (!state.inflating) {
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw ZipReaderError("ZIP: cannot start decompression", Reason::cannotStartDecompression);
        state.inflating = true;
    } else {
        inflateReset(&stream);
    }
    const auto inputSize = static_cast<std::size_t>(std::min<std::uint64_t>(left, inputBufferSize));
    if (state.input.size() < inputSize)
        state.input.resize(inputSize);
    stream.next_in = nullptr;
    stream.avail_in = 0;
    for (;;) {
        if (stream.avail_in == 0 && left > 0) {
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, state.input.size()));
            readExactly(file, offset, state.input.data(), size);
            offset += size;
            left -= size;
            stream.next_in = state.input.data();
            stream.avail_in = static_cast<uInt>(size);
        }
        stream.next_out = output;
        stream.avail_out = static_cast<uInt>(bufferSize);
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = bufferSize - stream.avail_out;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            throw ZipReaderError("ZIP: damaged compressed data", Reason::damagedCompressedData);
        if (produced > 0)
            deliver(produced);
        if (result == Z_STREAM_END) {
            // Bytes after the stream's end would be data only some readers see.
            if (stream.avail_in != 0 || left != 0)
                throw ZipReaderError("ZIP: compressed data goes on after its stream ends", Reason::dataAfterStreamEnd);
            return static_cast<std::uint32_t>(crc);
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && left == 0)
            throw ZipReaderError("ZIP: compressed data ends before its stream does", Reason::streamCutShort);
    }
}

std::uint32_t ZipArchive::extract(const ZipEntry& entry, std::size_t bufferSize, const Consumer& consumer) const
{
    Extractor extractor(*this);
    return extractor.extract(entry, bufferSize, consumer);
}

std::string ZipArchive::extractToString(const ZipEntry& entry, std::size_t bufferSize, std::uint32_t& crc) const
{
    std::string data;
    crc = extract(entry, bufferSize, [&](std::span<const std::byte> chunk) {
        data.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    });
    return data;
}

} // namespace LauncherKit
