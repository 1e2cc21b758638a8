#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace LauncherKit {

// A failure of the ZIP reader itself (unreadable archive, damaged compressed data). The
// installer passes it on unchanged.
struct ZipReaderError : std::runtime_error {
    int zipErrorCode;
    ZipReaderError(const std::string& what, int code) : std::runtime_error(what), zipErrorCode(code) {}
};

// The file reads as more than one archive: two end records a reader could take, a directory
// that is not where its end record puts it, a local header or a Unicode path field naming an
// entry differently, or a library reader that lists other entries. Another tool could unpack
// something other than what was checked, so the archive is refused rather than guessed at.
struct ZipAmbiguityError : ZipReaderError {
    using ZipReaderError::ZipReaderError;
};

struct ZipEntry {
    enum class Type : std::uint8_t { file, folder, symbolicLink };

    // Ordered for size: an archive may list 200,000 of them.
    std::uint64_t index = 0;
    std::string_view path;            // the central directory's bytes, undecoded; lives as long as the archive
    std::uint64_t uncompressedSize = 0;
    std::uint64_t compressedSize = 0;
    std::uint32_t crc32 = 0;          // as recorded in the central directory
    Type type = Type::file;
    std::optional<std::uint32_t> permissions; // POSIX mode bits (07777), when the archive holds any
};

// Read-only view of a ZIP archive: the entries are listed once, in central-directory order.
// Everything about an entry (name, type, mode, sizes, CRC, where its data lies) comes from one
// reading of the archive's own directory; the library reader only streams the data, and only
// when it lists exactly the same entries.
class ZipArchive {
public:
    // Receives the data of an entry chunk by chunk; throwing stops the extraction and the
    // exception is passed on unchanged.
    using Consumer = std::function<void(std::span<const std::byte>)>;

    // Throws ZipReaderError when the file is no readable ZIP archive, ZipAmbiguityError when it
    // can be read as more than one.
    explicit ZipArchive(const std::filesystem::path& file);
    ~ZipArchive();
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;

    const std::vector<ZipEntry>& entries() const noexcept { return entries_; }

    // Frees the reader and its copy of the archive's directory; the entries stay. Extracting
    // afterwards throws ZipReaderError.
    void close() noexcept;

    // Exact lookup (bytes compared as they are); the first entry of that path, or nullptr. A
    // scan: the installer looks up two entries, and an index would double the table.
    const ZipEntry* entry(std::string_view path) const;

    // Streams the entry's uncompressed data through a buffer of bufferSize bytes into the
    // consumer and returns the CRC-32 of the data delivered. The reader's own checks of the
    // recorded CRC and size at the end of the data are not raised: the caller compares the
    // returned CRC and its own byte count with the recorded values. Damaged data throws
    // ZipReaderError.
    // Not for concurrent use: the archive keeps one buffer for all extractions.
    std::uint32_t extract(const ZipEntry& entry, std::size_t bufferSize, const Consumer& consumer) const;

    // Convenience for small entries (link targets, version files).
    std::string extractToString(const ZipEntry& entry, std::size_t bufferSize, std::uint32_t& crc) const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::vector<ZipEntry> entries_;
    std::vector<std::unique_ptr<char[]>> pathBlocks_; // the entries' paths, packed
    std::size_t pathBlockUsed_ = 0;
    mutable std::unique_ptr<std::byte[]> buffer_;
    mutable std::size_t bufferSize_ = 0;

    std::span<std::byte> buffer(std::size_t size) const;
    std::string_view keepPath(std::string_view path);
};

} // namespace LauncherKit
