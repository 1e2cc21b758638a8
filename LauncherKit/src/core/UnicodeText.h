#pragma once
// Small Unicode helpers shared inside LauncherKit (not public API): the one UTF-8 decoder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LauncherKit::UnicodeText {

struct Scalar {
    char32_t value;
    std::size_t offset; // byte offset of its first byte
    std::size_t length; // its byte length
};

// The scalar whose encoding starts at `offset`; nullopt where the bytes there are no
// well-formed UTF-8 (overlong forms, surrogates and values beyond U+10FFFF included).
std::optional<Scalar> scalarAt(std::string_view text, std::size_t offset);

// Decodes UTF-8 into scalars; nullopt for malformed text.
std::optional<std::vector<Scalar>> scalars(std::string_view text);

// White space and line breaks as the platform's text fields know them: the Unicode
// separators (blanks such as U+3000, line and paragraph separators), tab to carriage
// return, and next line (U+0085).
bool isWhiteSpace(char32_t scalar);

// A Unicode decimal digit (general category Nd), ASCII or not.
bool isDecimalDigit(char32_t scalar);

// The text without white space (or the scalars `strip` names) at both ends. Malformed UTF-8
// is returned unchanged.
std::string trimmed(std::string_view text, bool (*strip)(char32_t) = isWhiteSpace);
// The same range of `text`, found by one scan without copying it.
std::string_view trimmedView(std::string_view text, bool (*strip)(char32_t) = isWhiteSpace);

} // namespace LauncherKit::UnicodeText
