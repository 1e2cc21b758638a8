/*
 * Turns the launcher's update address and a fetched manifest into what the settings page needs.
 * clientBase and clientConfiguration build a client aimed at the update host, and requestRoute
 * gives the path and query to ask that client for. readManifest maps the manifest through
 * releaseObject into a release record and judges it against the running version. Nothing here
 * performs I/O or keeps state between calls.
 */
#include "LauncherUpdate.h"

#include <compare>
#include <string>

#include <LauncherKit/LauncherError.h>
#include <LauncherKit/VersionNumber.h>

namespace LauncherUpdate {

using LauncherKit::JSONObject;
using LauncherKit::JSONValue;
namespace Dictionary = LauncherKit::Dictionary;

LauncherKit::URL clientBase(const LauncherKit::URL& updateURL)
{
    // Only host and port carry over: the scheme is always https whatever the update address used,
    // a missing host becomes an empty string, and path and query are left to requestRoute.
    LauncherKit::URL base;
    base.scheme = "https";
    base.host = updateURL.host.value_or(std::string());
    base.port = updateURL.port;
    return base;
}

LauncherKit::LauncherConfiguration clientConfiguration(const LauncherKit::URL& updateURL)
{
    LauncherKit::LauncherConfiguration configuration;
    configuration.apiBaseURL = clientBase(updateURL);
    configuration.gameReleasePath = "/wp-json/tarvo/v1/launcher/game-release";
    configuration.packagePlatform = LauncherKit::GamePlatform::macOS;
    configuration.macApplicationName = "Ampervale.app";
    configuration.versionFile = "versions/Ampervale_versions.dll";
    // Left empty, so this configuration names no launcher update address of its own.
    configuration.launcherUpdateURL = std::nullopt;
    return configuration;
}

std::string requestRoute(const LauncherKit::URL& updateURL)
{
    // For example, an address with no path and the query "a=b" gives "/?a=b", and "/feed" with no
    // query gives "/feed".
    std::string route = updateURL.path.empty() ? std::string("/") : updateURL.path;
    // Joined to the base, a path that starts with "//" would name a host of its own; the "/."
    // in front is dropped again when the two are joined and keeps the path on the update host.
    if (route.starts_with("//"))
        route.insert(0, "/.");
    if (updateURL.query) {
        route += '?';
        route += *updateURL.query;
    }
    return route;
}

JSONObject releaseObject(const JSONObject& manifest)
{
    // A key the manifest lacks becomes an explicit JSON null rather than being left out, so the
    // release reader always sees every field.
    const auto copied = [&](std::string_view key) {
        const auto it = manifest.find(key);
        return it == manifest.end() ? JSONValue::null() : it->second;
    };
    JSONObject release;
    release["releaseId"] = JSONValue::fromInt(1);
    release["channel"] = JSONValue::string("stable");
    release["version"] = copied("version");
    release["packageUrl"] = Dictionary::value(manifest, {"package_url", "packageUrl"});
    release["packageSha256"] = copied("sha256");
    release["packageSize"] = copied("size");
    release["updateNotes"] = copied("notes");
    return release;
}

CheckOutcome readManifest(const JSONObject& manifest, std::string_view runningVersion)
{
    // The platform is tested first, so a manifest for another platform is refused even when it is
    // also disabled; a missing "enabled" counts as true.
    if (Dictionary::text(manifest, "platform") != "macos")
        return {std::string(wrongPlatformText), std::nullopt};
    if (!Dictionary::boolValue(manifest, "enabled", true))
        return {std::string(disabledText), std::nullopt};
    LauncherKit::GameRelease release;
    // Only a LauncherError is caught here, and its message becomes the status; any other exception
    // leaves this function.
    try {
        release = LauncherKit::GameRelease::fromJSON(releaseObject(manifest), std::nullopt, std::nullopt);
    } catch (const LauncherKit::LauncherError& error) {
        return {error.message, std::nullopt};
    }
    // Only a strictly newer version counts. With a running "1.2.0", a manifest "1.2.0" or older
    // gives the up-to-date text, while "1.3.0" gives the prefix, the version, a line break and the
    // notes.
    if (LauncherKit::VersionNumber::compare(release.version, runningVersion) != std::strong_ordering::greater)
        return {std::string(upToDateText), std::nullopt};
    std::string status = std::string(foundPrefix) + release.version + "。\n" + release.notes;
    return {std::move(status), std::move(release)};
}

} // namespace LauncherUpdate
