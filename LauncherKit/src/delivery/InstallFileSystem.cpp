#include "InstallFileSystem.h"

#include "../core/FileOperations.h"

#include <LauncherKit/HexText.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace LauncherKit::InstallFileSystem {

namespace fs = std::filesystem;

void syncFileSystem(const fs::path& path)
{
    const FileDescriptor folder = openFile(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!folder)
        throwSystemError("cannot open for flushing", path, errno);
    if (::syncfs(folder.get()) != 0)
        throwSystemError("cannot flush", path, errno);
}

std::string newUUID()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a UUID");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(upperHexDigit(bytes[i] >> 4));
        text.push_back(upperHexDigit(bytes[i]));
    }
    return text;
}

bool exists(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace LauncherKit::InstallFileSystem
