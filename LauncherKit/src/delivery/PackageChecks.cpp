// Hashing, the protected-folder list and the macOS application check of the installer.
#include <LauncherKit/PackageInstaller.h>

#include "InstallFileSystem.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/InfoPlist.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SafePath.h>

#include <openssl/evp.h>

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

constexpr std::size_t hashChunkSize = 1'048'576;

[[noreturn]] void throwSystemError(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd); // a failure to close a file opened for reading changes nothing
    }
};

int openForReading(const std::filesystem::path& file)
{
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throwSystemError("cannot open file", file, errno);
    return fd;
}

std::string hexDigest(const unsigned char* bytes, unsigned length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

} // namespace

const std::vector<std::string>& protectedPaths()
{
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> list;
        for (const char* name : {"Mods", "DLC", "Saves", "SaveData", "UserData", "User_Data", "Downloads"}) {
            list.emplace_back(name);
            list.push_back(std::string("AmpervaleData/") + name);
        }
        return list;
    }();
    return paths;
}

bool isProtected(std::string_view relativePath)
{
    for (const auto& path : protectedPaths()) {
        if (relativePath == path)
            return true;
        if (relativePath.size() > path.size() && relativePath.starts_with(path) && relativePath[path.size()] == '/')
            return true;
    }
    return false;
}

std::string hash(const std::filesystem::path& file, std::stop_token stop)
{
    Descriptor descriptor{openForReading(file)};
    return InstallFileSystem::sha256OfOpenFile(descriptor.fd, file, stop);
}

std::filesystem::path macExecutable(const std::filesystem::path& gameFolder, std::string_view applicationName)
{
    namespace fs = std::filesystem;
    const fs::path bundle = gameFolder / fs::path(std::string(applicationName));

    const LauncherError invalidBundle("Mac 游戏应用结构无效。");
    const auto values = InfoPlist::readStrings(bundle / "Contents" / "Info.plist",
                                               {"CFBundleExecutable", "CFBundlePackageType"});
    if (!values)
        throw invalidBundle;
    const auto name = values->find("CFBundleExecutable");
    const auto type = values->find("CFBundlePackageType");
    if (name == values->end() || type == values->end() || type->second != "APPL")
        throw invalidBundle;
    const std::string& executableName = name->second;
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
    bool isExecutableFile = !error && ::stat(executable.c_str(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(executable.c_str(), X_OK) == 0;
    if (error || !SafePath::contained(resolved, resolvedBundle) || !isExecutableFile)
        throw LauncherError("Mac 游戏主程序缺失或不可执行。");

    Descriptor descriptor{openForReading(executable)};
    unsigned char header[4];
    std::size_t have = 0;
    while (have < sizeof header) {
        ssize_t got = ::read(descriptor.fd, header + have, sizeof header - have);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("cannot read file", executable, errno);
        }
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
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
    if (have == 4)
        for (const auto& magic : accepted)
            known = known || std::equal(magic, magic + 4, header);
    if (!known)
        throw LauncherError("游戏主程序不是可运行的 Mac 客户端。");
    return executable;
}

} // namespace LauncherKit::PackageInstaller

namespace LauncherKit::InstallFileSystem {

std::string sha256OfOpenFile(int fd, const std::filesystem::path& file, std::stop_token stop)
{
    using namespace PackageInstaller;
    DigestContext digest;
    if (!digest.context || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    // One buffer per thread: a verification hashes many small files on a few threads.
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[hashChunkSize]);
    for (;;) {
        ssize_t got = ::read(fd, buffer.get(), hashChunkSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("cannot read file", file, errno);
        }
        if (got == 0)
            break;
        throwIfCancelled(stop);
        EVP_DigestUpdate(digest.context, buffer.get(), static_cast<std::size_t>(got));
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(digest.context, bytes, &length);
    return hexDigest(bytes, length);
}

} // namespace LauncherKit::InstallFileSystem
