#include <LauncherKit/ZipArchive.h>

#include "../core/FileOperations.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace LauncherKit {

struct ZipArchive::Handle {
    zip_t* archive = nullptr;
    ~Handle()
    {
        if (archive)
            zip_discard(archive); // read-only: nothing to write back
    }
};

namespace {

struct FileCloser {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileCloser>;

std::string describe(zip_error_t* error)
{
    return std::string("ZIP: ") + zip_error_strerror(error);
}

[[noreturn]] void throwArchiveError(zip_t* archive, const char* context)
{
    zip_error_t* error = zip_get_error(archive);
    throw ZipReaderError(std::string(context) + " " + describe(error), zip_error_code_zip(error));
}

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
constexpr std::uint64_t endRecordSize = 22;
constexpr std::uint64_t locatorSize = 20;
constexpr std::uint64_t zip64EndSize = 56;
constexpr std::uint64_t directoryRecordSize = 46;
constexpr std::uint64_t localHeaderSize = 30;
// The library looks for end records in the last 65,557 bytes (a record and the longest comment),
// reading 20 bytes more for a ZIP64 locator.
constexpr std::uint64_t endSearchSize = endRecordSize + 65'535;
constexpr std::uint16_t zip64Field = 0x0001;
constexpr std::uint16_t unicodePathField = 0x7075;
constexpr std::uint32_t unixHost = 3;

[[noreturn]] void unreadable(const std::string& why)
{
    throw ZipReaderError("ZIP: " + why, ZIP_ER_NOZIP);
}

[[noreturn]] void ambiguous(const std::string& why)
{
    throw ZipAmbiguityError("ZIP: " + why, ZIP_ER_INCONS);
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

// An end record and what it says about the directory: the ZIP64 end record's figures when a
// locator precedes it, else its own.
struct EndRecord {
    std::uint64_t at = 0;             // the plain end record's position
    std::uint64_t directoryEnd = 0;   // where the directory must end: the record that describes it
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t commentEnd = 0;
    bool zip64 = false;
    bool oneDisk = true;              // no disk numbers, and every entry on this one
    bool zip64Adjacent = true;        // the ZIP64 record runs exactly up to its locator
};

EndRecord endRecordAt(int file, std::uint64_t at, const unsigned char* record, const unsigned char* locator)
{
    EndRecord end;
    end.at = at;
    end.commentEnd = at + endRecordSize + littleEndian(record + 20, 2);
    unsigned char zip64End[zip64EndSize];
    if (locator && littleEndian(locator, 4) == zip64LocatorSignature
        && readAt(file, littleEndian(locator + 8, 8), zip64End, sizeof zip64End)
        && littleEndian(zip64End, 4) == zip64EndSignature) {
        const std::uint64_t zip64At = littleEndian(locator + 8, 8);
        end.zip64 = true;
        end.directoryEnd = zip64At;
        end.count = littleEndian(zip64End + 32, 8);
        end.size = littleEndian(zip64End + 40, 8);
        end.offset = littleEndian(zip64End + 48, 8);
        end.oneDisk = littleEndian(locator + 4, 4) == 0 && littleEndian(zip64End + 16, 4) == 0
            && littleEndian(zip64End + 20, 4) == 0 && littleEndian(zip64End + 24, 8) == end.count;
        const std::uint64_t recordSize = littleEndian(zip64End + 4, 8);
        end.zip64Adjacent = zip64At + 12 <= at - locatorSize && at - locatorSize - zip64At - 12 == recordSize;
        return end;
    }
    end.directoryEnd = at;
    end.count = littleEndian(record + 10, 2);
    end.size = littleEndian(record + 12, 4);
    end.offset = littleEndian(record + 16, 4);
    end.oneDisk = littleEndian(record + 4, 4) == 0 && littleEndian(record + 8, 2) == end.count;
    return end;
}

// Whether the library could take this end record for the archive's: its directory lies before
// it and starts with a directory record (or is empty). Cheap: one read of four bytes, never the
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

// The one end record of the archive. Every position where the library could find one is looked
// at; more than one that it could take means two archives in one file.
EndRecord findEndRecord(int file, std::uint64_t fileSize)
{
    if (fileSize < endRecordSize)
        unreadable("the file is too short for an archive");
    const std::uint64_t firstCandidate = fileSize > endSearchSize ? fileSize - endSearchSize : 0;
    const std::uint64_t tailStart = firstCandidate >= locatorSize ? firstCandidate - locatorSize : 0;
    std::vector<unsigned char> tail(fileSize - tailStart);
    if (!readAt(file, tailStart, tail.data(), tail.size()))
        unreadable("cannot read the end of the archive");
    std::optional<EndRecord> found;
    for (std::uint64_t at = firstCandidate; at + endRecordSize <= fileSize; ++at) {
        const unsigned char* record = tail.data() + (at - tailStart);
        if (littleEndian(record, 4) != endOfDirectorySignature)
            continue;
        const unsigned char* locator = at - tailStart >= locatorSize ? record - locatorSize : nullptr;
        const EndRecord end = endRecordAt(file, at, record, locator);
        if (!couldBeTaken(file, end))
            continue;
        if (found)
            ambiguous("more than one end of central directory record");
        found = end;
    }
    if (!found)
        unreadable("no end of central directory record");
    const EndRecord& end = *found;
    if (!end.oneDisk)
        throw ZipReaderError("ZIP: the archive spans several disks", ZIP_ER_MULTIDISK);
    if (end.offset + end.size != end.directoryEnd || !end.zip64Adjacent || end.commentEnd != fileSize)
        ambiguous("the central directory is not where its end record puts it");
    return end;
}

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

// A Unicode path field (version 1, the stored name's CRC, a name) names the entry as stored.
bool unicodePathAgrees(const unsigned char* data, std::size_t length, std::string_view stored)
{
    return length >= 5 && data[0] == 1
        && std::string_view(reinterpret_cast<const char*>(data + 5), length - 5) == stored;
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

// What the directory says of an entry besides the ZipEntry: for the comparison with the library.
struct RecordDetails {
    std::uint16_t method = 0;
    std::uint8_t host = 0;
    std::uint32_t attributes = 0;
};

// The entries as the directory of the one end record lists them, each name kept by `keep`. Each
// local header must name its entry exactly as the directory does, and its data must end before
// the directory.
template <typename Keep>
void readDirectory(int file, std::uint64_t fileSize, Keep keep, std::vector<ZipEntry>& entries,
                   std::vector<RecordDetails>& details)
{
    const EndRecord end = findEndRecord(file, fileSize);
    // The directory through one buffer of at most 1 MiB: a small archive's directory fits whole.
    SequentialReader reader(file, end.offset, static_cast<std::size_t>(std::min<std::uint64_t>(end.size, 1 << 20)));
    std::vector<unsigned char> local(localHeaderSize);
    std::uint64_t left = end.size;
    while (left > 0) {
        if (left < directoryRecordSize)
            ambiguous("the central directory's size cuts a record");
        const unsigned char* record = reader.take(directoryRecordSize);
        if (!record || littleEndian(record, 4) != directoryRecordSignature)
            unreadable("damaged central directory");
        const auto nameLength = static_cast<std::size_t>(littleEndian(record + 28, 2));
        const auto extraLength = static_cast<std::size_t>(littleEndian(record + 30, 2));
        const auto commentLength = static_cast<std::size_t>(littleEndian(record + 32, 2));
        const std::uint64_t recordSize = directoryRecordSize + nameLength + extraLength + commentLength;
        if (recordSize > left)
            ambiguous("the central directory's size cuts a record");
        left -= recordSize;

        ZipEntry entry;
        RecordDetails detail;
        entry.index = entries.size();
        const std::uint16_t versionMadeBy = static_cast<std::uint16_t>(littleEndian(record + 4, 2));
        detail.host = static_cast<std::uint8_t>(versionMadeBy >> 8);
        detail.method = static_cast<std::uint16_t>(littleEndian(record + 10, 2));
        detail.attributes = static_cast<std::uint32_t>(littleEndian(record + 38, 4));
        entry.crc32 = static_cast<std::uint32_t>(littleEndian(record + 16, 4));
        entry.compressedSize = littleEndian(record + 20, 4);
        entry.uncompressedSize = littleEndian(record + 24, 4);
        std::uint64_t localOffset = littleEndian(record + 42, 4);
        const bool diskInZip64 = littleEndian(record + 34, 2) == 0xFFFF;
        // The rest of the record (name, extra fields, comment) may outgrow the buffer's start.
        const unsigned char* rest = reader.take(nameLength + extraLength + commentLength);
        if (!rest)
            unreadable("damaged central directory");
        const std::string_view name(reinterpret_cast<const char*>(rest), nameLength);
        entry.path = keep(name);

        bool sawZip64 = false, fieldsRead = true, namesAgree = true;
        const bool wellFormed = forEachExtraField(rest + nameLength, extraLength,
                                                  [&](std::uint16_t id, const unsigned char* data, std::size_t length) {
            if (id == unicodePathField) {
                namesAgree = namesAgree && unicodePathAgrees(data, length, name);
            } else if (id == zip64Field && !sawZip64) {
                // The library reads the first such field, and only the figures that overflowed.
                sawZip64 = true;
                std::size_t used = 0;
                auto next = [&](std::uint64_t& value, int bytes) {
                    if (used + static_cast<std::size_t>(bytes) > length) {
                        fieldsRead = false;
                        return;
                    }
                    value = littleEndian(data + used, bytes);
                    used += static_cast<std::size_t>(bytes);
                };
                std::uint64_t disk = 0;
                if (entry.uncompressedSize == 0xFFFFFFFF)
                    next(entry.uncompressedSize, 8);
                if (entry.compressedSize == 0xFFFFFFFF)
                    next(entry.compressedSize, 8);
                if (localOffset == 0xFFFFFFFF)
                    next(localOffset, 8);
                if (diskInZip64)
                    next(disk, 4);
            }
        });
        if (!wellFormed || !fieldsRead)
            unreadable("damaged extra field in the central directory");
        if (!namesAgree)
            ambiguous("a Unicode path field names an entry differently from its stored name");
        if (!sawZip64 && (entry.uncompressedSize == 0xFFFFFFFF || entry.compressedSize == 0xFFFFFFFF
                          || localOffset == 0xFFFFFFFF))
            unreadable("a ZIP64 figure without its extra field");

        // The local header: the same name, and for a streaming reader the same method. One read
        // takes the header, the name and usually the extra fields.
        local.resize(localHeaderSize + nameLength + 64);
        const std::size_t got = readSomeAt(file, localOffset, local.data(), local.size());
        if (got < localHeaderSize || littleEndian(local.data(), 4) != localHeaderSignature)
            ambiguous("an entry's local header is not where the directory puts it");
        const auto localNameLength = static_cast<std::size_t>(littleEndian(local.data() + 26, 2));
        const auto localExtraLength = static_cast<std::size_t>(littleEndian(local.data() + 28, 2));
        if (localNameLength != nameLength || littleEndian(local.data() + 8, 2) != detail.method)
            ambiguous("an entry's local header differs from its directory record");
        const std::size_t headerSize = localHeaderSize + localNameLength + localExtraLength;
        local.resize(std::max(headerSize, got));
        if (got < headerSize && !readAt(file, localOffset + got, local.data() + got, headerSize - got))
            ambiguous("an entry's local header is cut off");
        if (std::string_view(reinterpret_cast<const char*>(local.data()) + localHeaderSize, localNameLength) != name)
            ambiguous("an entry's local header names it differently");
        // Local extra fields may end in padding; only the Unicode path fields matter here.
        forEachExtraField(local.data() + localHeaderSize + localNameLength, localExtraLength,
                          [&](std::uint16_t id, const unsigned char* data, std::size_t length) {
            if (id == unicodePathField)
                namesAgree = namesAgree && unicodePathAgrees(data, length, name);
        });
        if (!namesAgree)
            ambiguous("a Unicode path field names an entry differently from its stored name");
        const std::uint64_t dataStart = localOffset + localHeaderSize + localNameLength + localExtraLength;
        if (dataStart > end.offset || entry.compressedSize > end.offset - dataStart)
            ambiguous("an entry's data runs into the central directory");

        const std::uint32_t mode = detail.host == unixHost ? detail.attributes >> 16 : 0;
        if (!name.empty() && name.back() == '/')
            entry.type = ZipEntry::Type::folder;
        else if (S_ISLNK(mode))
            entry.type = ZipEntry::Type::symbolicLink;
        else if (S_ISDIR(mode))
            entry.type = ZipEntry::Type::folder;
        else
            entry.type = ZipEntry::Type::file;
        if ((mode & 07777) != 0)
            entry.permissions = mode & 07777;
        entries.push_back(entry);
        details.push_back(detail);
    }
    // Without ZIP64 the end record holds the count modulo 65,536 when it overflows, as Info-ZIP
    // writes it; the library reads such a directory whole, and so does this.
    const std::uint64_t count = entries.size();
    if (count != end.count && (end.zip64 || count < end.count || (count - end.count) % 65'536 != 0))
        ambiguous("the end record's entry count differs from the central directory");
}

// The library's name for an entry: NUL bytes read as spaces.
bool sameName(std::string_view stored, const char* library)
{
    const std::size_t length = std::strlen(library);
    if (length != stored.size())
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (stored[i] != library[i] && !(stored[i] == '\0' && library[i] == ' '))
            return false;
    return true;
}

} // namespace

ZipArchive::ZipArchive(const std::filesystem::path& file) : handle_(std::make_unique<Handle>())
{
    const FileDescriptor descriptor = openFile(file, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (!descriptor || ::fstat(descriptor.get(), &info) != 0)
        throw ZipReaderError("ZIP: cannot open " + file.string() + ": " + std::strerror(errno), ZIP_ER_OPEN);
    std::vector<RecordDetails> details;
    readDirectory(descriptor.get(), static_cast<std::uint64_t>(info.st_size),
                  [this](std::string_view name) { return keepPath(name); }, entries_, details);

    // The library reads the same open file, so both see the same bytes.
    const int libraryDescriptor = ::fcntl(descriptor.get(), F_DUPFD_CLOEXEC, 0);
    if (libraryDescriptor < 0)
        throw ZipReaderError(std::string("ZIP: cannot open: ") + std::strerror(errno), ZIP_ER_OPEN);
    ::lseek(libraryDescriptor, 0, SEEK_SET);
    int errorCode = 0;
    handle_->archive = zip_fdopen(libraryDescriptor, ZIP_RDONLY, &errorCode);
    if (!handle_->archive) {
        ::close(libraryDescriptor);
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        std::string message = describe(&error);
        zip_error_fini(&error);
        throw ZipReaderError(message, errorCode);
    }

    // The library must list exactly these entries, or its data would belong to other records.
    const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != entries_.size())
        ambiguous("the library lists another number of entries");
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        const ZipEntry& entry = entries_[index];
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(handle_->archive, index, ZIP_FL_ENC_RAW, &stat) != 0)
            throwArchiveError(handle_->archive, "cannot read entry;");
        zip_uint8_t host = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(handle_->archive, index, 0, &host, &attributes) != 0)
            throwArchiveError(handle_->archive, "cannot read entry;");
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
        if ((stat.valid & needed) != needed || !stat.name || !sameName(entry.path, stat.name)
            || stat.size != entry.uncompressedSize || stat.comp_size != entry.compressedSize || stat.crc != entry.crc32
            || stat.comp_method != details[index].method || host != details[index].host
            || attributes != details[index].attributes)
            ambiguous("the library reads entry " + std::to_string(index) + " differently");
    }
}

ZipArchive::~ZipArchive() = default;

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
    if (handle_ && handle_->archive) {
        zip_discard(handle_->archive);
        handle_->archive = nullptr;
    }
    buffer_.reset();
    bufferSize_ = 0;
}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;

const ZipEntry* ZipArchive::entry(std::string_view path) const
{
    for (const auto& entry : entries_)
        if (entry.path == path)
            return &entry;
    return nullptr;
}

std::span<std::byte> ZipArchive::buffer(std::size_t size) const
{
    if (bufferSize_ < size) {
        buffer_.reset(new std::byte[size]); // left uninitialised: every byte is read into first
        bufferSize_ = size;
    }
    return {buffer_.get(), size};
}

std::uint32_t ZipArchive::extract(const ZipEntry& entry, std::size_t bufferSize, const Consumer& consumer) const
{
    if (!handle_ || !handle_->archive)
        throw ZipReaderError("ZIP: the archive is closed", ZIP_ER_INVAL);
    if (bufferSize == 0)
        bufferSize = 1;
    const auto chunkBuffer = buffer(bufferSize);
    FilePtr file(zip_fopen_index(handle_->archive, entry.index, 0));
    if (!file)
        throwArchiveError(handle_->archive, "cannot open entry;");
    // The CRC is summed here, as the data is delivered: the library skips its own check for an
    // entry whose compressed size is 0, delivering nothing whatever CRC is recorded.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), chunkBuffer.data(), chunkBuffer.size());
        if (got < 0) {
            zip_error_t* error = zip_file_get_error(file.get());
            const int code = zip_error_code_zip(error);
            if (code == ZIP_ER_CRC || code == ZIP_ER_INCONS)
                break; // the recorded CRC or size is wrong: the caller's comparison says so
            throw ZipReaderError("cannot read entry; " + describe(error), code);
        }
        if (got == 0)
            break;
        const std::span<const std::byte> chunk(chunkBuffer.data(), static_cast<std::size_t>(got));
        crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
        consumer(chunk);
    }
    return static_cast<std::uint32_t>(crc);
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
