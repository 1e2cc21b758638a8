// Hashing, the protected-folder list and the macOS application check of the installer.
#include <LauncherKit/PackageInstaller.h>

#include "InstallFileSystem.h"

#include "../core/FileOperations.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/HexText.h>
#include <LauncherKit/InfoPlist.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SHA256.h>
#include <LauncherKit/SafePath.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace LauncherKit::PackageInstaller {

namespace {

// Largest read asked of readSome per step when hashing; it is also the size of each thread's hash
// buffer.
constexpr std::size_t hashChunkSize = 1'048'576;

// Closed without a report: a failure to close a file opened for reading changes nothing.
FileDescriptor openForReading(const std::filesystem::path& file)
{
    // O_CLOEXEC keeps the descriptor out of programs this process starts; errno is read on the
    // next line, before any other call can change it.
    FileDescriptor descriptor = openFile(file, O_RDONLY | O_CLOEXEC);
    if (!descriptor)
        throwSystemError("cannot open file", file, errno);
    return descriptor;
}

} // namespace

const std::vector<std::string>& protectedPaths()
{
    // Built once, on the first call, by an immediately invoked lambda; every later call returns
    // the same list.
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> list;
        // Each name gives two entries, the bare name and the same name under the data folder
        // prefix, so the list holds fourteen paths.
        for (const char* name : {"Mods", "DLC", "Saves", "SaveData", "UserData", "User_Data", "Downloads"}) {
            list.emplace_back(name);
            list.push_back(std::string("AmpervaleData/") + name);
        }
        return list;
    }();
    return paths;
}

// Comparison is exact and case-sensitive: "mods" does not match "Mods".
bool isProtected(std::string_view relativePath)
{
    for (const auto& path : protectedPaths()) {
        if (relativePath == path)
            return true;
        // Matches only at a component boundary: with "Mods", "Mods/a.pak" is protected but
        // "ModsExtra" is not, since the character after the prefix must be '/'.
        if (relativePath.size() > path.size() && relativePath.starts_with(path) && relativePath[path.size()] == '/')
            return true;
    }
    return false;
}

std::string hash(const std::filesystem::path& file, std::stop_token stop)
{
    // The descriptor is closed when hash returns or throws.
    const FileDescriptor descriptor = openForReading(file);
    return InstallFileSystem::sha256OfOpenFile(descriptor.get(), file, stop);
}

std::filesystem::path macExecutable(const std::filesystem::path& gameFolder, std::string_view applicationName)
{
    namespace fs = std::filesystem;
    // For example, gameFolder "/Games/X" and applicationName "Game.app" give "/Games/X/Game.app".
    const fs::path bundle = gameFolder / fs::path(std::string(applicationName));

    const LauncherError invalidBundle("Mac 游戏应用结构无效。");
    const auto values = InfoPlist::readStrings(bundle / "Contents" / "Info.plist",
                                               {"CFBundleExecutable", "CFBundlePackageType"});
    // A plist that cannot be read yields a result that tests false, and the bundle is rejected
    // like one with bad values.
    if (!values)
        throw invalidBundle;
    const auto name = values->find("CFBundleExecutable");
    const auto type = values->find("CFBundlePackageType");
    if (name == values->end() || type == values->end() || type->second != "APPL")
        throw invalidBundle;
    const std::string& executableName = name->second;
    // Rejecting any '/' keeps the executable a direct child of Contents/MacOS.
    if (!SafePath::isValid(executableName) || executableName.find('/') != std::string::npos)
        throw invalidBundle;

    const fs::path executable = bundle / "Contents" / "MacOS" / fs::path(executableName);

    // Resolve the game folder too, so that a games directory reached through an allowed
    // system link still compares equal to the resolved executable's path.
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(executable, error);
    fs::path resolvedBundle = fs::weakly_canonical(gameFolder, error);
    if (!error)
        resolvedBundle /= fs::path(std::string(applicationName));
    struct stat info {};
    // stat follows links, so a link to an executable regular file passes here; the containment
    // test on resolved paths then rejects a target outside the bundle.
    bool isExecutableFile = !error && ::stat(executable.c_str(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(executable.c_str(), X_OK) == 0;
    if (error || !SafePath::contained(resolved, resolvedBundle) || !isExecutableFile)
        throw LauncherError("Mac 游戏主程序缺失或不可执行。");

    const FileDescriptor descriptor = openForReading(executable);
    unsigned char header[4];
    std::size_t have = 0;
    // Reads can return fewer bytes than asked, so this loops; a zero read ends it early, leaving
    // have below 4 for short files.
    while (have < sizeof header) {
        const std::size_t got = readSome(descriptor.get(), header + have, sizeof header - have, executable);
        if (got == 0)
            break;
        have += got;
    }

    static constexpr unsigned char accepted[][4] = {
        {0xCF, 0xFA, 0xED, 0xFE}, // 64-bit Mach-O, little-endian
        {0xFE, 0xED, 0xFA, 0xCF}, // 64-bit Mach-O, big-endian
        {0xCA, 0xFE, 0xBA, 0xBE}, // universal binary
        {0xBE, 0xBA, 0xFE, 0xCA}, // universal binary, byte-swapped
        {0xCA, 0xFE, 0xBA, 0xBF}, // universal binary, 64-bit offsets
        {0xBF, 0xBA, 0xFE, 0xCA}, // universal binary, 64-bit offsets, byte-swapped
    };
    bool known = false;
    // A file shorter than four bytes never matches and is rejected.
    if (have == 4)
        for (const auto& magic : accepted)
            known = known || std::equal(magic, magic + 4, header);
    if (!known)
        throw LauncherError("游戏主程序不是可运行的 Mac 客户端。");
    return executable;
}

} // namespace LauncherKit::PackageInstaller

namespace LauncherKit::InstallFileSystem {

// Hashes from the descriptor's current position to end of file; fd stays owned by the caller.
std::string sha256OfOpenFile(int fd, const std::filesystem::path& file, std::stop_token stop)
{
    using namespace PackageInstaller;
    SHA256Context digest;
    // One buffer per thread: a verification hashes many small files on a few threads.
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[hashChunkSize]);
    while (const std::size_t got = readSome(fd, buffer.get(), hashChunkSize, file)) {
        // Checked after each read and before hashing it, so a stop takes effect within one chunk.
        throwIfCancelled(stop);
        digest.update(buffer.get(), got);
    }
    return hexText(digest.finish());
}

} // namespace LauncherKit::InstallFileSystem
