#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace LauncherKit {

// A failure of the ZIP reader itself (unreadable or unsupported archive, damaged compressed
// data). The installer passes it on unchanged.
struct ZipReaderError : std::runtime_error {
    // Which rule refused the archive: every refusal of the reader has its own, so a test can tell
    // one refusal from another that catches the same bytes. Never shown to the player.
    enum class Reason : std::uint8_t {
        unspecified,
        // The file and its end record.
        cannotOpen, tooShort, unreadableEnd, noEndRecord, twoEndRecords, endRecordInComment,
        directoryNotAtEndRecord, zip64EndNotAtLocator, commentPastEnd, endRecordTooFarFromEnd,
        bytesAfterEndRecord, endRecordDisks, locatorDisks, zip64EndDisks, endRecordsDisagree, countDiffers,
        // The directory's records.
        directoryPartRecord, directoryCutsRecord, unreadableDirectory, damagedDirectory, damagedExtraField, twoZip64Fields,
        zip64FieldShort, zip64FigureWithoutField, unicodePathDiffers, entryOnAnotherDisk, encrypted,
        unsupportedMethod, versionNeeded, patchedData, nameNotUTF8, nameInOEMCodePage, decomposedName,
        // Type signs.
        linkBitsFromOtherHost, modeFromOtherHost, specialFileMode, folderModeWithoutSlash,
        dosFolderWithoutSlash, dosVolumeLabel, linkBitsWithSlash, recordFormatAttribute, folderHoldingData,
        // Local headers, descriptors and the layout.
        localHeaderMissing, dataIntoDirectory, localNameDiffers, localMethodDiffers, localFlagsDiffer,
        localOtherFlagsDiffer, localVersionNeeded, localCRCDiffers, localSizesDiffer, descriptorDiffers,
        localUnicodePathDiffers, storedSizesDiffer, storedDescriptorWithoutSignature, descriptorInsideStoredData,
        bytesBetweenEntries, sharedBytes, bytesBeforeDirectory,
        // Extraction.
        archiveClosed, dataPastFileEnd, cannotStartDecompression, damagedCompressedData,
        dataAfterStreamEnd, streamCutShort,
    };

    explicit ZipReaderError(const std::string& what, Reason why = Reason::unspecified)
        : std::runtime_error(what), reason(why)
    {
    }

    Reason reason;
};

// The file reads as more than one archive, or as entries that unpackers would make different
// things of: two end records a reader could take, a directory that is not where its end record
// puts it, bytes no record accounts for, a local header that differs from its directory record,
// type signs that disagree. Another tool could unpack something other than what was checked, so
// the archive is refused rather than guessed at.
struct ZipAmbiguityError : ZipReaderError {
    using ZipReaderError::ZipReaderError;
};

struct ZipEntry {
    enum class Type : std::uint8_t { file, folder, symbolicLink };

    // Ordered for size: an archive may list 200,000 of them.
    std::uint64_t index = 0;
    std::string_view path;            // the directory record's name bytes, undecoded, or those of a Unicode
                                      // path field that every unpacker takes; lives as long as the archive
    std::uint64_t uncompressedSize = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t dataOffset = 0;     // where the stored bytes begin, after the checked local header
    std::uint32_t crc32 = 0;          // as recorded in the central directory
    Type type = Type::file;
    bool deflated = false;            // else stored
    std::optional<std::uint32_t> permissions; // POSIX mode bits (07777), when the archive holds any
};

// Read-only view of a ZIP archive: the entries are listed once, in central-directory order.
// Everything about an entry (name, type, mode, sizes, CRC, where its data lies) comes from one
// reading of the archive's bytes, and its data is streamed from there.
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

    // Closes the archive file; the entries stay. Extracting afterwards throws ZipReaderError.
    void close() noexcept;

    // Exact lookup (bytes compared as they are); the first entry of that path, or nullptr. A
    // scan: the installer looks up two entries, and an index would double the table.
    const ZipEntry* entry(std::string_view path) const;

    // One worker's buffers and inflater. Several extractors may stream entries of one archive at
    // once, each on its own thread: they share only the file, which they read at given offsets.
    class Extractor {
    public:
        explicit Extractor(const ZipArchive& archive);
        ~Extractor();
        Extractor(const Extractor&) = delete;
        Extractor& operator=(const Extractor&) = delete;

        // Streams the entry's uncompressed data through a buffer of bufferSize bytes into the
        // consumer and returns the CRC-32 of the data delivered. Whether that CRC and the number
        // of bytes delivered match the recorded ones is the caller's to compare: a deflated
        // entry may deliver more than its recorded size, so the consumer stops a bomb. Damaged
        // compressed data, or compressed data that does not end exactly where the entry's
        // compressed size says, throws ZipReaderError.
        std::uint32_t extract(const ZipEntry& entry, std::size_t bufferSize, const Consumer& consumer);

    private:
        struct State;
        const ZipArchive& archive_;
        std::unique_ptr<State> state_;
    };

    // Extraction through an extractor of its own (for a few small entries: link targets, the
    // version file).
    std::uint32_t extract(const ZipEntry& entry, std::size_t bufferSize, const Consumer& consumer) const;
    std::string extractToString(const ZipEntry& entry, std::size_t bufferSize, std::uint32_t& crc) const;

private:
    int file_ = -1;
    std::vector<ZipEntry> entries_;
    std::vector<std::unique_ptr<char[]>> pathBlocks_; // the entries' paths, packed
    std::size_t pathBlockUsed_ = 0;

    std::string_view keepPath(std::string_view path);
};

} // namespace LauncherKit
