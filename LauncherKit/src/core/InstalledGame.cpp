/*
 * Converts an installed-game receipt to and from JSON and computes a transfer's completed
 * fraction. The install time is stored as floating seconds since a reference date offset
 * referenceDateOffset seconds from the Unix epoch. toJSON and fromJSON share one key set. fromJSON
 * throws a DecodingError naming the first bad key.
 */
#include <LauncherKit/InstalledGame.h>

#include <cmath>

namespace LauncherKit {

double secondsSinceReferenceDate(std::chrono::system_clock::time_point time)
{
    // Works in nanoseconds so fractional seconds survive. A time 1.5 s past the reference date
    // gives 1.5.
    const auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    const auto sinceReference = sinceUnix - std::chrono::seconds(referenceDateOffset);
    return std::chrono::duration<double>(sinceReference).count();
}

std::chrono::system_clock::time_point timeFromReferenceDate(double seconds)
{
    // Rounds to the nearest nanosecond first. The final duration_cast truncates toward zero if the
    // clock's tick is coarser.
    const auto sinceReference = std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    const auto sinceUnix = sinceReference + std::chrono::seconds(referenceDateOffset);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceUnix));
}

JSONObject InstalledGame::toJSON() const
{
    JSONObject fileMembers;
    for (const auto& [path, value] : files)
        fileMembers.emplace(path, JSONValue::string(value));
    // A time far outside the decimal range cannot occur for a receipt made now; write 0 then
    // rather than an invalid document.
    auto seconds = numberFromDouble(secondsSinceReferenceDate(installedAt));
    return JSONObject {
        { "version", JSONValue::string(version) },
        { "platform", JSONValue::string(std::string(rawValue(platform))) },
        { "packageHash", JSONValue::string(packageHash) },
        { "installedAt", seconds ? std::move(*seconds) : JSONValue::fromInt(0) },
        { "files", JSONValue::object(std::move(fileMembers)) },
    };
}

std::string InstalledGame::encode() const { return LauncherKit::encode(toJSON()); }

InstalledGame InstalledGame::fromJSON(const JSONObject& object)
{
    InstalledGame receipt;
    receipt.version = JSONDecoding::string(object, "version");
    const auto platform = gamePlatformFromRawValue(JSONDecoding::string(object, "platform"));
    if (!platform)
        throw DecodingError(DecodingError::Reason::malformed, "platform");
    receipt.platform = *platform;
    receipt.packageHash = JSONDecoding::string(object, "packageHash");
    const double seconds = JSONDecoding::floating(object, "installedAt");
    // Beyond about 250 years from 2001 the nanosecond clock would overflow; such a receipt is not ours.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 8.0e9)
        throw DecodingError(DecodingError::Reason::malformed, "installedAt");
    receipt.installedAt = timeFromReferenceDate(seconds);
    // Every file value must be a string, and one wrong entry fails the whole receipt.
    for (const auto& [path, value] : JSONDecoding::object(object, "files")) {
        if (value.kind() != JSONValue::Kind::string)
            throw DecodingError(DecodingError::Reason::wrongType, "files");
        receipt.files.emplace(path, value.text());
    }
    return receipt;
}

InstalledGame InstalledGame::decode(std::string_view json) { return fromJSON(JSONDecoding::object(json)); }

// A zero or negative total gives 0. The quotient is clamped at 1, so 150 of 100 gives 1.0 and 50
// of 100 gives 0.5.
double TransferProgress::fraction() const
{
    if (total <= 0)
        return 0;
    const double quotient = static_cast<double>(received) / static_cast<double>(total);
    return quotient > 1 ? 1 : quotient;
}

} // namespace LauncherKit
