/*
 * Checks and compares dotted numeric version strings. valid accepts only two to four groups of
 * ASCII digits, while compare accepts any text and compares it part by part.
 */
#include <LauncherKit/VersionNumber.h>

#include <LauncherKit/JSONValue.h>

#include <cstdint>
#include <vector>

namespace LauncherKit::VersionNumber {

namespace {

std::vector<std::int64_t> parts(std::string_view text)
{
    std::vector<std::int64_t> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto dot = text.find('.', start);
        const auto end = dot == std::string_view::npos ? text.size() : dot;
        // Empty segments are skipped and unparsable ones count as 0, so "1..2" gives [1, 2].
        if (end > start)
            result.push_back(parseInteger(text.substr(start, end - start)).value_or(0));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return result;
}

} // namespace

bool valid(std::string_view text)
{
    int groups = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == start)
            return false;
        ++groups;
        if (i == text.size())
            break;
        if (text[i] != '.')
            return false;
        ++i;
    }
    // For example, "1.2" passes, while "1", "1.", ".1" and "1.2.3.4.5" fail.
    return groups >= 2 && groups <= 4;
}

std::strong_ordering compare(std::string_view a, std::string_view b)
{
    const auto left = parts(a);
    const auto right = parts(b);
    // The shorter list is padded with zeros, so "1.2" equals "1.2.0". "1.10" is above "1.9"
    // because parts compare as numbers.
    const std::size_t count = left.size() > right.size() ? left.size() : right.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x <=> y;
    }
    return std::strong_ordering::equal;
}

} // namespace LauncherKit::VersionNumber
