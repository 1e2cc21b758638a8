#pragma once
// One loaded leaderboard: the rows read from the platform's loosely typed reply, already
// formatted for display, and the checks that decide whether a reply is usable at all.
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/RankingMetric.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LauncherKit {

struct RankingRow {
    std::int64_t id = 1;        // the rank, at least 1; also the row's identity
    std::string userID;         // may be empty
    std::string name;           // never empty ("玩家" when the reply has none)
    std::int64_t level = 0;     // 0 when the reply gives none
    std::string value;          // the board's figure formatted for display, or "—"
    std::string title;          // debt board only
    std::string detail;         // second line under the name, per board
    std::string secondaryValue; // knowledge board only
    bool isCurrentPlayer = false;
    std::string earnedVouchers = "—"; // knowledge board only

    // Reads one row object; `position` is the row's 1-based place in the reply, used as its rank
    // when the object carries none. Never fails.
    static RankingRow fromJSON(const JSONObject& json, std::int64_t position, RankingMetric metric);

    // A plain decimal text (-?digits(.digits)?) grouped by "," with at most `digits` fraction
    // digits (half to even, trailing zeros dropped); "—" for any other text.
    static std::string format(std::string_view text, int digits);

    bool operator==(const RankingRow&) const = default;
};

struct RankingSnapshot {
    std::vector<RankingRow> rows;     // in reply order
    std::optional<std::int64_t> myRank; // the signed-in player's rank, absent when none or below 1
    std::string note;                 // line shown under the board

    // Checks the board's data object and builds its rows; throws LauncherError (code "",
    // status 0) when the board's data is unusable. One bad row fails the whole board.
    static RankingSnapshot fromData(const JSONObject& data, RankingMetric metric);

    bool operator==(const RankingSnapshot&) const = default;
};

} // namespace LauncherKit
