/*
 * Reads named members of the dashboard through LauncherKit's Dictionary helpers. The four section
 * getters pick a top-level object, and each deeper reader (unread count, messages, current role,
 * role type, level) first takes a section and then a key inside it. `messages` turns each row of
 * the summary's "items" into a PlatformMessage through `message`, keeping the rows' order.
 */
#include "DashboardMembers.h"

#include <algorithm>

namespace Corvane::Dashboard {

using LauncherKit::JSONObject;
namespace Dictionary = LauncherKit::Dictionary;

JSONObject messageSummary(const JSONObject& dashboard) { return Dictionary::object(dashboard, "messageSummary"); }
JSONObject homeContent(const JSONObject& dashboard) { return Dictionary::object(dashboard, "homeContent"); }
JSONObject powerSummary(const JSONObject& dashboard) { return Dictionary::object(dashboard, "powerSummary"); }
JSONObject achievementSystem(const JSONObject& dashboard) { return Dictionary::object(dashboard, "achievementSystem"); }

std::int64_t unreadCount(const JSONObject& dashboard)
{
    return Dictionary::intValue(messageSummary(dashboard), "unreadCount");
}

PlatformMessage message(const JSONObject& item)
{
    PlatformMessage message;
    // A missing flag reads as unread = false through the explicit default, so a message is shown
    // as read unless the platform marks it otherwise.
    message.id = Dictionary::intValue(item, "id");
    message.title = Dictionary::text(item, "title");
    message.body = Dictionary::text(item, "body");
    message.updatedAt = Dictionary::text(item, "updatedAt");
    message.isUnread = Dictionary::boolValue(item, "isUnread", false);
    return message;
}

std::vector<PlatformMessage> messages(const JSONObject& dashboard)
{
    std::vector<PlatformMessage> list;
    for (const JSONObject& item : Dictionary::rows(messageSummary(dashboard), "items"))
        list.push_back(message(item));
    return list;
}

std::optional<std::int64_t> largestMessageID(const std::vector<PlatformMessage>& messages)
{
    if (messages.empty())
        return std::nullopt;
    // Seeded from the first element rather than from zero, so a list whose identifiers are all
    // negative still yields its true largest, e.g. {-5, -2} gives -2.
    std::int64_t largest = messages.front().id;
    for (const PlatformMessage& message : messages)
        largest = std::max(largest, message.id);
    return largest;
}

JSONObject currentRole(const JSONObject& dashboard)
{
    // The key comes from currentRoleKey, so this reader and anything else naming the role object
    // share one spelling.
    return Dictionary::object(powerSummary(dashboard), currentRoleKey);
}

std::string roleType(const JSONObject& dashboard)
{
    return Dictionary::text(currentRole(dashboard), "roleType");
}

JSONObject level(const JSONObject& dashboard)
{
    return Dictionary::object(achievementSystem(dashboard), "level");
}

} // namespace Corvane::Dashboard
