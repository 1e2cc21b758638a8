/*
 * Writes bytes as lower-case hex, two digits per byte. It also gives one upper-case hex digit from
 * a value's low four bits.
 */
#include <LauncherKit/HexText.h>

namespace LauncherKit {

std::string hexText(std::span<const unsigned char> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}

char upperHexDigit(unsigned value) noexcept
{
    return "0123456789ABCDEF"[value & 0x0F];
}

} // namespace LauncherKit
