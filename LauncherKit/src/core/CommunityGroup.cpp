/*
 * Describes the community chat groups shown for each of two platforms. The groups come from a JSON
 * object the platform sends or, when that object has no list, from one built-in group. A constant
 * table holds each platform's raw value, title, image, list key and built-in row texts, and
 * GroupPlatform's accessors and groups() all look their row up through entry(). groups() turns
 * each enabled row into a CommunityGroup, fills a blank name from the platform title and keeps a
 * QR address only as URLSafety::httpsIfValid returns it.
 */
#include <LauncherKit/CommunityGroup.h>

#include <LauncherKit/BuildSettings.h>

#include "UnicodeText.h"

namespace LauncherKit {
namespace {

struct PlatformEntry {
    GroupPlatform::Case value;
    std::string_view rawValue;
    std::string_view title;
    std::string_view image;
    std::string_view listKey;
    std::string_view builtInID;
    std::string_view builtInName;
    std::string_view builtInDescription;
};

// entry() indexes this table by the numeric case value, so rows must stay in the order of
// GroupPlatform::Case.
constexpr PlatformEntry platforms[] = {
    {GroupPlatform::Case::qq, "qq", "QQ 群", "qq", "communityGroups", "official-main", "官方玩家交流群",
     "获取最新资讯、攻略分享、技术支持与福利活动。"},
    {GroupPlatform::Case::wechat, "wechat", "微信群", "wx", "wechatGroups", "official-wechat-main",
     "官方微信交流群", "扫描二维码加入微信群，获取最新资讯、攻略分享与活动通知。"},
};

const PlatformEntry& entry(GroupPlatform platform) { return platforms[static_cast<std::size_t>(platform.value())]; }

JSONObject builtInRow(GroupPlatform platform)
{
    const auto& e = entry(platform);
    // Only the QQ built-in row carries a number, taken from BuildSettings; the WeChat one gets an
    // empty number.
    const std::string_view number = platform == GroupPlatform::qq ? BuildSettings::qqGroupNumber : "";
    return JSONObject{
        {"id", JSONValue::string(std::string(e.builtInID))},
        {"name", JSONValue::string(std::string(e.builtInName))},
        {"number", JSONValue::string(std::string(number))},
        {"description", JSONValue::string(std::string(e.builtInDescription))},
    };
}

} // namespace

std::optional<GroupPlatform> GroupPlatform::fromRawValue(std::string_view rawValue)
{
    // Linear match against each row's raw value; an unknown text such as "discord" gives nullopt.
    for (const auto& platform : platforms) {
        if (platform.rawValue == rawValue)
            return GroupPlatform(platform.value);
    }
    return std::nullopt;
}

const std::array<GroupPlatform, 2>& GroupPlatform::allCases()
{
    static const std::array<GroupPlatform, 2> cases{qq, wechat};
    return cases;
}

std::string_view GroupPlatform::rawValue() const { return entry(*this).rawValue; }
std::string_view GroupPlatform::title() const { return entry(*this).title; }
std::string_view GroupPlatform::image() const { return entry(*this).image; }

std::vector<CommunityGroup> GroupPlatform::groups(const JSONObject& object) const
{
    const auto& platform = entry(*this);
    // A list the platform sends, even an empty one, replaces the built-in group.
    const std::vector<JSONObject> rows = object.find(platform.listKey) != object.end()
        ? Dictionary::rows(object, platform.listKey)
        : std::vector<JSONObject>{builtInRow(*this)};

    std::vector<CommunityGroup> groups;
    for (const auto& row : rows) {
        // Rows that are empty are skipped, and a row counts as enabled unless its "enabled" member
        // says false.
        if (row.empty() || !Dictionary::boolValue(row, "enabled", true))
            continue;
        CommunityGroup group;
        group.name = Dictionary::text(row, "name");
        if (group.name.empty())
            group.name = std::string(platform.title);
        group.number = Dictionary::text(row, "number");
        group.description = Dictionary::text(row, "description");
        const std::string qrText = UnicodeText::trimmed(Dictionary::text(row, "qrUrl"));
        group.url = qrText.empty() ? std::nullopt : URLSafety::httpsIfValid(qrText);
        // A row is marked bundled only when it has no QR text and carries the built-in id, which
        // holds for the row builtInRow() makes.
        group.bundled = qrText.empty() && Dictionary::text(row, "id") == platform.builtInID;
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace LauncherKit
