// The game folder, its receipt and recovery, verification and the package installer.
#include <LauncherKit/PackageInstaller.h>

#include "InstallFileSystem.h"
#include "OrderedWork.h"

#include "../core/FileOperations.h"
#include "../core/UnicodeText.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/HexText.h>
#include <LauncherKit/InstallationLock.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SHA256.h>
#include <LauncherKit/SafePath.h>
#include <LauncherKit/VersionNumber.h>
#include <LauncherKit/ZipArchive.h>

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <unistd.h>

namespace LauncherKit::PackageInstaller {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t maxExpandedBytes = 107'374'182'400ULL; // 100 GiB
constexpr std::uint64_t spareBytes = 268'435'456ULL;           // 256 MiB
constexpr std::size_t maxEntries = 200'000;
constexpr std::size_t extractBufferSize = 1'048'576;
constexpr std::size_t smallBufferSize = 16'384;
constexpr std::uint64_t maxLinkBytes = 4'096;
constexpr std::uint64_t maxVersionFileBytes = 256;
// Far above the receipt of the largest package allowed (200,000 entries), far below memory.
constexpr std::size_t maxReceiptBytes = 256ULL << 20;
constexpr auto reportInterval = std::chrono::milliseconds(150);
constexpr std::string_view topFolder = "Ampervale/";
constexpr std::string_view stagingPrefix = ".install-";
constexpr std::string_view trashPrefix = ".corvane-trash-";

std::mutex capacityProbeMutex;
VolumeCapacityProbe capacityProbe;

// Reports at most every 0.15 s of uptime; the first report always passes.
class ReportClock {
public:
    bool due(bool force)
    {
        auto now = std::chrono::steady_clock::now();
        if (force || !last_ || now - *last_ >= reportInterval) {
            last_ = now;
            return true;
        }
        return false;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

std::string_view trimSlashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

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

// "268.5 MB": decimal units, as the system's file-size formatter writes them (0 fraction
// digits up to KB, 1 for MB, 2 from GB on, trailing zeros dropped).
} // namespace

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

namespace {

// "/games/macOS/Ampervale/" names the same folder as "/games/macOS/Ampervale"; without the final
// separator its parent is the platform folder, not the game folder itself.
fs::path withoutTrailingSeparator(const fs::path& folder)
{
    fs::path result = folder;
    while (!result.has_filename() && result.has_relative_path())
        result = result.parent_path();
    return result;
}

fs::path previousCopy(const fs::path& gameFolder)
{
    fs::path previous = gameFolder;
    previous += ".previous";
    return previous;
}

// Flushes a folder whose entries were just renamed. The move itself has happened, so a failure
// to flush is not reported as a failure of the operation.
void syncAfterMove(const fs::path& folder) noexcept
{
    try {
        syncPath(folder);
    } catch (...) {
    }
}

// Deletes staging folders and trash names left by an install that was killed. Called only
// while the exclusive lock is held, so no running install owns them.
void sweepLeftovers(const fs::path& platformFolder)
{
    std::error_code error;
    fs::directory_iterator it(platformFolder, error), end;
    std::vector<fs::path> stale;
    for (; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        bool staging = name.size() == stagingPrefix.size() + 36 && name.starts_with(stagingPrefix);
        bool trash = name.size() == trashPrefix.size() + 36 && name.starts_with(trashPrefix);
        if (staging || trash)
            stale.push_back(it->path());
    }
    for (const auto& path : stale) {
        std::error_code ignored;
        fs::remove_all(path, ignored); // removes links themselves, never what they point to
    }
}

// Moves a folder to a hidden name, then deletes it there: a kill during the delete leaves a
// hidden leftover that the next install sweeps, never a half-deleted copy in place.
void discardFolder(const fs::path& folder, const fs::path& platformFolder)
{
    const fs::path trash = platformFolder / (std::string(trashPrefix) + InstallFileSystem::newUUID());
    renameWithoutReplacing(folder, trash);
    syncAfterMove(platformFolder);
    fs::remove_all(trash);
}

// Recovery steps under a lock the caller holds.
void recoverLocked(const fs::path& gameFolder)
{
    const fs::path platformFolder = gameFolder.parent_path();
    SafePath::rejectSymlinkAncestors(platformFolder);
    if (InstallFileSystem::exists(gameFolder))
        return;
    const fs::path previous = previousCopy(gameFolder);
    if (!receipt(previous))
        return;
    SafePath::rejectSymlinkAncestors(previous);
    renameWithoutReplacing(previous, gameFolder);
    syncAfterMove(platformFolder);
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

fs::path gameRoot(const fs::path& base, GamePlatform platform)
{
    return base / std::string(rawValue(platform)) / std::string(gameFolderName);
}

std::optional<InstalledGame> receipt(const fs::path& gameFolder)
{
    try {
        auto data = readFileBounded(gameFolder / std::string(receiptName), maxReceiptBytes);
        if (!data)
            return std::nullopt;
        auto game = InstalledGame::decode(*data);
        if (!VersionNumber::valid(game.version) || game.files.empty())
            return std::nullopt;
        return game;
    } catch (...) {
        return std::nullopt;
    }
}

void recover(const fs::path& gameFolderAddress)
{
    const fs::path gameFolder = withoutTrailingSeparator(gameFolderAddress);
    InstallationLock lock(gameFolder.parent_path(), false);
    sweepLeftovers(gameFolder.parent_path());
    recoverLocked(gameFolder);
    lock.release();
}

namespace {

// A verification worker's way to the folder of the entry it examines: the folder is opened
// from the game folder one level at a time (O_PATH, no link followed) and kept while the next
// entries lie in it, which in path order they mostly do. A worker holds at most two folder
// descriptors at a time, whatever the shape of the game: the number of open descriptors
// follows the number of workers, never the number of folders.
class FolderWalk {
public:
    FolderWalk(int root, const fs::path& rootPath) : root_(root), rootPath_(rootPath) {}

    // The folder's descriptor ("" is the game folder), or -1 when a level is missing, is a
    // link or cannot be opened. A resource failure throws the system's error.
    int open(std::string_view folder)
    {
        if (folder.empty())
            return root_;
        if (known_ && folder == path_)
            return current_ ? current_.get() : -1;
        // Below the folder held: go on from it rather than from the top.
        FileDescriptor at;
        std::string_view rest = folder;
        if (known_ && current_ && folder.size() > path_.size() && folder.starts_with(path_)
            && folder[path_.size()] == '/') {
            at = std::move(current_);
            rest.remove_prefix(path_.size() + 1);
        }
        current_.reset();
        path_.assign(folder);
        known_ = true;
        for (;;) {
            const auto slash = rest.find('/');
            const std::string name(rest.substr(0, slash));
            FileDescriptor next = openFileAt(at ? at.get() : root_, name.c_str(),
                                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (!next) {
                const int error = errno;
                if (InstallFileSystem::isResourceFailure(error))
                    throwSystemError("cannot open folder", rootPath_ / fs::path(path_), error);
                return -1;
            }
            at = std::move(next);
            if (slash == std::string_view::npos)
                break;
            rest.remove_prefix(slash + 1);
        }
        current_ = std::move(at);
        return current_.get();
    }

private:
    int root_;
    const fs::path& rootPath_;
    std::string path_; // the folder last asked for
    bool known_ = false;
    FileDescriptor current_; // its descriptor; empty when it could not be opened
};

constexpr std::string_view linkPrefix = "symlink:";
constexpr std::size_t hashChunkSize = 1'048'576;

// What one verification worker keeps from entry to entry: its way to the folders, and a
// digest and a read buffer reused for every file.
struct VerifyWorker {
    FolderWalk walk;
    SHA256Context digest;
    std::unique_ptr<unsigned char[]> buffer;

    VerifyWorker(int root, const fs::path& rootPath)
        : walk(root, rootPath), buffer(new unsigned char[hashChunkSize]) // left uninitialised: read into first
    {
    }

    // The digest text of what is left to read from `file`, in 1 MiB chunks; the cancellation
    // is checked after each read. Throws the system's error (naming `path`) or the cancellation.
    std::string hash(int file, const fs::path& root, const std::string& path, std::stop_token stop)
    {
        for (;;) {
            const ssize_t got = ::read(file, buffer.get(), hashChunkSize);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throwSystemError("cannot read file", root / path, errno);
            if (got == 0)
                return hexText(digest.finish());
            throwIfCancelled(stop);
            digest.update(buffer.get(), static_cast<std::size_t>(got));
        }
    }
};

LauncherError damagedFile(const std::string& path)
{
    return LauncherError("游戏文件缺失或损坏：" + path + "。请点击重新安装修复。");
}

// The digest `hashing` computes, or "" when the file cannot be read: the verdict is then a
// damaged file. A cancellation is no verdict and passes on, and so does a failure of the
// system's resources: no file is called damaged because descriptors or memory ran out.
template <typename Hashing>
std::string digestOrNothing(Hashing hashing)
{
    try {
        return hashing();
    } catch (const OperationCancelled&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const fs::filesystem_error& failure) {
        if (InstallFileSystem::isResourceFailure(failure.code()))
            throw;
    } catch (...) {
    }
    return {};
}

// The checks of one receipt entry, as the verification's workers run them.
class EntryCheck {
public:
    EntryCheck(const fs::path& root, std::string rootText, bool fastPath)
        : root_(root), rootText_(std::move(rootText)), fastPath_(fastPath)
    {
    }

    // Throws the entry's verdict; returns when the entry is intact.
    void operator()(const std::string& path, const std::string& recorded, VerifyWorker& worker,
                    std::stop_token stop) const
    {
        if (!SafePath::isValid(path))
            throw LauncherError("安装记录中存在无效路径。");
        if (fastPath_ && fromFolder(path, recorded, worker, stop))
            return;
        fully(path, recorded, stop);
    }

private:
    bool inside(std::string_view resolved) const
    {
        return resolved == rootText_
            || (resolved.size() > rootText_.size() && resolved.starts_with(rootText_) && resolved[rootText_.size()] == '/');
    }

    // The checks through the folders of the entry's own path, each opened without following
    // a link: reached that way, a file lies exactly at its recorded place (its path resolves
    // to itself), and a link's location is its own. False when this way cannot decide (a link
    // on the way, a file that cannot be opened): the full checks then do.
    bool fromFolder(const std::string& path, const std::string& recorded, VerifyWorker& worker,
                    std::stop_token stop) const
    {
        const std::string_view relative = trimSlashes(path);
        const auto slash = relative.rfind('/');
        const int folder = worker.walk.open(slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash));
        if (folder < 0)
            return false;
        const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
        if (recorded.starts_with(linkPrefix)) {
            // Where the link leads, resolved by the kernel as it opens it. A target that is
            // missing, a loop or out of reach leaves the link's own location, which is inside.
            const auto resolution = InstallFileSystem::resolve(folder, name.c_str());
            if (InstallFileSystem::isResourceFailure(resolution.error))
                throwSystemError("cannot open file", root_ / path, resolution.error);
            if (resolution.error == 0 && !resolution.location)
                return false; // the system does not say where it led
            if (resolution.location && !inside(*resolution.location))
                throw LauncherError("游戏文件链接异常，请重新安装。");
            std::string target(4097, '\0');
            const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
            if (length < 0 && InstallFileSystem::isResourceFailure(errno))
                throwSystemError("cannot read link", root_ / path, errno);
            if (length < 0 || static_cast<std::size_t>(length) >= target.size()
                || std::string_view(target.data(), static_cast<std::size_t>(length))
                    != std::string_view(recorded).substr(linkPrefix.size()))
                throw LauncherError("游戏链接已损坏：" + path);
            return true;
        }
        const FileDescriptor file = openFileAt(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (!file) {
            const int error = errno;
            if (InstallFileSystem::isResourceFailure(error))
                throwSystemError("cannot open file", root_ / path, error);
            if (error == ENOENT)
                throw damagedFile(path);
            return false; // a link, or a file that cannot be opened
        }
        if (digestOrNothing([&] { return worker.hash(file.get(), root_, path, stop); }) != recorded)
            throw damagedFile(path);
        return true;
    }

    // The checks by path, every link on it resolved.
    void fully(const std::string& path, const std::string& recorded, std::stop_token stop) const
    {
        const fs::path location = root_ / path;
        std::error_code error;
        std::string resolved = fs::weakly_canonical(location, error).generic_string();
        if (error && InstallFileSystem::isResourceFailure(error))
            throwSystemError("cannot resolve", location, error.value());
        // A level that cannot be resolved (a folder without access, a loop) keeps its path, as a
        // resolver that never fails would: the checks below then judge the file itself, and a
        // link on the way is still refused before anything is hashed.
        if (error)
            resolved = fs::absolute(location).lexically_normal().generic_string();
        if (!inside(resolved))
            throw LauncherError("游戏文件链接异常，请重新安装。");
        if (recorded.starts_with(linkPrefix)) {
            fs::path target = fs::read_symlink(location, error);
            if (error && InstallFileSystem::isResourceFailure(error))
                throwSystemError("cannot read link", location, error.value());
            if (error || target.string() != std::string_view(recorded).substr(linkPrefix.size()))
                throw LauncherError("游戏链接已损坏：" + path);
            return;
        }
        SafePath::rejectSymlinkAncestors(location);
        if (digestOrNothing([&] { return hash(location, stop); }) != recorded)
            throw damagedFile(path);
    }

    const fs::path& root_;
    std::string rootText_;
    bool fastPath_;
};

// The receipt's absence is the verdict only when it was not the system's resources that kept
// it from being read.
void passOnResourceFailureOfReceipt(const fs::path& root)
{
    const fs::path file = root / std::string(receiptName);
    const FileDescriptor probe = openFile(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!probe && InstallFileSystem::isResourceFailure(errno))
        throwSystemError("cannot open file", file, errno);
}

} // namespace

std::size_t verify(const fs::path& rootAddress, const InstallProgressHandler& progress, std::stop_token stop)
{
    const fs::path root = withoutTrailingSeparator(rootAddress);
    SafePath::rejectSymlinkAncestors(root);
    InstallationLock lock(root.parent_path(), true);

    auto installed = receipt(root);
    if (!installed) {
        passOnResourceFailureOfReceipt(root);
        throw LauncherError("未找到安装记录，请重新安装。");
    }
    // The receipt's map is already in ascending path order.
    std::vector<const std::pair<const std::string, std::string>*> entries;
    entries.reserve(installed->files.size());
    for (const auto& entry : installed->files)
        entries.push_back(&entry);

    const fs::path normalizedRoot = fs::absolute(root).lexically_normal();
    std::string rootText = normalizedRoot.generic_string();
    while (rootText.size() > 1 && rootText.back() == '/')
        rootText.pop_back();

    // The workers reach entries through their folders, opened without following a link, when
    // the game folder's own path has no link in it; otherwise every entry takes the full checks.
    std::error_code rootError;
    const bool rootResolvesToItself = fs::weakly_canonical(root, rootError).generic_string() == rootText && !rootError;
    FileDescriptor rootFolder;
    if (rootResolvesToItself) {
        rootFolder = openFile(root, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (!rootFolder && InstallFileSystem::isResourceFailure(errno))
            throwSystemError("cannot open folder", root, errno);
    }
    const EntryCheck examine(root, rootText, static_cast<bool>(rootFolder));

    const std::size_t count = entries.size();
    ReportClock clock;
    // Every core: many small files cost the system calls around each, which threads overlap.
    runInOrder(
        count, std::clamp(std::thread::hardware_concurrency(), 1u, 64u), stop,
        [&] { return std::make_unique<VerifyWorker>(rootFolder.get(), root); },
        [&](std::size_t index, std::unique_ptr<VerifyWorker>& worker, std::stop_token entryStop) {
            examine(entries[index]->first, entries[index]->second, *worker, entryStop);
        },
        [&](std::size_t index) {
            const std::size_t done = index + 1;
            if (clock.due(done == count) && progress)
                progress(InstallProgress("校验 " + entries[index]->first,
                                         static_cast<double>(done) / static_cast<double>(count)));
        });
    lock.release();
    return count;
}

namespace {

// What the checks of the entries found, for the stages that follow.
struct CheckedEntries {
    std::uint64_t expandedTotal = 0;
    std::vector<std::pair<std::size_t, std::string>> links; // entry index -> target text
};

// One extracted file: its entry and the SHA-256 of the bytes written. Kept instead of text
// until the receipt is built.
struct ExtractedFile {
    std::uint32_t entry; // at most 200,000 entries
    SHA256Digest digest;
};

const LauncherError& unsafeEntry()
{
    static const LauncherError error("安装包包含不安全、重复或不属于澜川能城的文件。");
    return error;
}

std::string_view relativePath(const ZipEntry& entry)
{
    return trimSlashes(entry.path.substr(topFolder.size()));
}

// Step 3: the archive must be the release's, byte for byte.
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
// earlier entry's key; entries.size() when there is none. Keys are kept as 64-bit hashes beside
// their index and only entries of equal hash are compared in full, so the check keeps 16 bytes
// per entry rather than every key.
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
    return firstUnsafe;
}

// Step 5.3: a link entry's target, read and checked.
std::string checkedLinkTarget(const ZipArchive& zip, const ZipEntry& entry)
{
    const LauncherError invalidLink("安装包链接无效。");
    if (entry.uncompressedSize > maxLinkBytes || entry.compressedSize > maxLinkBytes)
        throw invalidLink;
    std::string target;
    std::uint64_t received = 0;
    const std::uint32_t crc = zip.extract(entry, smallBufferSize, [&](std::span<const std::byte> chunk) {
        received += chunk.size();
        if (received > maxLinkBytes) // a link whose data runs past its declared size
            throw invalidLink;
        target.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    });
    if (crc != entry.crc32 || !UnicodeText::scalars(target) || target.empty() || target.front() == '/'
        || target.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos)
        throw invalidLink;
    const fs::path packageRoot = "/package/Ampervale";
    const fs::path resolved = (packageRoot / fs::path(entry.path.substr(topFolder.size()))).parent_path() / target;
    if (!SafePath::contained(resolved.lexically_normal(), packageRoot))
        throw LauncherError("安装包链接指向游戏目录外部。");
    return target;
}

// Step 6: nothing may be written through a link. Each folder above an entry is looked up among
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

// Steps 4 to 6: every entry is checked before anything is written.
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

// Step 7: the main program and the version file of the release.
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

// Step 12: the volume must hold the expanded package and a reserve.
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

// Step 13: the staging folder, deleted on every way out.
struct StagingFolder {
    fs::path path;

    explicit StagingFolder(const fs::path& platformFolder)
        : path(platformFolder / (std::string(stagingPrefix) + InstallFileSystem::newUUID()))
    {
        // Never adopt something already at the name: it is not this install's staging folder.
        if (!fs::create_directory(path))
            throw fs::filesystem_error("cannot create the staging folder", path,
                                       std::make_error_code(std::errc::file_exists));
    }
    ~StagingFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
};

// Step 14: every file and folder entry that is not protected, in archive order.
//
// A package of up to `parallelEntryLimit` entries is unpacked by several readers of the
// archive at once, each with its own handle on it, so inflating, writing and hashing use
// several cores; the outcome is that of unpacking in archive order (the failure reported is
// the first in archive order). Beyond the limit one reader does all: a second copy of the
// archive's directory would cost more memory than threads save time.
constexpr std::size_t parallelEntryLimit = 20'000;
constexpr unsigned maxReaders = 4; // each holds its own copy of the directory and a 1 MiB buffer

std::vector<ExtractedFile> extractFiles(const fs::path& archive, const ZipArchive& zip, const fs::path& staging,
                                        std::uint64_t expandedTotal, InstallFileSystem::DurableWrites& durable,
                                        const InstallProgressHandler& progress, std::stop_token stop)
{
    const auto& entries = zip.entries();
    // The entries to unpack, in archive order; a folder's digest stays unused.
    std::vector<ExtractedFile> items;
    for (std::size_t index = 0; index < entries.size(); ++index)
        if (entries[index].type != ZipEntry::Type::symbolicLink && !isProtected(relativePath(entries[index])))
            items.push_back(ExtractedFile{static_cast<std::uint32_t>(index), {}});

    std::mutex reportMutex;
    std::atomic<std::uint64_t> doneBytes{0};
    ReportClock clock;
    const double totalForFraction = static_cast<double>(std::max<std::uint64_t>(expandedTotal, 1));
    auto reportBytes = [&](std::uint64_t added, std::string_view relative) {
        if (!progress)
            return;
        std::lock_guard guard(reportMutex);
        const std::uint64_t done = (doneBytes += added);
        if (clock.due(done == expandedTotal))
            progress(InstallProgress("安装 " + std::string(relative), static_cast<double>(done) / totalForFraction));
    };

    // One reader: its own handle on the archive (or the caller's), a digest, and the last
    // folder known to exist (entries mostly come folder by folder).
    struct Reader {
        std::optional<ZipArchive> own;
        const ZipArchive* zip = nullptr;
        SHA256Context digest;
        std::string madeFolder;
    };
    const unsigned readers = entries.size() <= parallelEntryLimit
        ? std::clamp(std::thread::hardware_concurrency(), 1u, maxReaders)
        : 1u;
    auto makeReader = [&] {
        auto reader = std::make_unique<Reader>();
        if (readers > 1)
            reader->zip = &reader->own.emplace(archive);
        else
            reader->zip = &zip;
        return reader;
    };
    auto unpack = [&](std::size_t item, std::unique_ptr<Reader>& reader, std::stop_token itemStop) {
        const ZipEntry& entry = entries[items[item].entry];
        throwIfCancelled(stop);
        const std::string_view relative = relativePath(entry);
        const fs::path destination = staging / fs::path(entry.path);
        if (entry.type == ZipEntry::Type::folder) {
            fs::create_directories(destination);
            return;
        }
        const fs::path parent = destination.parent_path();
        if (parent.native() != reader->madeFolder) {
            fs::create_directories(parent);
            reader->madeFolder = parent.native();
        }
        FileDescriptor file = openFile(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (!file)
            throw LauncherError("无法写入安装目录。");
        std::uint64_t written = 0;
        std::uint32_t crc = reader->zip->extract(entry, extractBufferSize, [&](std::span<const std::byte> chunk) {
            throwIfCancelled(stop);
            throwIfCancelled(itemStop);
            written += chunk.size();
            if (written > entry.uncompressedSize)
                throw LauncherError("安装包文件大小异常。");
            writeAll(file.get(), std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()),
                     destination);
            reader->digest.update(chunk.data(), chunk.size());
            reportBytes(chunk.size(), relative);
        });
        // Only the owner may change what the launcher later runs: no set-ID bits and no write
        // access for the group or others, whatever the archive records.
        const mode_t mode = entry.permissions ? static_cast<mode_t>(*entry.permissions & 0755) : 0644;
        if (::fchmod(file.get(), mode) != 0)
            throwSystemError("cannot set permissions", destination, errno);
        if (crc != entry.crc32 || written != entry.uncompressedSize)
            throw LauncherError("解压文件校验失败，原有安装已保留。");
        durable.file(std::move(file), items[item].entry); // flushed and closed there
        items[item].digest = reader->digest.finish();
        if (written == 0)
            reportBytes(0, relative);
    };
    runInOrder(items.size(), readers, stop, makeReader, unpack, {});

    std::erase_if(items, [&](const ExtractedFile& item) { return entries[item.entry].type == ZipEntry::Type::folder; });
    return items;
}

// Step 15: the links that are not protected, then each resolved once more on disk.
void createLinks(const std::vector<ZipEntry>& entries, const CheckedEntries& checked, const fs::path& staging,
                 const fs::path& newGameFolder)
{
    std::vector<fs::path> created;
    for (const auto& [index, target] : checked.links) {
        if (isProtected(relativePath(entries[index])))
            continue;
        const fs::path location = staging / fs::path(entries[index].path);
        fs::create_directories(location.parent_path());
        fs::create_symlink(target, location);
        created.push_back(location);
    }
    std::error_code error;
    const fs::path resolvedRoot = fs::canonical(newGameFolder, error);
    const LauncherError loopOrDangling("安装包包含循环或失效链接。");
    if (error)
        throw loopOrDangling;
    for (const auto& location : created) {
        // Opening follows every link on the way (failing on loops and dangling links) and
        // reads each once; resolving the path component by component would read every link
        // again for each path through it.
        const auto resolution = InstallFileSystem::resolve(AT_FDCWD, location.c_str());
        if (InstallFileSystem::isResourceFailure(resolution.error))
            throwSystemError("cannot open file", location, resolution.error);
        fs::path resolved;
        if (resolution.location)
            resolved = *resolution.location;
        else if (resolution.error == 0)
            resolved = fs::canonical(location, error); // the system did not say where it led
        if (resolution.error != 0 || error || !SafePath::contained(resolved, resolvedRoot))
            throw loopOrDangling;
    }
}

// Step 17: the player's folders come along from the old install.
void carryProtectedFolders(const fs::path& gameFolder, const fs::path& newGameFolder,
                           InstallFileSystem::DurableWrites& durable)
{
    for (const auto& path : protectedPaths()) {
        const fs::path old = gameFolder / path;
        if (!InstallFileSystem::exists(old))
            continue;
        SafePath::rejectSymlinkAncestors(old);
        const fs::path copy = newGameFolder / path;
        fs::create_directories(copy.parent_path());
        fs::copy(old, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        if (fs::is_directory(fs::symlink_status(copy)))
            durable.tree(copy, true);
        else
            durable.path(copy);
    }
}

InstalledGame receiptFor(const GameRelease& release, const LauncherConfiguration& configuration,
                         const std::vector<ZipEntry>& entries, const CheckedEntries& checked,
                         const std::vector<ExtractedFile>& extracted)
{
    InstalledGame installed;
    installed.version = release.version;
    installed.platform = configuration.packagePlatform;
    installed.packageHash = release.sha256;
    installed.installedAt = std::chrono::system_clock::now();
    for (const auto& file : extracted)
        installed.files.emplace_hint(installed.files.end(), std::string(relativePath(entries[file.entry])),
                                     hexText(file.digest));
    for (const auto& [index, target] : checked.links) {
        const std::string_view relative = relativePath(entries[index]);
        if (!isProtected(relative))
            installed.files.insert_or_assign(std::string(relative), "symlink:" + target);
    }
    return installed;
}

// JSON text of a string: quotes, backslashes and control characters escaped, all else as is.
void writeJSONString(const ByteSink& write, std::string_view text)
{
    write("\"");
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        write(text.substr(start, i - start));
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        write(escaped);
        start = i + 1;
    }
    write(text.substr(start));
    write("\"");
}

// Step 18: the receipt in the JSON form of InstalledGame, written as it is produced.
void writeReceipt(const fs::path& file, const InstalledGame& installed)
{
    writeFileAtomically(file, [&](const ByteSink& write) {
        write("{\"files\":{");
        bool first = true;
        for (const auto& [path, value] : installed.files) {
            if (!first)
                write(",");
            first = false;
            writeJSONString(write, path);
            write(":");
            writeJSONString(write, value);
        }
        char number[64];
        auto end = std::to_chars(number, number + sizeof number, secondsSinceReferenceDate(installed.installedAt)).ptr;
        write("},\"installedAt\":");
        write(std::string_view(number, static_cast<std::size_t>(end - number)));
        write(",\"packageHash\":");
        writeJSONString(write, installed.packageHash);
        write(",\"platform\":");
        writeJSONString(write, rawValue(installed.platform));
        write(",\"version\":");
        writeJSONString(write, installed.version);
        write("}");
    }, FilePermissions{0644, false});
}

// Step 20: the new folder replaces the old one, which becomes the previous copy.
void swapIntoPlace(const fs::path& gameFolder, const fs::path& newGameFolder, const fs::path& platformFolder)
{
    const fs::path previous = previousCopy(gameFolder);
    if (InstallFileSystem::exists(previous)) {
        SafePath::rejectSymlinkAncestors(previous);
        if (!receipt(previous))
            throw LauncherError("恢复目录包含未知文件，已保留现有安装。");
        discardFolder(previous, platformFolder);
    }
    bool movedOld = false;
    if (InstallFileSystem::exists(gameFolder)) {
        renameWithoutReplacing(gameFolder, previous);
        movedOld = true;
    }
    try {
        renameWithoutReplacing(newGameFolder, gameFolder);
    } catch (...) {
        if (movedOld) {
            try {
                renameWithoutReplacing(previous, gameFolder);
            } catch (...) {
                // The start-up recovery moves it back later.
            }
        }
        throw;
    }
    syncAfterMove(platformFolder);
}

} // namespace

InstalledGame install(const fs::path& archive, const GameRelease& release, const fs::path& base,
                      const LauncherConfiguration& configuration, const InstallProgressHandler& progress,
                      std::stop_token stop)
{
    configuration.validate();
    if (progress)
        progress(InstallProgress("校验安装包 SHA-256…", 0));
    checkArchive(archive, release, stop);

    std::optional<ZipArchive> zip(std::in_place, archive);
    const CheckedEntries checked = checkEntries(*zip, stop);
    checkMainProgramAndVersion(*zip, release, configuration);

    // 8-11: the target, under the exclusive lock.
    const fs::path gameFolder = gameRoot(base, configuration.packagePlatform);
    const fs::path platformFolder = gameFolder.parent_path();
    SafePath::rejectSymlinkAncestors(gameFolder);
    fs::create_directories(platformFolder);
    InstallationLock lock(platformFolder, false);
    sweepLeftovers(platformFolder);
    recoverLocked(gameFolder);
    if (InstallFileSystem::exists(gameFolder) && !receipt(gameFolder))
        throw LauncherError("目标目录已有未受此启动器管理的文件，请选择其他安装目录。");
    checkFreeSpace(platformFolder, checked.expandedTotal);

    const StagingFolder staging(platformFolder);
    const fs::path newGameFolder = staging.path / std::string(gameFolderName);
    // Everything unpacked and copied reaches the disk before any rename: a power loss after
    // the swap must not leave an installed game of empty or partly written files. Only what
    // this install wrote is flushed, so its cost follows the package, not what other programs
    // have left unwritten on the same disk.
    InstallFileSystem::DurableWrites durable(
        [&](std::uint32_t index) { return staging.path / fs::path(zip->entries()[index].path); });
    const auto extracted = extractFiles(archive, *zip, staging.path, checked.expandedTotal, durable, progress, stop);
    createLinks(zip->entries(), checked, staging.path, newGameFolder);
    if (configuration.packagePlatform == GamePlatform::macOS)
        macExecutable(newGameFolder, configuration.macApplicationName);
    carryProtectedFolders(gameFolder, newGameFolder, durable);
    durable.tree(staging.path, false); // every folder, links' folders included
    durable.finish(stop);

    // The reader's directory goes before the receipt's table is built, so the two never add up.
    zip->close();
    const InstalledGame installed = receiptFor(release, configuration, zip->entries(), checked, extracted);
    zip.reset();
    writeReceipt(newGameFolder / std::string(receiptName), installed);

    throwIfCancelled(stop); // the last point at which a cancellation is honoured
    swapIntoPlace(gameFolder, newGameFolder, platformFolder);
    if (progress)
        progress(InstallProgress("安装完成", 1));
    // The staging folder (declared after the lock) goes before the lock is let go, so no other
    // holder ever finds it.
    return installed;
}

} // namespace LauncherKit::PackageInstaller
