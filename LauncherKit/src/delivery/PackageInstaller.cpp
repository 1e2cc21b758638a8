// The package installer: staging, extraction, links, the player's folders, the receipt and the
// swap into place.
#include <LauncherKit/PackageInstaller.h>

#include "InstallFileSystem.h"
#include "InstallerInternal.h"
#include "OrderedWork.h"

#include "../core/FileOperations.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/HexText.h>
#include <LauncherKit/InstallationLock.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SHA256.h>
#include <LauncherKit/SafePath.h>
#include <LauncherKit/ZipArchive.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace LauncherKit::PackageInstaller {

namespace fs = std::filesystem;

using namespace Internal;

namespace {

constexpr std::size_t extractBufferSize = 1'048'576;

// One extracted file: its entry and the SHA-256 of the bytes written. Kept instead of text
// until the receipt is built.
struct ExtractedFile {
    std::uint32_t entry; // at most 200,000 entries
    SHA256Digest digest;
};

// Staging: the folder the new game is assembled in, deleted on every way out.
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
        InstallFileSystem::removeTree(path, ignored); // it may hold the player's read-only folders
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
};

// Extraction: every file and folder entry that is not protected, in archive order.
//
// Several workers unpack at once, so inflating, writing and hashing use several cores; the
// outcome is that of unpacking in archive order (the failure reported is the first in archive
// order). The workers share the one checked reading of the archive and read its file at the
// offsets it checked, each with its own buffers. Four workers stay ahead of one also while
// other programs keep every core busy (measured with seven busy loops on eight cores: 1.2 s
// against 3.1 s for 256 MiB in 1,250 files), so the count does not follow the load.
constexpr unsigned maxWorkers = 4; // each holds a 1 MiB buffer and an inflater

std::vector<ExtractedFile> extractFiles(const ZipArchive& zip, const fs::path& staging, std::uint64_t expandedTotal,
                                        InstallFileSystem::DurableWrites& durable,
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

    // One worker: its extractor, a digest, and the last folder known to exist (entries mostly
    // come folder by folder).
    struct Worker {
        explicit Worker(const ZipArchive& zip) : extractor(zip) {}
        ZipArchive::Extractor extractor;
        SHA256Context digest;
        std::string madeFolder;
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, maxWorkers);
    auto makeWorker = [&] { return std::make_unique<Worker>(zip); };
    auto unpack = [&](std::size_t item, std::unique_ptr<Worker>& worker, std::stop_token itemStop) {
        const ZipEntry& entry = entries[items[item].entry];
        throwIfCancelled(stop);
        const std::string_view relative = relativePath(entry);
        const fs::path destination = staging / fs::path(entry.path);
        if (entry.type == ZipEntry::Type::folder) {
            fs::create_directories(destination);
            return;
        }
        const fs::path parent = destination.parent_path();
        if (parent.native() != worker->madeFolder) {
            fs::create_directories(parent);
            worker->madeFolder = parent.native();
        }
        FileDescriptor file = openFile(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (!file)
            throw LauncherError("无法写入安装目录。");
        std::uint64_t written = 0;
        std::uint32_t crc = worker->extractor.extract(entry, extractBufferSize, [&](std::span<const std::byte> chunk) {
            throwIfCancelled(stop);
            throwIfCancelled(itemStop);
            written += chunk.size();
            if (written > entry.uncompressedSize)
                throw LauncherError("安装包文件大小异常。");
            writeAll(file.get(), std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()),
                     destination);
            worker->digest.update(chunk.data(), chunk.size());
            reportBytes(chunk.size(), relative);
        });
        // Only the owner may change what the launcher later runs: no set-ID bits and no write
        // access for the group or others, whatever the archive records.
        const mode_t mode = entry.permissions ? static_cast<mode_t>(*entry.permissions & 0755) : 0644;
        if (::fchmod(file.get(), mode) != 0)
            throwSystemError("cannot set permissions", destination, errno);
        if (crc != entry.crc32 || written != entry.uncompressedSize)
            throw LauncherError("解压文件校验失败，原有安装已保留。");
        durable.file(std::move(file), items[item].entry); // its writeback started, and closed
        items[item].digest = worker->digest.finish();
        if (written == 0)
            reportBytes(0, relative);
    };
    runInOrder(items.size(), workers, stop, makeWorker, unpack, {});

    std::erase_if(items, [&](const ExtractedFile& item) { return entries[item.entry].type == ZipEntry::Type::folder; });
    return items;
}

// Links: the links that are not protected, then each resolved once more on disk.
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

// Protected folders: the player's folders come along from the old install.
void carryProtectedFolders(const fs::path& gameFolder, const fs::path& newGameFolder,
                           InstallFileSystem::DurableWrites& durable)
{
    std::vector<std::pair<fs::path, fs::path>> folders; // old, copy
    for (const auto& path : protectedPaths()) {
        const fs::path old = gameFolder / path;
        if (!InstallFileSystem::exists(old))
            continue;
        SafePath::rejectSymlinkAncestors(old);
        folders.emplace_back(old, newGameFolder / path);
    }
    // What the copy opens of the player's is listed beside the game folder, where the recovery
    // under the same lock finds it after a kill: every shut item in sight at once, before the
    // copy, rather than one writing of the record (and its flushes) per folder that holds some.
    const fs::path record = gameFolder.parent_path()
        / (std::string(openedItemsPrefix) + InstallFileSystem::newUUID() + std::string(openedItemsSuffix));
    InstallFileSystem::OpenedItems opened(record);
    std::vector<fs::path> roots;
    for (const auto& folder : folders)
        roots.push_back(folder.first);
    try {
        InstallFileSystem::listShutItems(roots, opened);
    } catch (const std::system_error&) {
        throw LauncherError("无法复制玩家文件“" + roots.front().string() + "”，原有安装已保留。");
    }
    for (const auto& [old, copy] : folders) {
        fs::create_directories(copy.parent_path());
        InstallFileSystem::copyTree(old, copy, opened);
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

// Receipt: the JSON form of InstalledGame, written as it is produced.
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

// Swap: the new folder replaces the old one, which becomes the previous copy.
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

    std::optional<ZipArchive> zip(openPackage(archive));
    const CheckedEntries checked = checkEntries(*zip, stop);
    checkMainProgramAndVersion(*zip, release, configuration);

    // Target: the game folder under the exclusive lock, an interrupted swap repaired first and a
    // folder this launcher did not install refused.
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
    // the swap must not leave an installed game of empty or partly written files. The whole
    // file system is flushed at once only when little else waits to be written, so the cost
    // follows the package, not what other programs have left unwritten on the same disk.
    InstallFileSystem::DurableWrites durable(
        [&](std::uint32_t index) { return staging.path / fs::path(zip->entries()[index].path); });
    const auto extracted = extractFiles(*zip, staging.path, checked.expandedTotal, durable, progress, stop);
    createLinks(zip->entries(), checked, staging.path, newGameFolder);
    if (configuration.packagePlatform == GamePlatform::macOS)
        macExecutable(newGameFolder, configuration.macApplicationName);
    carryProtectedFolders(gameFolder, newGameFolder, durable);
    durable.tree(staging.path, false); // every folder, links' folders included
    durable.finish(staging.path, stop);

    // The archive's file is let go before the receipt is written.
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
