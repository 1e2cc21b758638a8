/*
 * Reads, checks and writes the launcher's release configuration, and builds the fixed website
 * pages from the build's website address. fromJSON, reached through decode, only turns JSON
 * members into fields and throws DecodingError on a malformed address or an unknown platform.
 * validate is a separate step: it applies the HTTPS, route, bundle-name and relative-path rules
 * and throws LauncherError. toJSON and encode write the same member names back and leave out
 * launcherUpdateURL when it is unset. fallback and the four page accessors all start from the
 * build's website address, so a bad build value makes each of them throw.
 */
#include <LauncherKit/LauncherConfiguration.h>

#include <LauncherKit/BuildSettings.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SafePath.h>

namespace LauncherKit {

namespace {

// Shared message for every failed configuration rule, in validate and when the build's website
// address does not parse.
const char* const invalidConfiguration = "启动器发布配置无效。";

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test comes first so substr never starts past the end; an empty suffix matches any
    // text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An address text as the JSON reader takes it: a relative reference parses (the HTTPS rule
// refuses it later), while the empty text is no address at all.
URL decodedAddress(const std::string& text, std::string_view key)
{
    auto url = text.empty() ? std::nullopt : URL::parseAddress(text);
    if (!url)
        throw DecodingError(DecodingError::Reason::malformed, std::string(key));
    return std::move(*url);
}

URL requiredAddress(const JSONObject& object, std::string_view key)
{
    return decodedAddress(JSONDecoding::string(object, key), key);
}

// The build's website address; the build refuses a value that is not an https root address.
URL websiteRoot()
{
    // URL::parse needs a scheme, so a bare host name in the build setting also fails here.
    auto url = URL::parse(BuildSettings::websiteURL);
    if (!url)
        throw LauncherError(invalidConfiguration);
    return std::move(*url);
}

URL websitePage(std::string_view path)
{
    URL url = websiteRoot();
    url.path = std::string(path);
    url.query.reset();
    url.fragment.reset();
    return url;
}

} // namespace

std::optional<GamePlatform> gamePlatformFromRawValue(std::string_view rawValue)
{
    if (rawValue == "windowsTest")
        return GamePlatform::windowsTest;
    if (rawValue == "macOS")
        return GamePlatform::macOS;
    return std::nullopt;
}

std::string_view rawValue(GamePlatform platform)
{
    // Any value other than windowsTest maps to macOS, which with two cases inverts
    // gamePlatformFromRawValue.
    return platform == GamePlatform::windowsTest ? "windowsTest" : "macOS";
}

std::string_view title(GamePlatform platform)
{
    return platform == GamePlatform::windowsTest ? "Windows 下载测试" : "macOS 客户端";
}

void LauncherConfiguration::validate() const
{
    // The returned URL is discarded; the call is made only for its throw when the base address
    // breaks the HTTPS rule.
    URLSafety::https(apiBaseURL.text());
    const std::string_view route = gameReleasePath;
    // The route must begin with the nine-character prefix and contain neither ".." nor "://", so
    // "/wp-json/../x" is refused; a shorter route fails because substr just returns less.
    if (route.substr(0, 9) != "/wp-json/" || route.find("..") != std::string_view::npos
        || route.find("://") != std::string_view::npos)
        throw LauncherError(invalidConfiguration);
    // The bundle name must end in ".app" and hold no separator of either kind, so it names a
    // single entry, not a path.
    if (!endsWith(macApplicationName, ".app") || macApplicationName.find('/') != std::string::npos
        || macApplicationName.find('\\') != std::string::npos)
        throw LauncherError(invalidConfiguration);
    if (!SafePath::isValid(versionFile))
        throw LauncherError(invalidConfiguration);
    // The update address is optional; only a set one is checked.
    if (launcherUpdateURL)
        URLSafety::https(launcherUpdateURL->text());
}

LauncherConfiguration LauncherConfiguration::fromJSON(const JSONObject& object)
{
    // No rules are checked while decoding; callers that need them call validate afterwards.
    LauncherConfiguration configuration;
    configuration.apiBaseURL = requiredAddress(object, "apiBaseURL");
    configuration.gameReleasePath = JSONDecoding::string(object, "gameReleasePath");
    const auto platform = gamePlatformFromRawValue(JSONDecoding::string(object, "packagePlatform"));
    if (!platform)
        throw DecodingError(DecodingError::Reason::malformed, "packagePlatform");
    configuration.packagePlatform = *platform;
    configuration.macApplicationName = JSONDecoding::string(object, "macApplicationName");
    configuration.versionFile = JSONDecoding::string(object, "versionFile");
    // An absent member leaves the field unset, but a present empty string fails in decodedAddress.
    if (const auto updateText = JSONDecoding::optionalString(object, "launcherUpdateURL"))
        configuration.launcherUpdateURL = decodedAddress(*updateText, "launcherUpdateURL");
    return configuration;
}

LauncherConfiguration LauncherConfiguration::decode(std::string_view json)
{
    return fromJSON(JSONDecoding::object(json));
}

JSONObject LauncherConfiguration::toJSON() const
{
    JSONObject object {
        { "apiBaseURL", JSONValue::string(apiBaseURL.text()) },
        { "gameReleasePath", JSONValue::string(gameReleasePath) },
        { "packagePlatform", JSONValue::string(std::string(rawValue(packagePlatform))) },
        { "macApplicationName", JSONValue::string(macApplicationName) },
        { "versionFile", JSONValue::string(versionFile) },
    };
    // Written only when set, matching fromJSON, which reads the member as optional.
    if (launcherUpdateURL)
        object.emplace("launcherUpdateURL", JSONValue::string(launcherUpdateURL->text()));
    return object;
}

std::string LauncherConfiguration::encode() const { return LauncherKit::encode(toJSON()); }

LauncherConfiguration LauncherConfiguration::fallback()
{
    LauncherConfiguration configuration;
    configuration.apiBaseURL = websiteRoot();
    configuration.gameReleasePath = "/wp-json/tarvo/v1/launcher/game-release";
    configuration.packagePlatform = GamePlatform::macOS;
    configuration.macApplicationName = "Ampervale.app";
    configuration.versionFile = "versions/Ampervale_versions.dll";
    return configuration;
}

const URL& LauncherConfiguration::website()
{
    // Built on first call; if websiteRoot throws, the static stays uninitialised and the next call
    // tries again, as with the three accessors below.
    static const URL page = websitePage("/tarvoline/");
    return page;
}

const URL& LauncherConfiguration::account()
{
    static const URL page = websitePage("/tarvoline-account/");
    return page;
}

const URL& LauncherConfiguration::passwordReset()
{
    static const URL page = websitePage("/reset-password/");
    return page;
}

const URL& LauncherConfiguration::feedback()
{
    static const URL page = websitePage("/tarvoline-feedback/");
    return page;
}

} // namespace LauncherKit
