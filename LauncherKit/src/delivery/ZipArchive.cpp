#include <LauncherKit/ZipArchive.h>

#include <algorithm>
#include <sys/stat.h>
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
        if (zip_stat_index(handle_->archive, index, 0, &stat) != 0)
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
