#pragma once
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherConfiguration.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace LauncherKit {

// The install receipt: what the installer unpacked into the game folder.
struct InstalledGame {
    std::string version;
    GamePlatform platform = GamePlatform::macOS;
    std::string packageHash; // SHA-256 of the package archive, 64 lower-case hex digits
    std::chrono::system_clock::time_point installedAt;
    // Relative path ("/" between parts) -> lower-case SHA-256 of the content, or
    // "symlink:" followed by the link's target as the package stores it.
    std::map<std::string, std::string> files;

    // JSON form: "version", "platform" (raw value), "packageHash", "installedAt" (seconds
    // since 2001-01-01 00:00:00 UTC, with fraction) and "files"; all required when reading,
    // other keys ignored. Reading throws DecodingError.
    JSONObject toJSON() const;
    std::string encode() const; // compact
    static InstalledGame fromJSON(const JSONObject& object);
    static InstalledGame decode(std::string_view json);

    bool operator==(const InstalledGame&) const = default;
};

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the receipt's reference date.
inline constexpr std::int64_t referenceDateOffset = 978'307'200;
double secondsSinceReferenceDate(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point timeFromReferenceDate(double seconds);

// One snapshot of a running package download.
struct TransferProgress {
    std::int64_t received = 0;
    std::int64_t total = 0;
    double bytesPerSecond = 0;
    std::int64_t reused = 0; // bytes of a delta assembly not fetched in this run
    std::string stage = "正在下载完整游戏包…";

    TransferProgress() = default;
    TransferProgress(std::int64_t received, std::int64_t total, double bytesPerSecond, std::int64_t reused = 0,
                     std::string stage = "正在下载完整游戏包…")
        : received(received), total(total), bytesPerSecond(bytesPerSecond), reused(reused), stage(std::move(stage))
    {
    }

    // received / total, capped at 1; 0 when total is 0 or negative.
    double fraction() const;

    bool operator==(const TransferProgress&) const = default;
};

} // namespace LauncherKit
