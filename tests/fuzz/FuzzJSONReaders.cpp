// The core's JSON readers: the parser and every record read from the platform's replies or
// from the launcher's own files. Refusals are expected; a crash, a hang or an exception of
// another kind is a fault, and so is a value that does not survive being written and read.
#include <LauncherKit/ChunkManifest.h>
#include <LauncherKit/CommunityGroup.h>
#include <LauncherKit/GameCatalog.h>
#include <LauncherKit/GameFigures.h>
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/InstalledGame.h>
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/Ranking.h>
#include <LauncherKit/RankingMetric.h>
#include <LauncherKit/URLSafety.h>
#include <LauncherKit/UserSession.h>
#include <LauncherKit/VersionRecord.h>

#include "../../LauncherKit/src/delivery/CutChunkRecord.h"
#include "../../LauncherKit/src/delivery/InstallFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using namespace LauncherKit;

namespace {

// Runs one reader; a refusal of the input is its expected way to fail.
void read(const std::function<void()>& reader)
{
    try {
        reader();
    } catch (const LauncherError&) {
    } catch (const DecodingError&) {
    }
}

namespace fs = std::filesystem;

// A game folder of the fuzzer's own, removed at the end with everything in it.
struct FuzzGameFolder {
    fs::path platform;

    FuzzGameFolder()
    {
        std::string folder = (fs::temp_directory_path() / "fuzz-opened-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            std::abort();
        platform = folder;
        fs::create_directories(platform / "Ampervale" / "Mods" / "Shut");
        std::ofstream(platform / "Ampervale" / "Mods" / "Shut" / "state.bin") << "state";
    }
    ~FuzzGameFolder()
    {
        for (const char* folder : {"Ampervale", "Ampervale/Mods", "Ampervale/Mods/Shut"})
            ::chmod((platform / folder).c_str(), 0700);
        std::error_code ignored;
        fs::remove_all(platform, ignored);
    }
};

// The record of opened items, read from a file beside that game folder: the items the record
// may name (those below Ampervale/Mods) may lose their owner's read and search bits, and
// nothing else may change. An "inode" of 1 to 4 stands for the inode of the fourth item or
// less, so that inputs reach the items.
void giveBackOpenedItems(std::string_view text)
{
    static const FuzzGameFolder game;
    const std::pair<const char*, mode_t> items[] = {
        {"Ampervale", 0755}, {"Ampervale/Mods", 0755}, {"Ampervale/Mods/Shut", 0700}, {"Ampervale/Mods/Shut/state.bin", 0600}};
    for (const auto& [item, mode] : items)
        ::chmod((game.platform / item).c_str(), mode);
    std::string record(text);
    for (std::size_t index = 0; index < std::size(items); ++index) {
        struct stat info {};
        if (::lstat((game.platform / items[index].first).c_str(), &info) != 0)
            std::abort();
        const std::string placeholder = "\"inode\":" + std::to_string(index + 1);
        for (std::size_t at = record.find(placeholder); at != std::string::npos; at = record.find(placeholder, at + 1)) {
            const std::size_t end = at + placeholder.size();
            if (end < record.size() && record[end] >= '0' && record[end] <= '9')
                continue;
            record.replace(at, placeholder.size(), "\"inode\":" + std::to_string(info.st_ino));
        }
    }
    const fs::path file = game.platform / ".corvane-opened-items.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(record.data(), std::streamsize(record.size()));
    ::chmod(file.c_str(), 0600);
    InstallFileSystem::giveBackOpenedItems(file, [](std::string_view relative) {
        return relative.starts_with("Ampervale/Mods/");
    });
    for (const auto& [item, mode] : items) {
        struct stat info {};
        if (::lstat((game.platform / item).c_str(), &info) != 0)
            std::abort();
        const mode_t now = info.st_mode & 07777;
        const bool mayLose = std::string_view(item).starts_with("Ampervale/Mods/");
        if ((now & ~mode) != 0 || ((mode & ~now) & ~(mayLose ? S_IRUSR | S_IXUSR : 0)) != 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    read([&] { InstalledGame::decode(text); });
    read([&] { LauncherConfiguration::decode(text); });
    read([&] { UserSession::decode(text); });
    read([&] { MacArchiveIndex::decode(text); });
    const auto cut = CutChunkRecord::decode(text);
    if (CutChunkRecord::decode(CutChunkRecord::encode(cut)) != cut)
        std::abort();

    giveBackOpenedItems(text);

    const auto value = JSONValue::decode(text);
    if (!value)
        return 0;
    if (JSONValue::decode(value->encode()) != value)
        std::abort();
    if (value->kind() != JSONValue::Kind::object)
        return 0;

    const JSONObject& object = value->object();
    const auto authority = URLSafety::https("https://api.example.com/");
    read([&] { GameRelease::fromJSON(object, GamePlatform::macOS, authority); });
    read([&] { GameRelease::decode(object); });
    read([&] { GameContentDescriptor::fromJSON(object, authority); });
    read([&] { GameCatalog::fromReply(object); });
    read([&] { VersionRecord::fromJSON(object); });
    read([&] { PlayerStorage{object}; });
    for (const auto& metric : RankingMetric::allCases())
        read([&] { RankingSnapshot::fromData(object, metric); });
    for (const auto& platform : GroupPlatform::allCases())
        read([&] { platform.groups(object); });
    for (const auto& member : object) {
        read([&] { GameFigures::amount(member.second, false); });
        read([&] { GameFigures::compact(member.second.text()); });
    }
    return 0;
}
