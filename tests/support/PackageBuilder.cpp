#include "PackageBuilder.h"

#include "RawZip.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace TestSupport {

// Entries keep the order of these calls. patch() relies on that order to match each entry to its
// central-directory record.
PackageBuilder& PackageBuilder::file(std::string path, std::string data, std::uint32_t permissions)
{
    PackageEntry e;
    e.path = std::move(path);
    e.data = std::move(data);
    e.permissions = permissions;
    return add(std::move(e));
}

PackageBuilder& PackageBuilder::folder(std::string path, std::uint32_t permissions)
{
    PackageEntry e;
    e.path = std::move(path);
    e.kind = PackageEntry::Kind::folder;
    e.permissions = permissions;
    return add(std::move(e));
}

// The link target is stored as the entry's data, uncompressed so the archive holds its text as is.
// write() adds S_IFLNK to the 0777 mode.
PackageBuilder& PackageBuilder::symlink(std::string path, std::string target)
{
    PackageEntry e;
    e.path = std::move(path);
    e.kind = PackageEntry::Kind::symlink;
    e.data = std::move(target);
    e.permissions = 0777;
    e.compress = false;
    return add(std::move(e));
}

// Paths are not deduplicated: adding the same path twice yields two entries.
PackageBuilder& PackageBuilder::add(PackageEntry entry)
{
    entries_.push_back(std::move(entry));
    return *this;
}

// Searches from the back, so with a repeated path the entry added last is returned. A test can
// then set its recorded fields before write(). Throws when no entry has the path.
PackageEntry& PackageBuilder::entry(std::string_view path)
{
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->path == path)
            return *it;
    throw std::runtime_error("no package entry " + std::string(path));
}

// Drops every entry with the path and reports whether any was there.
bool PackageBuilder::remove(std::string_view path)
{
    auto before = entries_.size();
    std::erase_if(entries_, [&](const PackageEntry& e) { return e.path == path; });
    return entries_.size() != before;
}

namespace {

// zlib's CRC-32 seeded with 0, the value ZIP headers record.
std::uint32_t crcOf(std::string_view data)
{
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// libzip keeps the Unicode path field to itself when writing, so it goes in under this
// identifier and is renamed in the written bytes.
constexpr std::uint16_t unicodePathStandIn = 0x7076;

// Info-ZIP Unicode Path layout: version byte 1, the CRC-32 of the name the header actually holds
// (storedName when set, else path), then the UTF-8 name. Only called for entries whose unicodePath
// is set.
std::string unicodePathField(const PackageEntry& e)
{
    std::string field(1, '\x01');
    append32(field, crcOf(e.storedName.value_or(e.path)));
    return field + *e.unicodePath;
}

void renameUnicodePathFields(const std::filesystem::path& archive, const std::vector<PackageEntry>& entries)
{
    std::string bytes;
    {
        std::ifstream in(archive, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool changed = false;
    for (const auto& e : entries) {
        if (!e.unicodePath)
            continue;
        // Rebuilds the whole extra field exactly as libzip wrote it (identifier, length, data), so
        // a search for it hits only real copies.
        const std::string field = unicodePathField(e);
        std::string header;
        append16(header, unicodePathStandIn);
        append16(header, std::uint32_t(field.size()));
        header += field;
        int found = 0;
        for (auto at = bytes.find(header); at != std::string::npos; at = bytes.find(header, at + 1), ++found)
            bytes[at] = '\x75';
        // A miss or a third hit (file data that happens to match) throws rather than leaving a
        // half-renamed archive.
        if (found != 2) // the local header and the central directory
            throw std::runtime_error("cannot place the Unicode path field of " + e.path);
        changed = true;
    }
    // When no entry carries a Unicode path, the file is not rewritten.
    if (!changed)
        return;
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write patched archive");
}

// The message is built before zip_discard, because the text from zip_strerror belongs to the
// archive that the discard frees. The discard writes nothing.
[[noreturn]] void fail(zip_t* archive, const std::string& what)
{
    std::string message = what + ": " + (archive ? zip_strerror(archive) : "");
    if (archive)
        zip_discard(archive);
    throw std::runtime_error(message);
}

// Applies the recorded lies. Entries are matched to central-directory records by position:
// libzip writes them in the order they were added.
void patch(const std::filesystem::path& archive, const std::vector<PackageEntry>& entries)
{
    // When no entry records a lie, the archive is left exactly as libzip wrote it.
    bool any = false;
    for (const auto& e : entries)
        any = any || e.storedName || e.recordedCRC || e.recordedSize || e.utf8Flag;
    if (!any)
        return;

    std::string bytes;
    {
        std::ifstream in(archive, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The end record's fixed part is 22 bytes. The scan starts at the latest place it could begin
    // and moves back over any archive comment.
    if (bytes.size() < 22)
        throw std::runtime_error("archive too short to patch");
    std::size_t eocd = bytes.size() - 22;
    while (get32(bytes, eocd) != 0x06054b50) {
        if (eocd == 0)
            throw std::runtime_error("no end of central directory");
        --eocd;
    }
    // The end record holds the total entry count at offset 10 and the directory offset at 16. A
    // count of 0xFFFF means the real values sit in a zip64 record, which this code does not read.
    std::uint32_t count = get16(bytes, eocd + 10);
    std::size_t at = get32(bytes, eocd + 16);
    if (count != entries.size() || count == 0xFFFF)
        throw std::runtime_error("cannot patch this archive (zip64 or count mismatch)");

    for (const auto& e : entries) {
        if (get32(bytes, at) != 0x02014b50)
            throw std::runtime_error("bad central directory record");
        // A central record is 46 fixed bytes followed by the name, extra field and comment, whose
        // lengths sit at offsets 28, 30 and 32. The local header's offset sits at 42.
        std::size_t nameLength = get16(bytes, at + 28);
        std::size_t next = at + 46 + nameLength + get16(bytes, at + 30) + get16(bytes, at + 32);
        std::size_t local = get32(bytes, at + 42);
        if (get32(bytes, local) != 0x04034b50)
            throw std::runtime_error("bad local header");
        // The CRC sits at offset 16 in the central record and 14 in the local header. It is
        // written to both so that neither copy gives the lie away.
        if (e.recordedCRC) {
            put32(bytes, at + 16, *e.recordedCRC);
            put32(bytes, local + 14, *e.recordedCRC);
        }
        // Only the uncompressed size changes (central offset 24, local offset 22); the compressed
        // size stays true.
        if (e.recordedSize) {
            put32(bytes, at + 24, *e.recordedSize);
            put32(bytes, local + 22, *e.recordedSize);
        }
        // General-purpose bit 11 (0x0800) marks the name as UTF-8. It is set or cleared as the
        // optional says, keeping every other flag bit.
        if (e.utf8Flag) {
            const std::uint32_t bit = *e.utf8Flag ? 0x0800 : 0;
            put16(bytes, at + 8, (get16(bytes, at + 8) & ~0x0800u) | bit);
            put16(bytes, local + 6, (get16(bytes, local + 6) & ~0x0800u) | bit);
        }
        // The name is overwritten in place, so it must keep its byte count: a 7-byte path takes
        // only a 7-byte stored name.
        if (e.storedName) {
            if (e.storedName->size() != nameLength || get16(bytes, local + 26) != nameLength)
                throw std::runtime_error("stored name must keep the length of the path");
            std::memcpy(bytes.data() + at + 46, e.storedName->data(), nameLength);
            std::memcpy(bytes.data() + local + 30, e.storedName->data(), nameLength);
        }
        at = next;
    }
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write patched archive");
}

} // namespace

// Any earlier file is removed first, with errors ignored, so the new archive never builds on an
// old one.
void PackageBuilder::write(const std::filesystem::path& archivePath) const
{
    std::error_code ignored;
    std::filesystem::remove(archivePath, ignored);
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create archive " + archivePath.string());

    for (const auto& e : entries_) {
        zip_int64_t index;
        std::uint32_t typeBits = 0;
        if (e.kind == PackageEntry::Kind::folder) {
            // ZIP_FL_ENC_GUESS lets libzip choose how the name's encoding is marked.
            index = zip_dir_add(archive, e.path.c_str(), ZIP_FL_ENC_GUESS);
            typeBits = S_IFDIR;
        } else {
            // With a freep of 0, libzip reads the buffer without owning it, up to zip_close.
            // e.data lives in this builder's entries for that whole span.
            zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
            if (!source)
                fail(archive, "cannot make source");
            index = zip_file_add(archive, e.path.c_str(), source, ZIP_FL_ENC_GUESS);
            // A source that failed to be added is still the caller's, so it is freed here before
            // fail() discards the archive.
            if (index < 0) {
                zip_source_free(source);
                fail(archive, "cannot add " + e.path);
            }
            typeBits = e.kind == PackageEntry::Kind::symlink ? S_IFLNK : S_IFREG;
            zip_set_file_compression(archive, zip_uint64_t(index), e.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        }
        // Catches a failed zip_dir_add; failed file adds have already thrown above.
        if (index < 0)
            fail(archive, "cannot add " + e.path);
        if (e.unicodePath) {
            const std::string field = unicodePathField(e);
            if (zip_file_extra_field_set(archive, zip_uint64_t(index), unicodePathStandIn, ZIP_EXTRA_FIELD_NEW,
                                         reinterpret_cast<const zip_uint8_t*>(field.data()),
                                         zip_uint16_t(field.size()), ZIP_FL_CENTRAL | ZIP_FL_LOCAL) != 0)
                fail(archive, "cannot add the Unicode path field of " + e.path);
        }
        // Unix hosts keep the mode in the high 16 bits of the external attributes. For example, a
        // regular file with 0600 gets (S_IFREG | 0600) << 16. Entries with no permissions get a
        // DOS host and zero attributes, so extractors see no Unix mode.
        if (e.permissions || e.kind == PackageEntry::Kind::symlink) {
            std::uint32_t mode = typeBits | e.permissions.value_or(0777);
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
        } else {
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_DOS, 0);
        }
    }
    if (zip_close(archive) != 0)
        fail(archive, "cannot write archive");
    // The lies are planted only after zip_close, because libzip computes the CRCs, sizes and flags
    // itself while writing.
    patch(archivePath, entries_);
    renameUnicodePathFields(archivePath, entries_);
}

// mkstemp creates a unique file, whose descriptor is closed because write() reopens it by path.
// The file is removed on failure and again after its bytes are read.
std::string PackageBuilder::archiveBytes() const
{
    char pattern[] = "/tmp/corvane-package-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file");
    ::close(fd);
    const std::filesystem::path file = pattern;
    try {
        write(file);
    } catch (...) {
        std::filesystem::remove(file);
        throw;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    return bytes;
}

// Copies each central record whole, using the count from the classic end record (no zip64). The
// end record found is the last one in the bytes.
ZipLayout zipLayout(const std::string& archive)
{
    ZipLayout layout;
    if (archive.size() < 22)
        throw std::runtime_error("archive too short");
    layout.endRecord = archive.size() - 22;
    while (get32(archive, layout.endRecord) != 0x06054b50) {
        if (layout.endRecord == 0)
            throw std::runtime_error("no end of central directory");
        --layout.endRecord;
    }
    const std::uint32_t count = get16(archive, layout.endRecord + 10);
    layout.directoryOffset = get32(archive, layout.endRecord + 16);
    std::size_t at = layout.directoryOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (get32(archive, at) != 0x02014b50)
            throw std::runtime_error("bad central directory record");
        const std::size_t size = 46 + get16(archive, at + 28) + get16(archive, at + 30) + get16(archive, at + 32);
        layout.records.push_back(archive.substr(at, size));
        at += size;
    }
    return layout;
}

// A single-disk end record: the entry count on this disk equals the total. The comment's length is
// followed by the comment.
std::string zipEndRecord(std::uint16_t count, std::uint32_t directorySize, std::uint32_t directoryOffset,
                         std::string_view comment)
{
    std::string record;
    append32(record, 0x06054b50);
    append32(record, 0); // this disk, the directory's disk
    append16(record, count);
    append16(record, count);
    append32(record, directorySize);
    append32(record, directoryOffset);
    append16(record, std::uint32_t(comment.size()));
    return record + std::string(comment);
}

// Only the central record is renamed, with its length field at offset 28 updated. The extra field
// and comment after the name are kept; the local header keeps the old name.
std::string renamedRecord(const std::string& record, std::string_view name)
{
    const std::size_t nameLength = get16(record, 28);
    std::string renamed = record.substr(0, 46) + std::string(name) + record.substr(46 + nameLength);
    put16(renamed, 28, std::uint32_t(name.size()));
    return renamed;
}

namespace {

std::string joined(const std::vector<std::string>& records)
{
    std::string bytes;
    for (const auto& record : records)
        bytes += record;
    return bytes;
}

// Returns the first record whose name matches exactly; throws when none does.
std::size_t recordNamed(const ZipLayout& layout, std::string_view name)
{
    for (std::size_t i = 0; i < layout.records.size(); ++i)
        if (layout.records[i].compare(46, get16(layout.records[i], 28), name) == 0)
            return i;
    throw std::runtime_error("no record " + std::string(name));
}

} // namespace

// Produces the entries, then a directory with the two records traded and its end record, then the
// untouched directory and a final end record. For a directory at offset 1000 and 200 traded bytes,
// the final directory starts at 1000 + 200 + 22 = 1222.
std::string withEarlierDirectory(const std::string& archive, std::string_view first, std::string_view second)
{
    const ZipLayout layout = zipLayout(archive);
    auto traded = layout.records;
    std::swap(traded[recordNamed(layout, first)], traded[recordNamed(layout, second)]);
    const std::string earlier = joined(traded);
    const std::string last = joined(layout.records);
    const auto count = std::uint16_t(layout.records.size());
    const auto lastOffset = std::uint32_t(layout.directoryOffset + earlier.size() + 22);
    return archive.substr(0, layout.directoryOffset) + earlier
        + zipEndRecord(count, std::uint32_t(earlier.size()), std::uint32_t(layout.directoryOffset)) + last
        + zipEndRecord(count, std::uint32_t(last.size()), lastOffset);
}

// Keeps everything up to the comment-length field at offset 20 of the end record, then writes the
// new length and comment over the old ones.
std::string withComment(const std::string& archive, std::string_view comment)
{
    const ZipLayout layout = zipLayout(archive);
    std::string changed = archive.substr(0, layout.endRecord + 20);
    append16(changed, std::uint32_t(comment.size()));
    return changed + std::string(comment);
}

// The directory size is taken as everything from the directory's start to the end record. The
// zip64 end record is 56 bytes, so its size field says 44 (56 minus the 12 bytes of signature and
// size).
std::string withZip64End(const std::string& archive)
{
    const ZipLayout layout = zipLayout(archive);
    const std::uint64_t count = layout.records.size();
    const std::uint64_t size = layout.endRecord - layout.directoryOffset;
    std::string changed = archive.substr(0, layout.endRecord);
    const std::uint64_t zip64At = changed.size();
    append32(changed, 0x06064b50);
    append64(changed, 44);          // the record's size after this field
    append16(changed, 3u << 8 | 45); // made on Unix
    append16(changed, 45);
    append32(changed, 0);           // this disk, the directory's disk
    append32(changed, 0);
    append64(changed, count);
    append64(changed, count);
    append64(changed, size);
    append64(changed, layout.directoryOffset);
    // The zip64 locator: signature, the disk holding the zip64 end record, its offset, and one
    // disk in total.
    append32(changed, 0x07064b50);
    append32(changed, 0);
    append64(changed, zip64At);
    append32(changed, 1);           // disks
    // The classic end record keeps only all-ones values, so a reader has to follow the locator.
    return changed + zipEndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
}

// Assembles a stored (uncompressed) archive without libzip, so the compressed and uncompressed
// sizes are the same. The count is kept modulo 65536, so 65537 files are recorded as 1.
std::string storedArchive(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string archive, directory;
    for (const auto& file : files) {
        const std::string& name = file.first;
        const std::string& data = file.second;
        const std::uint32_t offset = std::uint32_t(archive.size());
        const std::uint32_t crc = crcOf(data);
        // Writes the 26 bytes the local header and central record share: version needed, flags,
        // method, time and date, CRC, both sizes, name length and extra length.
        auto common = [&](std::string& out) { // version needed .. extra length
            append16(out, 20);
            append16(out, 0); // flags
            append16(out, 0); // stored
            append32(out, 0); // time and date
            append32(out, crc);
            append32(out, std::uint32_t(data.size()));
            append32(out, std::uint32_t(data.size()));
            append16(out, std::uint32_t(name.size()));
            append16(out, 0);
        };
        append32(archive, 0x04034b50);
        common(archive);
        archive += name;
        archive += data;
        append32(directory, 0x02014b50);
        append16(directory, 3u << 8 | 20); // made on Unix
        common(directory);
        append16(directory, 0); // comment
        append16(directory, 0); // disk
        append16(directory, 0); // internal attributes
        // Marks each file as a regular Unix file with mode 0644, in the high 16 bits.
        append32(directory, (S_IFREG | 0644u) << 16);
        append32(directory, offset);
        directory += name;
    }
    const std::uint32_t directoryOffset = std::uint32_t(archive.size());
    return archive + directory
        + zipEndRecord(std::uint16_t(files.size() % 65'536), std::uint32_t(directory.size()), directoryOffset);
}

// The 16 listed bytes fill the first fields; the remaining 16 of the 32-byte header are zero by
// aggregate initialization.
std::string machO64Header()
{
    // magic, cputype (arm64), cpusubtype, filetype (execute), ncmds, sizeofcmds, flags, reserved
    const unsigned char bytes[32] = {0xCF, 0xFA, 0xED, 0xFE, 0x0C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                     0x00, 0x02, 0x00, 0x00, 0x00};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The values go into the XML as given, without escaping.
std::string infoPlist(std::string_view executable, std::string_view packageType, std::string_view bundleIdentifier)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n"
                       "  <key>CFBundleExecutable</key>\n  <string>")
        + std::string(executable)
        + "</string>\n  <key>CFBundleIdentifier</key>\n  <string>" + std::string(bundleIdentifier)
        + "</string>\n  <key>CFBundlePackageType</key>\n  <string>"
        + std::string(packageType) + "</string>\n</dict>\n</plist>\n";
}

// Nests `levels` empty arrays under the key Deep; for example, 3 gives three <array> tags followed
// by three </array>. Each level adds 15 characters, which the reserve accounts for.
std::string nestedInfoPlist(std::size_t levels)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                       "  <key>CFBundleExecutable</key><string>Ampervale</string>\n"
                       "  <key>CFBundlePackageType</key><string>APPL</string>\n  <key>Deep</key>";
    text.reserve(text.size() + levels * 15 + 40);
    for (std::size_t i = 0; i < levels; ++i)
        text += "<array>";
    for (std::size_t i = 0; i < levels; ++i)
        text += "</array>";
    return text + "\n</dict>\n</plist>\n";
}

namespace {

// Writes the `width` low bytes of the value, most significant first; any higher bits are dropped.
void bigEndian(std::string& out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

} // namespace

// The dictionary marker 0xD3 means three pairs: three key references, then three value references
// (objects 1 to 6). Object 6 is deep[0], and later deep objects are reached only through
// references inside deep. An ASCII string marker is 0x5n for up to 14 characters, else 0x5F
// followed by a one-byte integer (0x10) holding the length.
std::string binaryInfoPlist(const std::vector<std::string>& deep, int width)
{
    auto ascii = [](std::string_view text) {
        std::string object = text.size() < 15 ? std::string(1, char(0x50 | text.size()))
                                              : std::string{char(0x5F), char(0x10), char(text.size())};
        return object + std::string(text);
    };
    // Objects: 0 the dictionary, 1-3 its keys, 4-5 two values, 6.. the last value.
    std::vector<std::string> objects;
    std::string dict(1, char(0xD3));
    for (int ref = 1; ref <= 6; ++ref)
        bigEndian(dict, std::uint64_t(ref), width);
    objects.push_back(dict);
    for (auto text : {"CFBundleExecutable", "CFBundlePackageType", "Deep", "Ampervale", "APPL"})
        objects.push_back(ascii(text));
    objects.insert(objects.end(), deep.begin(), deep.end());
    std::string data = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(data.size());
        data += object;
    }
    const std::uint64_t tableOffset = data.size();
    // The offset table starts after every object, so it is the largest offset to fit. With width
    // 1, data of 256 bytes or more throws.
    if (width < 8 && (tableOffset >> (8 * width)) != 0)
        throw std::length_error("binary property list too large for its offset width");
    for (auto offset : offsets)
        bigEndian(data, offset, width);
    // The 32-byte trailer: six unused bytes, the offset size, the reference size, the object
    // count, top object 0, and the offset table's position.
    data.append(6, '\0');
    data.push_back(char(width)); // offset size
    data.push_back(char(width)); // reference size
    bigEndian(data, objects.size(), 8);
    bigEndian(data, 0, 8);
    bigEndian(data, tableOffset, 8);
    return data;
}

// Each array (0xA1, one element) points with a 4-byte reference to the next object; the last is
// empty (0xA0). With `cycle`, the last points back to object 6 instead, so levels 2 gives 6→7→6.
std::string nestedBinaryInfoPlist(std::size_t levels, bool cycle)
{
    std::vector<std::string> arrays;
    for (std::size_t i = 0; i < levels; ++i) {
        const bool last = i + 1 == levels;
        std::string array(1, char(last && !cycle ? 0xA0 : 0xA1));
        if (!last)
            bigEndian(array, 6 + i + 1, 4);
        else if (cycle)
            bigEndian(array, 6, 4);
        arrays.push_back(array);
    }
    return binaryInfoPlist(arrays, 4);
}

// Each array holds two one-byte references to the same next object. A reader that expands
// references without sharing them meets 2^(levels-1) empty leaves while the file grows only
// linearly.
std::string doublingBinaryInfoPlist(std::size_t levels)
{
    std::vector<std::string> arrays;
    for (std::size_t i = 0; i + 1 < levels; ++i)
        arrays.push_back({char(0xA2), char(6 + i + 1), char(6 + i + 1)});
    arrays.push_back(std::string(1, char(0xA0)));
    return binaryInfoPlist(arrays, 1);
}

// The quoted attribute value holds "/>" and ">". A scanner that ignores quoting would take each
// tag as closed; these arrays are opened and never closed, just before </dict>.
std::string quotedAttributeInfoPlist(std::size_t levels)
{
    std::string text = infoPlist("Ampervale");
    const std::string array = "<array a=\"/>\">";
    std::string arrays;
    arrays.reserve(levels * array.size());
    for (std::size_t i = 0; i < levels; ++i)
        arrays += array;
    text.insert(text.find("</dict>"), "  <key>Deep</key>" + arrays);
    return text;
}

void addMacApplication(PackageBuilder& builder, std::string_view prefix, std::string_view appName,
                       std::string_view executable, std::string_view bundleIdentifier)
{
    // The prefix is joined without a separator, so it must end in '/'.
    const std::string bundle = std::string(prefix) + std::string(appName);
    builder.file(bundle + "/Contents/Info.plist", infoPlist(executable, "APPL", bundleIdentifier));
    // The executable is the Mach-O header followed by 4096 filler bytes, with mode 0755.
    builder.file(bundle + "/Contents/MacOS/" + std::string(executable), machO64Header() + std::string(4096, '\x90'),
                 0755);
}

// The folder comes first. Entries without permissions (the version file and grid.dat) get DOS
// attributes, while readme.txt gets 0600.
PackageBuilder gamePackage(const GamePackageOptions& options)
{
    PackageBuilder builder;
    builder.folder("Ampervale/");
    addMacApplication(builder, "Ampervale/", options.appName, options.executable, options.bundleIdentifier);
    builder.file("Ampervale/" + options.versionFile, options.version + "\n");
    builder.file("Ampervale/Data/grid.dat", std::string(20000, 'g'));
    builder.file("Ampervale/Data/readme.txt", "澜川能城\n", 0600);
    return builder;
}

// Lowercase hex, two characters per digest byte with the high nibble first: 64 characters for
// SHA-256.
std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

// Reads the whole file into memory before hashing; throws when it cannot be opened.
std::string sha256OfFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + file.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return sha256Hex(bytes);
}

} // namespace TestSupport
