/*
 * Builds ZIP archives byte by byte from RawEntry descriptions. bytes() writes each entry's
 * `before` bytes and its local header with stored data (through localEntry), then afterEntries,
 * one directory record per entry, an optional ZIP64 end record and locator, and the end record,
 * noting each part's offset in a RawLayout as it goes. rawPackage turns a PackageBuilder's entries
 * into RawEntry values. The little-endian put, get and append helpers serve both this file and
 * cases that patch the bytes afterwards.
 */
#include "RawZip.h"

#include "PackageBuilder.h"

#include <stdexcept>
#include <zlib.h>

namespace TestSupport {

// Little-endian, as every ZIP field: 0x1234 becomes 0x34 then 0x12. Only the low 16 bits of
// `value` are kept, and `at + 1` must lie inside `bytes`.
void put16(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char((value >> 8) & 0xFF);
}

// Low half first, so 0x11223344 is written as 44 33 22 11.
void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// Each byte goes through uint8_t before widening, so a byte above 0x7F held in a signed char does
// not spread sign bits into the result.
std::uint32_t get16(const std::string& bytes, std::size_t at)
{
    return std::uint8_t(bytes[at]) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8;
}

std::uint32_t get32(const std::string& bytes, std::size_t at)
{
    return get16(bytes, at) | get16(bytes, at + 2) << 16;
}

void append16(std::string& out, std::uint32_t value)
{
    // Grows `out` by zero bytes and fills them in place, so the value lands at the end.
    out.append(2, '\0');
    put16(out, out.size() - 2, value);
}

void append32(std::string& out, std::uint32_t value)
{
    out.append(4, '\0');
    put32(out, out.size() - 4, value);
}

void append64(std::string& out, std::uint64_t value)
{
    // Low 32 bits first, matching the order of the narrower helpers.
    append32(out, std::uint32_t(value));
    append32(out, std::uint32_t(value >> 32));
}

namespace {

std::uint32_t crcOf(std::string_view data)
{
    // The zlib CRC-32 of the given bytes, started from 0; crc32_z takes a size_t length.
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string storedBytes(const RawEntry& entry)
{
    // Bytes given in `compressed` win over both `data` and `deflate`, so an entry can store bytes
    // that do not match its method or CRC.
    if (entry.compressed)
        return *entry.compressed;
    return entry.deflate ? deflated(entry.data) : entry.data;
}

// The ZIP64 extra field of an entry with zip64Sizes: the uncompressed size, then the compressed.
std::string zip64SizesField(const RawEntry& entry, std::uint64_t compressedSize)
{
    std::string field;
    // Header ID 1 and a 16-byte payload. With its 4-byte header the field is 20 bytes, which is
    // what bytes() adds to each data offset when zip64Sizes is set.
    append16(field, 0x0001);
    append16(field, 16);
    append64(field, entry.data.size());
    append64(field, compressedSize);
    return field;
}

std::uint16_t flagsOf(const RawEntry& entry)
{
    // Bit 3 is ORed onto the entry's own flags, so both headers carry it whenever `descriptor` is
    // set.
    return entry.flags | (entry.descriptor ? 0x0008 : 0);
}

} // namespace

std::string deflated(std::string_view data)
{
    z_stream stream{};
    // A negative window size asks zlib for a raw deflate stream, with no zlib header or checksum,
    // which is the form ZIP method 8 stores.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound is the most one Z_FINISH call can produce, so a single deflate call must reach
    // Z_STREAM_END. The 16 spare bytes are trimmed by the resize below.
    std::string out(deflateBound(&stream, uLong(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string localEntry(const RawEntry& entry)
{
    const std::string stored = storedBytes(entry);
    std::string out;
    // The local header's fields in order: signature, version needed 20, flags, method (8 deflate,
    // 0 stored), time and date, CRC, compressed size, uncompressed size, name length and extra
    // length. That makes 30 bytes before the name.
    append32(out, 0x04034b50);
    append16(out, 20);
    append16(out, flagsOf(entry));
    append16(out, entry.deflate ? 8 : 0);
    append32(out, 0); // time and date
    // The ZIP64 field always comes before the entry's own local extra. Its compressed size is the
    // stored length, which a `compressed` override can set.
    const std::string extra = (entry.zip64Sizes ? zip64SizesField(entry, stored.size()) : "") + entry.localExtra;
    append32(out, entry.descriptor ? 0 : crcOf(entry.data));
    // With zip64Sizes both sizes become 0xFFFFFFFF. Otherwise a descriptor entry writes 0 here but
    // still writes its real uncompressed size on the next line.
    append32(out, entry.zip64Sizes ? 0xFFFFFFFF : entry.descriptor ? 0 : std::uint32_t(stored.size()));
    append32(out, entry.zip64Sizes ? 0xFFFFFFFF : std::uint32_t(entry.data.size()));
    append16(out, std::uint32_t(entry.name.size()));
    append16(out, std::uint32_t(extra.size()));
    out += entry.name + extra + stored;
    // The descriptor follows the stored data: an optional signature, the CRC, then the compressed
    // and uncompressed sizes, 8 bytes each with zip64Sizes and 4 otherwise.
    if (entry.descriptor) {
        if (entry.descriptorSignature)
            append32(out, 0x08074b50);
        append32(out, crcOf(entry.data));
        if (entry.zip64Sizes) {
            append64(out, stored.size());
            append64(out, entry.data.size());
        } else {
            append32(out, std::uint32_t(stored.size()));
            append32(out, std::uint32_t(entry.data.size()));
        }
    }
    return out;
}

std::string RawZip::bytes(RawLayout* layout) const
{
    RawLayout where;
    std::string out;
    for (const auto& entry : entries) {
        // Writes no local header for this entry. Its offsets are computed as if a header with this
        // entry's name and local extra sat at localAt: with localAt 100 and the name "a.txt", data
        // is at 135.
        if (entry.localAt) {
            where.locals.push_back(*entry.localAt);
            where.data.push_back(*entry.localAt + 30 + entry.name.size() + entry.localExtra.size()
                                 + (entry.zip64Sizes ? 20 : 0));
            continue;
        }
        // `before` goes in ahead of the recorded offset, so each offset in locals points at the
        // header itself. A first entry "a.txt" with no extras sits at 0, with its data at 35.
        out += entry.before;
        where.locals.push_back(out.size());
        where.data.push_back(out.size() + 30 + entry.name.size() + entry.localExtra.size()
                             + (entry.zip64Sizes ? 20 : 0));
        out += localEntry(entry);
    }
    // afterEntries lies between the last local entry and the directory, and `directory` is
    // measured after it.
    out += afterEntries;
    where.directory = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& entry = entries[i];
        // The stored bytes are made again here so the record's compressed size matches the local
        // header's.
        const std::string stored = storedBytes(entry);
        where.records.push_back(out.size());
        // The record's fields are signature, made-by, version needed, flags, method, time and
        // date, CRC, sizes, the name, extra and comment lengths, disk, internal attributes,
        // external attributes and the local offset. Unlike the local header, the CRC here is
        // always the real one.
        append32(out, 0x02014b50);
        append16(out, entry.madeBy);
        append16(out, 20);
        append16(out, flagsOf(entry));
        append16(out, entry.deflate ? 8 : 0);
        append32(out, 0);
        const std::string extra = (entry.zip64Sizes ? zip64SizesField(entry, stored.size()) : "") + entry.centralExtra;
        append32(out, crcOf(entry.data));
        append32(out, entry.zip64Sizes ? 0xFFFFFFFF : std::uint32_t(stored.size()));
        append32(out, entry.zip64Sizes ? 0xFFFFFFFF : std::uint32_t(entry.data.size()));
        append16(out, std::uint32_t(entry.name.size()));
        append16(out, std::uint32_t(extra.size()));
        append16(out, std::uint32_t(entry.recordComment.size()));
        append16(out, 0); // disk
        append16(out, 0); // internal attributes
        append32(out, entry.attributes);
        // The offset recorded in the first pass, including any localAt value.
        append32(out, std::uint32_t(where.locals[i]));
        out += entry.name + extra + entry.recordComment;
    }
    where.directorySize = out.size() - where.directory;
    const std::uint64_t count = entries.size();
    if (zip64) {
        where.zip64End = out.size();
        append32(out, 0x06064b50);
        // The record's length after this field: the 56-byte record less its 4-byte signature and
        // this 8-byte size field.
        append64(out, 44);
        // Made by Unix (3) at version 4.5, and version 4.5 needed.
        append16(out, 3u << 8 | 45);
        append16(out, 45);
        append32(out, 0);
        append32(out, 0);
        append64(out, count);
        append64(out, count);
        append64(out, where.directorySize);
        append64(out, where.directory);
        where.locator = out.size();
        append32(out, 0x07064b50);
        // The disk holding the ZIP64 end record (0), that record's offset, then a total of one
        // disk.
        append32(out, 0);
        append64(out, where.zip64End);
        append32(out, 1);
    }
    where.end = out.size();
    append32(out, 0x06054b50);
    append16(out, 0);
    append16(out, 0);
    // With zip64, every count, size and offset in the plain record is escaped, so a reader takes
    // them from the ZIP64 record.
    append16(out, zip64 ? 0xFFFF : std::uint32_t(count));
    append16(out, zip64 ? 0xFFFF : std::uint32_t(count));
    append32(out, zip64 ? 0xFFFFFFFF : std::uint32_t(where.directorySize));
    append32(out, zip64 ? 0xFFFFFFFF : std::uint32_t(where.directory));
    append16(out, std::uint32_t(comment.size()));
    out += comment;
    // The layout is written only once everything is placed; a null pointer skips it.
    if (layout)
        *layout = where;
    return out;
}

RawZip rawPackage(const PackageBuilder& builder)
{
    RawZip zip;
    for (const auto& e : builder.entries()) {
        // Starts from RawEntry's defaults (Unix made-by, mode 0100644, stored), which the cases
        // below change.
        RawEntry entry;
        entry.name = e.path;
        switch (e.kind) {
        case PackageEntry::Kind::folder:
            // An empty name becomes "/".
            if (entry.name.empty() || entry.name.back() != '/')
                entry.name += '/';
            // The Unix directory mode (0755 unless given) goes in the high 16 bits, and the DOS
            // directory bit 0x10 in the low ones.
            entry.attributes = (0040000u | e.permissions.value_or(0755)) << 16 | 0x10;
            break;
        case PackageEntry::Kind::symlink:
            entry.data = e.data;
            // A link stores its target as data, never deflated, with a Unix link mode.
            entry.attributes = (0120000u | e.permissions.value_or(0777)) << 16;
            break;
        case PackageEntry::Kind::file:
            entry.data = e.data;
            entry.deflate = e.compress;
            if (e.permissions) {
                // For permissions 0644 the high half becomes 0100644, a regular file.
                entry.attributes = (0100000u | *e.permissions) << 16;
            } else {
                entry.madeBy = 20; // MS-DOS: no Unix mode
                entry.attributes = 0;
            }
            break;
        }
        zip.entries.push_back(std::move(entry));
    }
    return zip;
}

} // namespace TestSupport
