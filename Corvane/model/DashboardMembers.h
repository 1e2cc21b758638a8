#pragma once
// The members of the launcher dashboard that the header and the community views read. Every
// reader takes the dashboard as the model keeps it and never fails: a missing member, or one of
// another kind, reads as empty. Numbers stay exact decimals throughout.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <LauncherKit/JSONValue.h>

namespace Corvane::Dashboard {

// The key under which "powerSummary" holds the player's current role (the object that carries
// "roleType").
inline constexpr std::string_view currentRoleKey = "currentRole";

// One platform message (game announcement).
struct PlatformMessage {
    std::int64_t id = 0;   // 0 when missing or not a whole number
    std::string title;
    std::string body;
    std::string updatedAt; // as the platform sends it
    bool isUnread = false;

    bool operator==(const PlatformMessage&) const = default;
};

LauncherKit::JSONObject messageSummary(const LauncherKit::JSONObject& dashboard);
LauncherKit::JSONObject homeContent(const LauncherKit::JSONObject& dashboard);
LauncherKit::JSONObject powerSummary(const LauncherKit::JSONObject& dashboard);
LauncherKit::JSONObject achievementSystem(const LauncherKit::JSONObject& dashboard);

// "messageSummary" → "unreadCount"; 0 when missing or not a whole number.
std::int64_t unreadCount(const LauncherKit::JSONObject& dashboard);
// "messageSummary" → "items" in order; an element that is not an object is a message whose
// keys are all missing.
std::vector<PlatformMessage> messages(const LauncherKit::JSONObject& dashboard);
PlatformMessage message(const LauncherKit::JSONObject& item);
// The largest identifier among the messages; none for an empty list.
std::optional<std::int64_t> largestMessageID(const std::vector<PlatformMessage>& messages);

// "powerSummary" → the current-role object, and its "roleType".
LauncherKit::JSONObject currentRole(const LauncherKit::JSONObject& dashboard);
std::string roleType(const LauncherKit::JSONObject& dashboard);
// "achievementSystem" → "level".
LauncherKit::JSONObject level(const LauncherKit::JSONObject& dashboard);

} // namespace Corvane::Dashboard
