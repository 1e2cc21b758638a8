#pragma once
// Hexadecimal text of bytes, for digests, escapes and percent-encoding.
#include <span>
#include <string>

namespace LauncherKit {

// Two lower-case hexadecimal digits per byte ("00ff10").
std::string hexText(std::span<const unsigned char> bytes);

// The upper-case hexadecimal digit of the low four bits of `value` ('0'..'9', 'A'..'F'), as
// percent-encoding and UUID text write them.
char upperHexDigit(unsigned value) noexcept;

} // namespace LauncherKit
