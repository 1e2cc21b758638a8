#pragma once
#include <cstdint>
#include <string>

namespace Corvane {

// Byte counts as the download line shows them: decimal units (1 KB = 1000 bytes), the unit
// chosen to fit, KB without fraction, MB with one and larger units with two fraction digits,
// trailing zeros dropped ("0 bytes", "1 byte", "999 bytes", "2 KB", "12.5 MB", "1.23 GB").
// Written by hand so the text never depends on the machine's locale.
std::string byteCountText(std::int64_t bytes);

// A transfer rate in bytes per second, truncated towards zero; a rate that is not finite or
// negative counts as 0, one beyond the 64-bit range as the largest count.
std::int64_t wholeBytesPerSecond(double bytesPerSecond);

// The download detail line: "<received> / <total> · <rate>/s", plus " · 本机复用 <reused>"
// when reused is above 0. The separator is a space, U+00B7 and a space.
std::string downloadDetailText(std::int64_t received, std::int64_t total, double bytesPerSecond,
    std::int64_t reused);

} // namespace Corvane
