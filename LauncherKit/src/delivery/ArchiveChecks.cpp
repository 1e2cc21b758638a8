// The checks of a package before anything is written: the archive against the release, every
// entry's path, size and link target, the main program and version file, and the free space.
#include <LauncherKit/PackageInstaller.h>

#include "InstallerInternal.h"

#include "../core/FileOperations.h"
#include "../core/UnicodeText.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SafePath.h>

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <sys/statvfs.h>
#include <unordered_set>

namespace LauncherKit::PackageInstaller {

namespace fs = std::filesystem;

using Internal::trimSlashes;

namespace {

constexpr std::uint64_t maxExpandedBytes = 107'374'182'400ULL; // 100 GiB
constexpr std::uint64_t spareBytes = 268'435'456ULL;           // 256 MiB
constexpr std::size_t maxEntries = 200'000;
constexpr std::size_t smallBufferSize = 16'384;
constexpr std::uint64_t maxLinkBytes = 4'096;
constexpr std::uint64_t maxVersionFileBytes = 256;

std::mutex capacityProbeMutex;
VolumeCapacityProbe capacityProbe;

// Key under which two entry paths repeat each other: slashes trimmed, NFC, then lower-cased
// scalar by scalar (not case-folded: "Maße" and "MASSE" are two names).
std::optional<std::string> comparisonKey(std::string_view path)
{
    std::string_view trimmed = trimSlashes(path);
    if (trimmed.empty())
        return std::string();
    utf8proc_uint8_t* mapped = nullptr;
    auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(trimmed.data()),
                               static_cast<utf8proc_ssize_t>(trimmed.size()), &mapped,
                               static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0)
        return std::nullopt;
    std::string key;
    key.reserve(static_cast<std::size_t>(length));
    utf8proc_uint8_t encoded[4];
    for (utf8proc_ssize_t at = 0; at < length;) {
        utf8proc_int32_t scalar = 0;
        const auto used = utf8proc_iterate(mapped + at, length - at, &scalar);
        if (used <= 0) {
            std::free(mapped);
            return std::nullopt;
        }
        at += used;
        const auto size = utf8proc_encode_char(utf8proc_tolower(scalar), encoded);
        key.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
    }
    std::free(mapped);
    return key;
}

bool isWhiteSpaceOrBOM(char32_t c)
{
    return c == U'\uFEFF' || UnicodeText::isWhiteSpace(c);
}

std::optional<VolumeCapacity> readVolumeCapacity(const fs::path& folder)
{
    {
        std::lock_guard guard(capacityProbeMutex);
        if (capacityProbe)
            return capacityProbe(folder);
    }
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        throwSystemError("cannot read the volume's free space", folder, errno);
    // Blocks an unprivileged process may use: the stand-in for both capacity values.
    auto available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return VolumeCapacity{available, available};
}

} // namespace

void setVolumeCapacityProbe(VolumeCapacityProbe probe)
{
    std::lock_guard guard(capacityProbeMutex);
    capacityProbe = std::move(probe);
}

// "268.5 MB": decimal units, as the system's file-size formatter writes them (0 fraction
// digits up to KB, 1 for MB, 2 from GB on, trailing zeros dropped).
std::string formattedFileSize(std::uint64_t bytes)
{
    if (bytes == 0)
        return "Zero KB";
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr int fractionDigits[] = {0, 1, 2, 2, 2, 2};
    int unit = 0;
    unsigned __int128 divisor = 1000;
    while (unit < 5 && bytes >= divisor * 1000) {
        divisor *= 1000;
        ++unit;
    }
    unsigned __int128 scale = 1;
    for (int i = 0; i < fractionDigits[unit]; ++i)
        scale *= 10;
    unsigned __int128 scaled = (static_cast<unsigned __int128>(bytes) * scale + divisor / 2) / divisor;
    // Rounding may carry into the next unit (999.96 MB -> 1 GB).
    if (unit < 5 && scaled >= 1000 * scale) {
        divisor *= 1000;
        ++unit;
        scale = 1;
        for (int i = 0; i < fractionDigits[unit]; ++i)
            scale *= 10;
        scaled = (static_cast<unsigned __int128>(bytes) * scale + divisor / 2) / divisor;
    }
    auto whole = static_cast<std::uint64_t>(scaled / scale);
    auto fraction = static_cast<std::uint64_t>(scaled % scale);
    std::string text = std::to_string(whole);
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, static_cast<std::size_t>(fractionDigits[unit]) - digits.size(), '0');
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text + " " + units[unit];
}

namespace Internal {

namespace {

const LauncherError& unsafeEntry()
{
    static const LauncherError error("安装包包含不安全、重复或不属于澜川能城的文件。");
    return error;
}

} // namespace

// A file that reads as more than one archive is refused like an unsafe entry: what another
// tool unpacks from it may differ from what was checked. The reader's refusal stays nested in
// the error, for the tests that tell one refusal from another.
ZipArchive openPackage(const fs::path& archive)
{
    try {
        return ZipArchive(archive);
    } catch (const ZipAmbiguityError&) {
        std::throw_with_nested(unsafeEntry());
    }
}

std::string_view relativePath(const ZipEntry& entry)
{
    return trimSlashes(entry.path.substr(topFolder.size()));
}

// Archive check: the archive must be the release's, byte for byte.
void checkArchive(const fs::path& archive, const GameRelease& release, std::stop_token stop)
{
    const auto size = fs::file_size(archive);
    const bool sizeMatches = release.size >= 0 && size == static_cast<std::uintmax_t>(release.size);
    if (!sizeMatches || hash(archive, stop) != release.sha256) {
        std::error_code ignored;
        fs::remove(archive, ignored);
        throw LauncherError("安装包完整性校验失败，已删除损坏的缓存，请重新下载。");
    }
}

// The first entry (archive order) whose path is unsafe, foreign, the receipt, or repeats an
// earlier entry's key, a file that another entry needs as a folder included; entries.size() when
// there is none. Keys are kept as 64-bit hashes beside their index and only entries of equal
// hash are compared in full, so the check keeps 16 bytes per entry rather than every key.
std::size_t firstUnsafeEntry(const std::vector<ZipEntry>& entries, std::stop_token stop)
{
    const std::string receiptPath = std::string(topFolder) + std::string(receiptName);
    std::size_t firstUnsafe = entries.size();
    std::vector<std::pair<std::uint64_t, std::size_t>> hashes;
    hashes.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        throwIfCancelled(stop);
        const std::string_view path = entries[index].path;
        std::optional<std::string> key;
        if (SafePath::isValid(path) && path.starts_with(topFolder) && path != receiptPath)
            key = comparisonKey(path);
        if (!key) {
            firstUnsafe = index; // nothing after it matters
            break;
        }
        hashes.emplace_back(std::hash<std::string>{}(*key), index);
    }
    const std::size_t hashed = hashes.size(); // the entries before the first unsafe path
    std::sort(hashes.begin(), hashes.end());
    for (std::size_t begin = 0; begin < hashes.size();) {
        std::size_t end = begin + 1;
        while (end < hashes.size() && hashes[end].first == hashes[begin].first)
            ++end;
        if (end - begin > 1) {
            std::vector<std::pair<std::string, std::size_t>> keys;
            for (std::size_t i = begin; i < end; ++i)
                keys.emplace_back(*comparisonKey(entries[hashes[i].second].path), hashes[i].second);
            std::sort(keys.begin(), keys.end());
            // Within a run of equal keys the second index is the first repetition.
            for (std::size_t i = 1; i < keys.size(); ++i)
                if (keys[i].first == keys[i - 1].first && (i < 2 || keys[i - 2].first != keys[i].first))
                    firstUnsafe = std::min(firstUnsafe, keys[i].second);
        }
        begin = end;
    }
    // A file that another entry needs as its folder repeats that folder: unpacked side by side,
    // the two would fail one way or the other depending on which came first. Links are left to
    // the check that nothing lies below a link.
    for (std::size_t index = 0; index < hashed && index < firstUnsafe; ++index) {
        throwIfCancelled(stop);
        const std::string key = *comparisonKey(entries[index].path);
        for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
            const std::string_view folder(key.data(), slash);
            const auto [first, last] = std::equal_range(
                hashes.begin(), hashes.end(), std::pair(std::hash<std::string_view>{}(folder), std::size_t(0)),
                [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto it = first; it != last; ++it)
                if (entries[it->second].type == ZipEntry::Type::file && *comparisonKey(entries[it->second].path) == folder)
                    firstUnsafe = std::min(firstUnsafe, std::max(index, it->second));
        }
    }
    return firstUnsafe;
}

// Link entries: the target, read and checked.
std::string checkedLinkTarget(const ZipArchive& zip, const ZipEntry& entry)
{
    const LauncherError invalidLink("安装包链接无效。");
    if (entry.uncompressedSize > maxLinkBytes || entry.compressedSize > maxLinkBytes)
        throw invalidLink;
    std::string target;
    std::uint64_t received = 0;
    const std::uint32_t crc = zip.extract(entry, smallBufferSize, [&](std::span<const std::byte> chunk) {
        received += chunk.size();
        if (received > entry.uncompressedSize) // a link whose data runs past its declared size
            throw invalidLink;
        target.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    });
    // Its CRC and its size, as for a file: a reader that stops at the recorded size reads
    // another target.
    if (crc != entry.crc32 || received != entry.uncompressedSize || !UnicodeText::scalars(target) || target.empty() || target.front() == '/'
        || target.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos)
        throw invalidLink;
    const fs::path packageRoot = "/package/Ampervale";
    const fs::path resolved = (packageRoot / fs::path(entry.path.substr(topFolder.size()))).parent_path() / target;
    if (!SafePath::contained(resolved.lexically_normal(), packageRoot))
        throw LauncherError("安装包链接指向游戏目录外部。");
    return target;
}

// Nothing below a link: nothing may be written through one. Each folder above an entry is looked up among
// the links, so the pass grows with the entries, not with entries times links.
void checkNothingBelowLinks(const std::vector<ZipEntry>& entries, const CheckedEntries& checked,
                            std::stop_token stop)
{
    if (checked.links.empty())
        return;
    std::unordered_set<std::string> linkKeys;
    for (const auto& link : checked.links)
        linkKeys.insert(*comparisonKey(entries[link.first].path) + "/");
    for (const auto& entry : entries) {
        throwIfCancelled(stop);
        const auto key = *comparisonKey(entry.path);
        for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            if (linkKeys.contains(key.substr(0, slash + 1)))
                throw LauncherError("安装包试图通过链接写入文件。");
    }
}

// Entries: every entry is checked before anything is written.
CheckedEntries checkEntries(const ZipArchive& zip, std::stop_token stop)
{
    const auto& entries = zip.entries();
    if (entries.empty() || entries.size() > maxEntries)
        throw LauncherError("安装包文件数量异常。");
    const std::size_t firstUnsafe = firstUnsafeEntry(entries, stop);
    CheckedEntries checked;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        throwIfCancelled(stop);
        if (index == firstUnsafe)
            throw unsafeEntry();
        const ZipEntry& entry = entries[index];
        if (entry.uncompressedSize > maxExpandedBytes
            || checked.expandedTotal + entry.uncompressedSize > maxExpandedBytes)
            throw LauncherError("安装包展开体积异常。");
        checked.expandedTotal += entry.uncompressedSize;
        if (entry.type == ZipEntry::Type::symbolicLink)
            checked.links.emplace_back(index, checkedLinkTarget(zip, entry));
    }
    checkNothingBelowLinks(entries, checked, stop);
    return checked;
}

// Main program and version file: both present, the version file naming the release.
void checkMainProgramAndVersion(const ZipArchive& zip, const GameRelease& release,
                                const LauncherConfiguration& configuration)
{
    const GamePlatform platform = configuration.packagePlatform;
    const std::string mainProgram = std::string(topFolder)
        + (platform == GamePlatform::macOS ? configuration.macApplicationName + "/Contents/Info.plist"
                                           : std::string("Ampervale.exe"));
    const ZipEntry* program = zip.entry(mainProgram);
    const ZipEntry* versionEntry = zip.entry(std::string(topFolder) + configuration.versionFile);
    if (!program || program->type != ZipEntry::Type::file || !versionEntry
        || versionEntry->type != ZipEntry::Type::file || versionEntry->uncompressedSize > maxVersionFileBytes)
        throw LauncherError("安装包缺少主程序或版本文件，当前平台配置为 " + std::string(title(platform)) + "。");
    const LauncherError mismatch("安装包版本与服务器发布版本不一致。");
    std::string text;
    std::uint64_t received = 0;
    std::uint32_t crc = zip.extract(*versionEntry, smallBufferSize, [&](std::span<const std::byte> chunk) {
        received += chunk.size();
        if (received > maxVersionFileBytes) // more data than its declared size
            throw mismatch;
        text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    });
    if (crc != versionEntry->crc32 || !UnicodeText::scalars(text)
        || UnicodeText::trimmed(text, isWhiteSpaceOrBOM) != release.version)
        throw mismatch;
}

// Free space: the volume must hold the expanded package and a reserve.
void checkFreeSpace(const fs::path& platformFolder, std::uint64_t expandedTotal)
{
    const std::uint64_t required = expandedTotal + spareBytes;
    auto capacity = readVolumeCapacity(platformFolder);
    std::optional<std::uint64_t> available;
    if (capacity) {
        if (capacity->importantUsage && *capacity->importantUsage > 0)
            available = capacity->importantUsage;
        else if (capacity->available)
            available = capacity->available;
        else
            available = capacity->importantUsage;
    }
    if (available && *available < required)
        throw LauncherError("磁盘空间不足，请至少预留 " + formattedFileSize(required) + " 的可用空间。");
}

} // namespace Internal

} // namespace LauncherKit::PackageInstaller
