// Verification of an installed game against its receipt.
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

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <thread>
#include <unistd.h>

namespace LauncherKit::PackageInstaller {

namespace fs = std::filesystem;

using Internal::ReportClock;
using Internal::trimSlashes;
using Internal::withoutTrailingSeparator;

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

} // namespace LauncherKit::PackageInstaller
