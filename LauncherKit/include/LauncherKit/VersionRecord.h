#pragma once
// One entry of the game's version history.
#include <LauncherKit/JSONValue.h>

#include <string>
#include <vector>

namespace LauncherKit {

struct VersionRecord {
    std::string version; // "version"
    std::string title;   // "updateTitle"
    std::string time;    // "updateTime", as the platform writes it; never parsed
    std::string notes;   // "updateDescription", Markdown

    // The version directly followed by the time; not guaranteed unique.
    std::string id() const { return version + time; }

    // Reads one row; a missing or non-text member gives "". Never fails.
    static VersionRecord fromJSON(const JSONObject& json);

    // Sorts newest first by version number; records of equal versions keep their order.
    static void sortNewestFirst(std::vector<VersionRecord>& records);

    bool operator==(const VersionRecord&) const = default;
};

} // namespace LauncherKit
