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
// What the parser may build from a binary property list, where one object can be referred to
// many times and is copied for each reference: no more nodes than the smallest XML elements
// within defaultMaxBytes could give, and no more text and data bytes than that size.
inline constexpr std::size_t maxNodes = defaultMaxBytes / 8;
inline constexpr std::size_t maxPayloadBytes = defaultMaxBytes;

// True when the property-list parser can take the data without recursing past maxDepth or
// building past maxNodes and maxPayloadBytes. The XML form is tokenised by a streaming XML
// parser and accepted only when well-formed UTF-8 without what a property list never holds
// (a DOCTYPE internal subset, entity declarations or references, processing instructions) and
// without quote or angle-bracket characters in attribute values and DOCTYPE identifiers, so
// the property-list parser reads the same elements. The binary ("bplist00") form is followed
// through its references without recursion; a reference cycle is refused.
bool withinBounds(std::string_view data);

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
