/*
 * Decodes UTF-8 through utf8proc into scalars that carry their byte offset and length, classifies
 * scalars, and trims text by a predicate. scalarAt is the one decoding step. scalars and
 * trimmedView advance by each scalar's length, so one malformed position fails the whole text.
 */
#include "UnicodeText.h"

#include <utf8proc.h>

#include <algorithm>

namespace LauncherKit::UnicodeText {

std::optional<Scalar> scalarAt(std::string_view text, std::size_t offset)
{
    // An offset at or past the end, empty text included, yields nullopt rather than reading past
    // the view.
    if (offset >= text.size())
        return std::nullopt;
    std::int32_t value = 0;
    const auto length = utf8proc_iterate(reinterpret_cast<const std::uint8_t*>(text.data() + offset),
                                         static_cast<utf8proc_ssize_t>(text.size() - offset), &value);
    // A negative length is utf8proc's error code for malformed bytes.
    if (length <= 0 || value < 0)
        return std::nullopt;
    return Scalar{static_cast<char32_t>(value), offset, static_cast<std::size_t>(length)};
}

std::optional<std::vector<Scalar>> scalars(std::string_view text)
{
    std::vector<Scalar> result;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto scalar = scalarAt(text, offset);
        if (!scalar)
            return std::nullopt;
        result.push_back(*scalar);
        offset += scalar->length;
    }
    return result;
}

bool isWhiteSpace(char32_t scalar)
{
    // Tab through carriage return and U+0085 are control characters, not separators, so they are
    // listed by value.
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85)
        return true;
    const auto category = utf8proc_category(static_cast<std::int32_t>(scalar));
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL
        || category == UTF8PROC_CATEGORY_ZP;
}

bool isDecimalDigit(char32_t scalar)
{
    return utf8proc_category(static_cast<std::int32_t>(scalar)) == UTF8PROC_CATEGORY_ND;
}

std::string_view trimmedView(std::string_view text, bool (*strip)(char32_t))
{
    std::size_t begin = text.size();
    std::size_t end = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto scalar = scalarAt(text, offset);
        if (!scalar)
            return text;
        offset += scalar->length;
        if (!strip(scalar->value)) {
            begin = std::min(begin, scalar->offset);
            end = offset;
        }
    }
    // For "  ab ", begin ends at 2 and end at 4, giving "ab". Empty or all-stripped text never
    // sets begin below end, so it gives an empty view.
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::string trimmed(std::string_view text, bool (*strip)(char32_t))
{
    return std::string(trimmedView(text, strip));
}

} // namespace LauncherKit::UnicodeText
