#pragma once
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/URLSafety.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LauncherKit {

// One official player group on a chat platform.
struct CommunityGroup {
    std::string name;                // never empty
    std::string number;              // may be empty
    std::string description;         // may be empty
    std::optional<URL> url;          // QR image; only a safe https address
    bool bundled = false;            // the built-in group: show the bundled QR picture

    bool operator==(const CommunityGroup&) const = default;
};

// The chat platforms on which the game has player groups.
class GroupPlatform {
public:
    enum class Case : std::uint8_t { qq, wechat };

    static const GroupPlatform qq;
    static const GroupPlatform wechat;

    constexpr GroupPlatform(Case value) : value_(value) {}

    static std::optional<GroupPlatform> fromRawValue(std::string_view rawValue);
    static const std::array<GroupPlatform, 2>& allCases();

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view title() const;
    std::string_view image() const; // name of the bundled QR picture (a jpg resource)

    // The platform's enabled groups listed in `object` (the dashboard's home content), in
    // list order; without the platform's list key, the built-in official group.
    std::vector<CommunityGroup> groups(const JSONObject& object) const;

    friend constexpr bool operator==(GroupPlatform, GroupPlatform) = default;
    friend constexpr auto operator<=>(GroupPlatform a, GroupPlatform b) { return a.value_ <=> b.value_; }

private:
    Case value_;
};

inline constexpr GroupPlatform GroupPlatform::qq{Case::qq};
inline constexpr GroupPlatform GroupPlatform::wechat{Case::wechat};

} // namespace LauncherKit

template <>
struct std::hash<LauncherKit::GroupPlatform> {
    std::size_t operator()(LauncherKit::GroupPlatform platform) const noexcept
    {
        return std::hash<std::string_view>{}(platform.rawValue());
    }
};
