#pragma once
// The game's entry in the platform's content table.
#include <LauncherKit/JSONValue.h>

#include <optional>
#include <string>

namespace LauncherKit {

struct GameCatalog {
    std::string appID;
    std::string version;
    std::string description;
    std::string notes;
    bool enabled = true; // false while switched off or under maintenance

    // Reads one catalog row (Chinese or English column names). Never fails.
    static GameCatalog fromJSON(const JSONObject& row);

    // Picks the game's row out of a catalog reply ("data" as rows, as an object holding
    // "data"/"items"/"rows", or as a JSON text of either): the first row whose English name is
    // "Ampervale" or whose Chinese name is "澜川能城". nullopt when none names the game; throws
    // DecodingError when "data" is a text that is not JSON.
    static std::optional<GameCatalog> fromReply(const JSONObject& reply);

    bool operator==(const GameCatalog&) const = default;
};

} // namespace LauncherKit
