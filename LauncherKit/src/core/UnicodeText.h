#pragma once
// Small Unicode helpers shared inside the core library (not public API).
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

// Decodes UTF-8 into scalars; nullopt for malformed text.
std::optional<std::vector<Scalar>> scalars(std::string_view text);

// White space and line breaks as the platform's text fields know them: the Unicode
// separators (blanks such as U+3000, line and paragraph separators), tab to carriage
// return, and next line (U+0085).
bool isWhiteSpace(char32_t scalar);

// A Unicode decimal digit (general category Nd), ASCII or not.
bool isDecimalDigit(char32_t scalar);

// The text without white space at both ends. Malformed UTF-8 is returned unchanged.
std::string trimmed(std::string_view text);

} // namespace LauncherKit::UnicodeText
