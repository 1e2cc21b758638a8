#pragma once
// Reads text values from an application bundle's Info.plist (XML or binary) without trusting
// the file: its size and nesting are bounded before the property-list parser sees it, and a
// text holding a NUL character is refused rather than cut short.
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace LauncherKit::InfoPlist {

inline constexpr std::size_t defaultMaxBytes = 4 * 1024 * 1024;
// Deeper than any real Info.plist, shallow enough for the parser's recursion.
inline constexpr std::size_t maxDepth = 128;

// True when the property list (XML or "bplist00" binary form) nests containers at most
// maxDepth levels deep and, for the binary form, its object references form no cycle.
bool withinDepth(std::string_view data);

// The text values of `keys` in the top-level dictionary of the property list in `data`; keys
// whose value is missing or not a text are left out. nullopt when the data is too deep, does
// not parse as a dictionary, or a requested text holds a NUL character.
std::optional<std::map<std::string, std::string>> strings(std::string_view data,
                                                          std::initializer_list<std::string_view> keys);

// As above, for the file; nullopt also when it cannot be read or is larger than maxBytes (only
// maxBytes + 1 bytes are ever read).
std::optional<std::map<std::string, std::string>> readStrings(const std::filesystem::path& file,
                                                              std::initializer_list<std::string_view> keys,
                                                              std::size_t maxBytes = defaultMaxBytes);

} // namespace LauncherKit::InfoPlist
