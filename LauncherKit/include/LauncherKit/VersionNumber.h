#pragma once
#include <compare>
#include <string_view>

namespace LauncherKit::VersionNumber {

// True for two to four groups of ASCII digits joined by single dots ("1.4", "1.2.3.4"),
// nothing before or after.
bool valid(std::string_view text);

// Orders two version texts part by part as integers; missing or unreadable parts count as 0,
// so "1.2" equals "1.2.0" and "1.02", and "1.10" is above "1.9". Accepts any text.
std::strong_ordering compare(std::string_view a, std::string_view b);

} // namespace LauncherKit::VersionNumber
