#pragma once
// Builds game packages (ZIP archives) at test time from an in-memory description, hostile
// ones included: any stored name, links, and recorded sizes or CRCs that lie.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

struct PackageEntry {
    enum class Kind { file, folder, symlink };

    std::string path;             // the name handed to libzip (folders: with or without "/")
    Kind kind = Kind::file;
    std::string data;             // file contents, or a link's target text
    std::optional<std::uint32_t> permissions; // mode bits; none writes no Unix attributes
    bool compress = true;         // deflate, else store

    // Lies patched into the written archive (central directory and local header alike).
    std::optional<std::string> storedName;           // same byte length as path: exact duplicates, odd bytes
    std::optional<bool> utf8Flag;                    // the name's UTF-8 flag set or cleared
    std::optional<std::uint32_t> recordedCRC;
    std::optional<std::uint32_t> recordedSize;       // uncompressed size
    // An Info-ZIP Unicode path field (0x7075) naming the entry so, in the local header and the
    // central directory alike, with the CRC of the stored name as readers expect.
    std::optional<std::string> unicodePath;
};

class PackageBuilder {
public:
    PackageBuilder& file(std::string path, std::string data, std::uint32_t permissions = 0644);
    PackageBuilder& folder(std::string path, std::uint32_t permissions = 0755);
    PackageBuilder& symlink(std::string path, std::string target);
    PackageBuilder& add(PackageEntry entry);

    // The last entry of that path (as given to add/file/...), to adjust it; throws when absent.
    PackageEntry& entry(std::string_view path);
    bool remove(std::string_view path);
    std::vector<PackageEntry>& entries() { return entries_; }
    const std::vector<PackageEntry>& entries() const { return entries_; }

    // Writes the archive (replacing the file) and applies the recorded lies. Throws on failure.
    void write(const std::filesystem::path& archive) const;
    // The bytes of the archive as write() makes it (for serving it from the test platform).
    std::string archiveBytes() const;

private:
    std::vector<PackageEntry> entries_;
};

// Raw pieces of a written archive, for archives no packer makes (a second end record or
// directory, records that name other local headers). Plain archives only (no ZIP64).
struct ZipLayout {
    std::size_t directoryOffset = 0;
    std::vector<std::string> records; // the central directory's records, in order
    std::size_t endRecord = 0;        // where the end record begins
};
ZipLayout zipLayout(const std::string& archive);
// An end-of-central-directory record without ZIP64.
std::string zipEndRecord(std::uint16_t count, std::uint32_t directorySize, std::uint32_t directoryOffset,
                         std::string_view comment = {});
// A central-directory record under another name (the local header keeps its own).
std::string renamedRecord(const std::string& record, std::string_view name);
// The archive with an earlier copy of its directory, records `first` and `second` traded, and
// that copy's own end record, both near enough to the end for a reader to take.
std::string withEarlierDirectory(const std::string& archive, std::string_view first, std::string_view second);
// The archive with `comment` as its comment.
std::string withComment(const std::string& archive, std::string_view comment);
// The archive's end record described again by a ZIP64 end record and its locator.
std::string withZip64End(const std::string& archive);
// Stored files (Unix mode 0644) written directly, never as ZIP64: past 65,535 entries the end
// record holds the count modulo 65,536, as Info-ZIP writes it.
std::string storedArchive(const std::vector<std::pair<std::string, std::string>>& files);

// The first 32 bytes of a 64-bit little-endian Mach-O executable (arm64).
std::string machO64Header();
// An XML Info.plist naming the executable, with the given package type.
std::string infoPlist(std::string_view executable, std::string_view packageType = "APPL",
                      std::string_view bundleIdentifier = "com.example.ampervale");
// An XML Info.plist naming the executable "Ampervale" whose last value is `levels` arrays,
// each inside the previous one.
std::string nestedInfoPlist(std::size_t levels);
// The same as a binary property list; with `cycle`, the innermost array holds the outermost.
std::string nestedBinaryInfoPlist(std::size_t levels, bool cycle = false);
// A binary property list of a dictionary naming the executable "Ampervale" and the package
// type "APPL", whose key "Deep" holds object 6: `deep` are objects 6 onwards, written with
// references and offsets `width` bytes wide.
std::string binaryInfoPlist(const std::vector<std::string>& deep, int width);
// A binary Info.plist whose last value is a chain of `levels` arrays, each holding the next one
// twice: a parser that copies every reference builds 2^levels nodes from about 200 bytes.
std::string doublingBinaryInfoPlist(std::size_t levels);
// An XML Info.plist whose last value opens `levels` arrays, each with an attribute value
// holding "/>" and none closed: 14 bytes a level, so 200,000 levels make 2.8 MB.
std::string quotedAttributeInfoPlist(std::size_t levels);

// Adds "<prefix><appName>/Contents/Info.plist" and the executable
// "<prefix><appName>/Contents/MacOS/<executable>" (mode 0755, a 64-bit Mach-O header).
void addMacApplication(PackageBuilder& builder, std::string_view prefix = "Ampervale/",
                       std::string_view appName = "Ampervale.app", std::string_view executable = "Ampervale",
                       std::string_view bundleIdentifier = "com.example.ampervale");

struct GamePackageOptions {
    std::string version = "1.2.0";
    std::string appName = "Ampervale.app";
    std::string executable = "Ampervale";
    std::string versionFile = "versions/Ampervale_versions.dll";
    // Running copies are also recognised by this identifier, so tests that run games side by
    // side give each package its own.
    std::string bundleIdentifier = "com.example.ampervale";
};

// A valid macOS game package: the top folder "Ampervale/", the application bundle, the version
// file holding the version, and a couple of ordinary game files.
PackageBuilder gamePackage(const GamePackageOptions& options = {});

// Lower-case hex SHA-256 of a file or of bytes.
std::string sha256Hex(std::string_view bytes);
std::string sha256OfFile(const std::filesystem::path& file);

} // namespace TestSupport
