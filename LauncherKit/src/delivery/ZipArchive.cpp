#include <LauncherKit/ZipArchive.h>

#include "../core/FileOperations.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// Reads a file front to back through one buffer, the way the central directory is laid out.
class SequentialReader {
public:
    SequentialReader(int file, std::uint64_t offset) : file_(file), offset_(offset), buffer_(1 << 20) {}

    // The next `size` bytes (at most the buffer's size), or nullptr when the file ends first.
    const unsigned char* take(std::size_t size)
    {
        if (end_ - begin_ < size) {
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

    bool skip(std::size_t size)
    {
        while (size > 0) {
            const std::size_t step = std::min(size, buffer_.size());
            if (!take(step))
                return false;
            size -= step;
        }
        return true;
    }

private:
    int file_;
    std::uint64_t offset_;
    std::vector<unsigned char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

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

struct DirectoryPlace {
    std::uint64_t count;
    std::uint64_t offset;
};

// Where the central directory may begin, for an end record at `at` (its 22 bytes read):
// the ZIP64 record's figures when a locator precedes it, and the plain record's.
std::vector<DirectoryPlace> directoryPlaces(int file, std::uint64_t at, const unsigned char* record)
{
    std::vector<DirectoryPlace> places;
    if (at >= 20) {
        unsigned char locator[20];
        unsigned char end64[56];
        if (::pread(file, locator, sizeof locator, static_cast<off_t>(at - 20)) == sizeof locator
            && littleEndian(locator, 4) == zip64LocatorSignature
            && ::pread(file, end64, sizeof end64, static_cast<off_t>(littleEndian(locator + 8, 8))) == sizeof end64
            && littleEndian(end64, 4) == zip64EndSignature)
            places.push_back({littleEndian(end64 + 32, 8), littleEndian(end64 + 48, 8)});
    }
    places.push_back({littleEndian(record + 10, 2), littleEndian(record + 16, 4)});
    return places;
}

// Hands each name of the central directory, byte for byte as stored, to `take` in directory
// order. `count` is the number of entries the reader found; the end record that leads to a
// directory of exactly that many records is the one the reader used. False when none does.
template <typename Take>
bool readStoredNames(const std::filesystem::path& archive, std::uint64_t count, Take take)
{
    const FileDescriptor file = openFile(archive, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || info.st_size < 22)
        return false;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The end record is 22 bytes followed by a comment of at most 65,535.
    const std::uint64_t tailStart = size > 22 + 65'535 ? size - 22 - 65'535 : 0;
    std::vector<unsigned char> tail(size - tailStart);
    if (::pread(file.get(), tail.data(), tail.size(), static_cast<off_t>(tailStart)) != static_cast<ssize_t>(tail.size()))
        return false;
    for (std::size_t at = tail.size() - 22 + 1; at-- > 0;) {
        if (littleEndian(tail.data() + at, 4) != endOfDirectorySignature)
            continue;
        for (const DirectoryPlace& place : directoryPlaces(file.get(), tailStart + at, tail.data() + at)) {
            if (place.count != count)
                continue;
            SequentialReader reader(file.get(), place.offset);
            std::uint64_t index = 0;
            for (; index < count; ++index) {
                const unsigned char* record = reader.take(46);
                if (!record || littleEndian(record, 4) != directoryRecordSignature)
                    break;
                const auto nameLength = static_cast<std::size_t>(littleEndian(record + 28, 2));
                const auto skipped = static_cast<std::size_t>(littleEndian(record + 30, 2) + littleEndian(record + 32, 2));
                const unsigned char* name = reader.take(nameLength);
                if (!name)
                    break;
                take(index, std::string_view(reinterpret_cast<const char*>(name), nameLength));
                if (!reader.skip(skipped))
                    break;
            }
            if (index == count)
                return true;
        }
    }
    return false;
}

} // namespace

ZipArchive::ZipArchive(const std::filesystem::path& file) : handle_(std::make_unique<Handle>())
{
    int errorCode = 0;
    handle_->archive = zip_open(file.c_str(), ZIP_RDONLY, &errorCode);
    if (!handle_->archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        std::string message = describe(&error);
        zip_error_fini(&error);
        throw ZipReaderError(message, errorCode);
    }

    zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
    if (count < 0)
        throwArchiveError(handle_->archive, "cannot list entries;");
    entries_.reserve(static_cast<std::size_t>(count));
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Raw: by default the reader guesses CP437 for a name that is not valid UTF-8 and
        // converts it (with ZIP_FL_ENC_STRICT, every name not flagged UTF-8), so a control byte
        // would arrive as a printable sign. The name's own bytes are checked instead.
        if (zip_stat_index(handle_->archive, index, ZIP_FL_ENC_RAW, &stat) != 0)
            throwArchiveError(handle_->archive, "cannot read entry;");
        ZipEntry entry;
        entry.index = index;
        entry.path = keepPath((stat.valid & ZIP_STAT_NAME) && stat.name ? stat.name : "");
        entry.uncompressedSize = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        entry.compressedSize = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
        entry.crc32 = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        std::uint32_t mode = 0;
        if (zip_file_get_external_attributes(handle_->archive, index, 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX)
            mode = attributes >> 16;

        if (!entry.path.empty() && entry.path.back() == '/')
            entry.type = ZipEntry::Type::folder;
        else if (S_ISLNK(mode))
            entry.type = ZipEntry::Type::symbolicLink;
        else if (S_ISDIR(mode))
            entry.type = ZipEntry::Type::folder;
        else
            entry.type = ZipEntry::Type::file;
        if ((mode & 07777) != 0)
            entry.permissions = mode & 07777;

        entries_.push_back(std::move(entry));
    }

    // Even raw, the reader gives a name with each NUL byte turned into a space, or the name of
    // an Info-ZIP Unicode path field in place of the stored one. The stored bytes win.
    const bool read = readStoredNames(file, entries_.size(), [&](std::uint64_t index, std::string_view stored) {
        if (entries_[index].path != stored)
            entries_[index].path = keepPath(stored);
    });
    if (!read)
        throw ZipReaderError("ZIP: the central directory's names cannot be read as stored", ZIP_ER_INCONS);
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
    // Reads the entry through the buffer; false when the reader found the recorded CRC or size
    // wrong once the data had ended.
    auto read = [&](const Consumer& deliver) {
        FilePtr file(zip_fopen_index(handle_->archive, entry.index, 0));
        if (!file)
            throwArchiveError(handle_->archive, "cannot open entry;");
        for (;;) {
            zip_int64_t got = zip_fread(file.get(), chunkBuffer.data(), chunkBuffer.size());
            if (got < 0) {
                zip_error_t* error = zip_file_get_error(file.get());
                int code = zip_error_code_zip(error);
                if (code == ZIP_ER_CRC || code == ZIP_ER_INCONS)
                    return false;
                throw ZipReaderError("cannot read entry; " + describe(error), code);
            }
            if (got == 0)
                return true;
            deliver(std::span<const std::byte>(chunkBuffer.data(), static_cast<std::size_t>(got)));
        }
    };
    if (read(consumer))
        return entry.crc32; // the reader compared it with the data at the end
    uLong crc = ::crc32(0L, Z_NULL, 0);
    read([&](std::span<const std::byte> chunk) {
        crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
    });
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
