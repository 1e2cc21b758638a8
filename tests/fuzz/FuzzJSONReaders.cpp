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

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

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
