// Any bytes opened as a ZIP archive. The reader either refuses them with its own error or lists
// entries that hold together (a name ending in "/" is a folder, a lookup finds the first entry of
// a name), and streaming an entry delivers data whose CRC-32 is the one returned, never more
// than the consumer accepts.
#include <LauncherKit/ZipArchive.h>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace LauncherKit;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// One file, rewritten for every input.
struct Scratch {
    std::filesystem::path path;
    int file = -1;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-zip-XXXXXX").string();
        file = ::mkstemp(pattern.data());
        require(file >= 0);
        path = pattern;
    }
    ~Scratch()
    {
        ::close(file);
        std::filesystem::remove(path);
    }
    void write(const std::uint8_t* data, std::size_t size) const
    {
        require(::ftruncate(file, 0) == 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t wrote = ::pwrite(file, data + done, size - done, static_cast<off_t>(done));
            require(wrote > 0);
            done += static_cast<std::size_t>(wrote);
        }
    }
};

struct Enough {};

constexpr std::uint64_t deliveredLimit = 1 << 18; // per input: a small archive may inflate a lot

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Scratch scratch;
    scratch.write(data, size);
    std::optional<ZipArchive> zip;
    try {
        zip.emplace(scratch.path);
    } catch (const ZipReaderError&) { // ZipAmbiguityError included
        return 0;
    }
    const auto& entries = zip->entries();
    std::uint64_t delivered = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ZipEntry& entry = entries[index];
        require(entry.index == index);
        if (!entry.path.empty() && entry.path.back() == '/')
            require(entry.type == ZipEntry::Type::folder);
        const ZipEntry* found = zip->entry(entry.path);
        require(found && found->index <= index && found->path == entry.path);
        if (delivered >= deliveredLimit)
            continue;
        uLong crc = ::crc32(0L, Z_NULL, 0);
        try {
            const std::uint32_t returned = zip->extract(entry, 4096, [&](std::span<const std::byte> chunk) {
                require(!chunk.empty() && chunk.size() <= 4096);
                delivered += chunk.size();
                if (delivered > deliveredLimit)
                    throw Enough{};
                crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
            });
            require(returned == static_cast<std::uint32_t>(crc));
        } catch (const ZipReaderError&) {
        } catch (const Enough&) {
        }
    }
    return 0;
}
