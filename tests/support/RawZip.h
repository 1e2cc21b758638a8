#pragma once
// ZIP archives written field by field, for packages no packer makes: every record, header and
// descriptor is written as described, and the layout tells where each landed, so a case can
// change any field of the written bytes afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

class PackageBuilder;

struct RawEntry {
    std::string name;
    std::string data;                  // uncompressed
    bool deflate = false;
    std::uint16_t madeBy = 3 << 8 | 20; // host Unix
    std::uint32_t attributes = 0100644u << 16;
    std::uint16_t flags = 0;           // in both headers (0x0800: the name is UTF-8)
    // Flag bit 3 in both headers, CRC and compressed size 0 in the local one, and a descriptor
    // (with its signature) after the data.
    bool descriptor = false;
    bool descriptorSignature = true;   // false: the descriptor starts with its CRC
    // Both sizes escaped in both headers and given in ZIP64 extra fields (then a descriptor's
    // sizes are 8 bytes wide).
    bool zip64Sizes = false;
    std::string localExtra;
    std::string centralExtra;
    std::string recordComment;
    std::optional<std::string> compressed; // the stored bytes (default: data, or its raw deflate stream)
    // Written only as a directory record whose local header is `localAt` (where another entry's
    // data holds it).
    std::optional<std::size_t> localAt;
    std::string before;                // written before the local header, in no record
};

struct RawLayout {
    std::vector<std::size_t> locals;   // each entry's local header
    std::vector<std::size_t> data;     // each entry's stored data
    std::vector<std::size_t> records;  // each entry's directory record
    std::size_t directory = 0;
    std::size_t directorySize = 0;
    std::size_t zip64End = 0;          // with zip64 only
    std::size_t locator = 0;           // with zip64 only
    std::size_t end = 0;
};

struct RawZip {
    std::vector<RawEntry> entries;
    std::string afterEntries;          // before the directory, in no record
    bool zip64 = false;                // a ZIP64 end record and locator, the plain record escaped
    std::string comment;

    std::string bytes(RawLayout* layout = nullptr) const;
};

// The raw deflate stream of `data`, as a ZIP entry stores it.
std::string deflated(std::string_view data);
// An entry's local header and stored data as RawZip writes them.
std::string localEntry(const RawEntry& entry);
// The builder's entries as raw entries (Unix modes, folders with a trailing slash and the DOS
// folder attribute, links stored).
RawZip rawPackage(const PackageBuilder& builder);

void put16(std::string& bytes, std::size_t at, std::uint32_t value);
void put32(std::string& bytes, std::size_t at, std::uint32_t value);
std::uint32_t get16(const std::string& bytes, std::size_t at);
std::uint32_t get32(const std::string& bytes, std::size_t at);
void append16(std::string& bytes, std::uint32_t value);
void append32(std::string& bytes, std::uint32_t value);
void append64(std::string& bytes, std::uint64_t value);

} // namespace TestSupport
