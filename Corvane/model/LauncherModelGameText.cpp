/*
 * Turns raw byte counts into short decimal-unit text and builds the download detail line from
 * received, total, rate and reused counts. byteCountText tries each unit from KB upward and keeps
 * the first one whose rounded value stays below 1000, or the last unit. wholeBytesPerSecond clamps
 * a floating rate into the 64-bit range before it is formatted. All digits come from
 * std::to_chars, which ignores the locale.
 */
#include "LauncherModelGameText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Corvane {
namespace {

// The buffer holds the 20 digits of the largest 64-bit value with room to spare, so to_chars
// cannot run out of space here.
std::string decimal(unsigned long long value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string byteCountText(std::int64_t bytes)
{
    // Work on the magnitude in 128 bits so that the smallest 64-bit value and the rounding
    // below cannot overflow.
    const bool negative = bytes < 0;
    // Negating in 128 bits handles the smallest 64-bit value: -9223372036854775808 becomes
    // 9223372036854775808, which has no positive 64-bit form.
    const unsigned __int128 magnitude = negative
        ? static_cast<unsigned __int128>(-static_cast<__int128>(bytes))
        : static_cast<unsigned __int128>(bytes);
    const std::string sign = negative ? "-" : "";

    if (magnitude < 1000)
        return sign + decimal(static_cast<unsigned long long>(magnitude))
            + (magnitude == 1 ? " byte" : " bytes");

    struct Unit {
        const char* name;
        unsigned __int128 size;
        unsigned fractionDigits;
    };
    static constexpr unsigned long long kilo = 1000ULL;
    static const Unit units[] = {
        {"KB", kilo, 0},
        {"MB", kilo * kilo, 1},
        {"GB", kilo * kilo * kilo, 2},
        {"TB", kilo * kilo * kilo * kilo, 2},
        {"PB", kilo * kilo * kilo * kilo * kilo, 2},
        {"EB", kilo * kilo * kilo * kilo * kilo * kilo, 2},
    };
    constexpr std::size_t unitCount = sizeof units / sizeof units[0];

    for (std::size_t index = 0; index < unitCount; ++index) {
        const Unit& unit = units[index];
        unsigned __int128 scale = 1;
        for (unsigned digit = 0; digit < unit.fractionDigits; ++digit)
            scale *= 10;
        // Round half up to the unit's fraction digits.
        const unsigned __int128 scaled = (magnitude * scale + unit.size / 2) / unit.size;
        const bool last = index + 1 == unitCount;
        // EB is the last unit and takes any remaining value; the largest 64-bit count is about
        // 9.22 EB.
        if (scaled >= 1000 * scale && !last)
            continue; // 999,999 bytes reads 1 MB, not 1000 KB
        const auto whole = static_cast<unsigned long long>(scaled / scale);
        auto fraction = static_cast<unsigned long long>(scaled % scale);
        std::string text = sign + decimal(whole);
        if (fraction != 0) {
            std::string digits = decimal(fraction);
            // Zero padding restores the leading zeros of the fraction: 1,005,000,000 bytes gives
            // 101 hundredths of a GB, so fraction 1 becomes "01" and the text "1.01 GB".
            digits.insert(0, unit.fractionDigits - digits.size(), '0');
            // Trailing zeros are dropped, so 150 hundredths of a GB reads "1.5 GB" rather than
            // "1.50 GB".
            while (!digits.empty() && digits.back() == '0')
                digits.pop_back();
            text += "." + digits;
        }
        return text + " " + unit.name;
    }
    // The last unit never continues, so the loop returns before reaching this line.
    return {};
}

std::int64_t wholeBytesPerSecond(double bytesPerSecond)
{
    // NaN and negative infinity give 0, and positive infinity gives the largest count.
    if (!std::isfinite(bytesPerSecond)) {
        return std::isinf(bytesPerSecond) && bytesPerSecond > 0
            ? std::numeric_limits<std::int64_t>::max()
            : 0;
    }
    if (bytesPerSecond <= 0)
        return 0;
    // 2^63 is exactly representable; anything at or above it is out of range.
    if (bytesPerSecond >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    // The cast truncates towards zero, so 1500.9 bytes per second becomes 1500.
    return static_cast<std::int64_t>(bytesPerSecond);
}

std::string downloadDetailText(std::int64_t received, std::int64_t total, double bytesPerSecond,
    std::int64_t reused)
{
    static const std::string separator = " \u00B7 ";
    std::string text = byteCountText(received) + " / " + byteCountText(total) + separator
        + byteCountText(wholeBytesPerSecond(bytesPerSecond)) + "/s";
    if (reused > 0)
        text += separator + "本机复用 " + byteCountText(reused);
    return text;
}

} // namespace Corvane
