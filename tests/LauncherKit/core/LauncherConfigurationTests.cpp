/*
 * Tests LauncherConfiguration: decoding and encoding the shipped file, the validate() rules and
 * their order, the built-in website pages and fallback, and the GamePlatform names. Decoding
 * checks only the shape and that addresses parse, and raises DecodingError with a reason.
 * validate() then applies the HTTPS and path rules and raises LauncherError with one of two
 * messages. Each table case starts from a known-good configuration or file and changes one or two
 * fields, so each outcome traces back to that change.
 */
#include <LauncherKit/BuildSettings.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/LauncherError.h>

#include <gtest/gtest.h>

#include <functional>

using namespace LauncherKit;

namespace {

// The two validation messages: the first for addresses that fail the HTTPS rule, the second for
// the other invalid fields.
constexpr const char* httpsFailure = "服务器返回了无效的 HTTPS 地址。";
constexpr const char* configFailure = "启动器发布配置无效。";

LauncherConfiguration goodConfiguration()
{
    // Fields in order: API base, release route, platform, app bundle name, version file path and
    // optional update address. This configuration passes validate().
    return LauncherConfiguration { *URL::parse("https://api.example.test"), "/wp-json/tarvo/v1/launcher/game-release",
                                   GamePlatform::macOS, "Ampervale.app", "versions/Ampervale_versions.dll",
                                   std::nullopt };
}

// The message of the validation failure, or "" when the configuration passes.
std::string validationMessage(const LauncherConfiguration& configuration)
{
    // Validation failures carry only a message, with an empty code and a status of 0, and every
    // call checks this.
    try {
        configuration.validate();
        return "";
    } catch (const LauncherError& error) {
        EXPECT_EQ(error.code, "");
        EXPECT_EQ(error.status, 0);
        return error.message;
    }
}

// The comment key is not a field, and decoding ignores it.
constexpr const char* sampleFile = R"({
  "apiBaseURL": "https://api.example.test",
  "gameReleasePath": "/wp-json/tarvo/v1/launcher/game-release",
  "packagePlatform": "macOS",
  "macApplicationName": "Ampervale.app",
  "versionFile": "versions/Ampervale_versions.dll",
  "launcherUpdateURL": "https://api.example.test/launcher/update.json",
  "comment": "ignored"
})";

} // namespace

TEST(LauncherConfiguration, ValidateAppliesTheRulesInOrder)
{
    using Change = std::function<void(LauncherConfiguration&)>;
    struct Case {
        const char* name;
        Change change;
        const char* message;
    };
    const auto url = [](const char* text) { return *URL::parse(text); };
    // Order matters. The base address is checked first, so http with a bad route still reports the
    // HTTPS message. The update address is checked last, so an invalid version file is reported
    // ahead of it.
    const Case cases[] = {
        { "as shipped", [](auto&) {}, "" },
        { "scheme in capitals", [&](auto& c) { c.apiBaseURL = url("HTTPS://api.example.test"); }, "" },
        { "base with port and path", [&](auto& c) { c.apiBaseURL = url("https://api.example.test:8443/x"); }, "" },
        { "plain http base", [&](auto& c) { c.apiBaseURL = url("http://api.example.test"); }, httpsFailure },
        { "base without host", [&](auto& c) { c.apiBaseURL = url("https:///wp-json"); }, httpsFailure },
        { "base with user", [&](auto& c) { c.apiBaseURL = url("https://u@api.example.test"); }, httpsFailure },
        { "http base and bad route", [&](auto& c) { c.apiBaseURL = url("http://h"); c.gameReleasePath = "x"; }, httpsFailure },
        { "route prefix without slash", [](auto& c) { c.gameReleasePath = "/wp-json"; }, configFailure },
        { "route bare prefix", [](auto& c) { c.gameReleasePath = "/wp-json/"; }, "" },
        { "route other namespace", [](auto& c) { c.gameReleasePath = "/api/release"; }, configFailure },
        { "route with dots", [](auto& c) { c.gameReleasePath = "/wp-json/a..b/release"; }, configFailure },
        { "route with address", [](auto& c) { c.gameReleasePath = "/wp-json/https://evil.test/x"; }, configFailure },
        { "route in capitals", [](auto& c) { c.gameReleasePath = "/WP-JSON/tarvo"; }, configFailure },
        { "app suffix in capitals", [](auto& c) { c.macApplicationName = "Ampervale.APP"; }, configFailure },
        { "app without suffix", [](auto& c) { c.macApplicationName = "Ampervale"; }, configFailure },
        { "app in a folder", [](auto& c) { c.macApplicationName = "Games/Ampervale.app"; }, configFailure },
        { "app with backslash", [](auto& c) { c.macApplicationName = "Games\\Ampervale.app"; }, configFailure },
        { "version file absolute", [](auto& c) { c.versionFile = "/versions/v.dll"; }, configFailure },
        { "version file with parent", [](auto& c) { c.versionFile = "versions/../v.dll"; }, configFailure },
        { "version file with backslash", [](auto& c) { c.versionFile = "versions\\v.dll"; }, configFailure },
        { "version file with colon", [](auto& c) { c.versionFile = "versions/v:1.dll"; }, configFailure },
        { "version file empty", [](auto& c) { c.versionFile = ""; }, configFailure },
        { "update address https", [&](auto& c) { c.launcherUpdateURL = url("https://u.example.test/m.json?x=1"); }, "" },
        { "update address http", [&](auto& c) { c.launcherUpdateURL = url("http://u.example.test/m.json"); }, httpsFailure },
        { "update address with fragment", [&](auto& c) { c.launcherUpdateURL = url("https://u.test/m#x"); }, httpsFailure },
        { "update address checked last",
          [&](auto& c) { c.launcherUpdateURL = url("http://u.test/"); c.versionFile = "../v"; }, configFailure },
        { "windows platform is not checked here", [](auto& c) { c.packagePlatform = GamePlatform::windowsTest; }, "" },
    };
    // HTTPS rule: the scheme may be in any case, and ports, paths and queries are allowed. http, a
    // missing host, user info, or a fragment on the update address all fail. The route must start
    // with a lowercase /wp-json/ and contain no .. or embedded address. The app name must end in a
    // lowercase .app with no folder. The version file must be a non-empty relative path with no
    // .., backslash or colon. The platform is not checked.
    for (const auto& c : cases) {
        LauncherConfiguration configuration = goodConfiguration();
        c.change(configuration);
        // The copy taken before validation confirms that validate() leaves every field unchanged.
        const LauncherConfiguration before = configuration;
        EXPECT_EQ(validationMessage(configuration), c.message) << c.name;
        EXPECT_EQ(configuration, before) << c.name;
    }
}

TEST(LauncherConfiguration, DecodesTheShippedFile)
{
    const auto configuration = LauncherConfiguration::decode(sampleFile);
    EXPECT_EQ(configuration.apiBaseURL.text(), "https://api.example.test");
    EXPECT_EQ(configuration.gameReleasePath, "/wp-json/tarvo/v1/launcher/game-release");
    EXPECT_EQ(configuration.packagePlatform, GamePlatform::macOS);
    EXPECT_EQ(configuration.macApplicationName, "Ampervale.app");
    EXPECT_EQ(configuration.versionFile, "versions/Ampervale_versions.dll");
    ASSERT_TRUE(configuration.launcherUpdateURL.has_value());
    EXPECT_EQ(configuration.launcherUpdateURL->text(), "https://api.example.test/launcher/update.json");
    EXPECT_NO_THROW(configuration.validate());

    // encode and decode round-trip the whole configuration. Without an update address, toJSON
    // omits the key entirely, and fromJSON reads that absence back as nullopt.
    EXPECT_EQ(LauncherConfiguration::decode(configuration.encode()), configuration);
    auto withoutUpdate = configuration;
    withoutUpdate.launcherUpdateURL.reset();
    const auto json = withoutUpdate.toJSON();
    EXPECT_EQ(json.count("launcherUpdateURL"), 0u);
    EXPECT_EQ(LauncherConfiguration::fromJSON(json), withoutUpdate);
}

TEST(LauncherConfiguration, SchemeInCapitalsIsNormalisedWhenRead)
{
    // fromJSON lowercases the scheme as it reads, so both the stored scheme and text() show https
    // and validation passes.
    auto object = *decodeObject(sampleFile);
    object["apiBaseURL"] = JSONValue::string("HTTPS://api.example.test");
    const auto configuration = LauncherConfiguration::fromJSON(object);
    EXPECT_EQ(configuration.apiBaseURL.scheme, "https");
    EXPECT_EQ(configuration.apiBaseURL.text(), "https://api.example.test");
    EXPECT_NO_THROW(configuration.validate());
}

TEST(LauncherConfiguration, AddressWithoutSchemeDecodesAndFailsTheHTTPSRule)
{
    // Text with no scheme, whether host-first or starting with //, still parses as an address, for
    // both address keys. Decoding succeeds, and only validate() refuses it, with the HTTPS
    // message.
    for (const char* key : {"apiBaseURL", "launcherUpdateURL"}) {
        for (const char* text : {"api.example.test/base", "//api.example.test/base"}) {
            auto object = *decodeObject(sampleFile);
            object[key] = JSONValue::string(text);
            const auto configuration = LauncherConfiguration::fromJSON(object);
            EXPECT_EQ(validationMessage(configuration), httpsFailure) << key << " " << text;
        }
    }
}

TEST(LauncherConfiguration, DecodingFailures)
{
    using Reason = DecodingError::Reason;
    struct Case {
        const char* name;
        std::function<void(JSONObject&)> change;
        std::optional<Reason> reason; // nullopt: decodes
    };
    const Case cases[] = {
        { "update address missing", [](auto& o) { o.erase("launcherUpdateURL"); }, std::nullopt },
        { "update address null", [](auto& o) { o["launcherUpdateURL"] = JSONValue::null(); }, std::nullopt },
        { "update address not an address", [](auto& o) { o["launcherUpdateURL"] = JSONValue::string("not an address"); }, Reason::malformed },
        { "update address empty", [](auto& o) { o["launcherUpdateURL"] = JSONValue::string(""); }, Reason::malformed },
        { "update address a number", [](auto& o) { o["launcherUpdateURL"] = JSONValue::fromInt(1); }, Reason::wrongType },
        { "platform in lower case", [](auto& o) { o["packagePlatform"] = JSONValue::string("macos"); }, Reason::malformed },
        { "platform windows", [](auto& o) { o["packagePlatform"] = JSONValue::string("windowsTest"); }, std::nullopt },
        { "base missing", [](auto& o) { o.erase("apiBaseURL"); }, Reason::missing },
        { "base not an address", [](auto& o) { o["apiBaseURL"] = JSONValue::string("api example"); }, Reason::malformed },
        { "base empty", [](auto& o) { o["apiBaseURL"] = JSONValue::string(""); }, Reason::malformed },
        { "route a number", [](auto& o) { o["gameReleasePath"] = JSONValue::fromInt(5); }, Reason::wrongType },
        { "application name null", [](auto& o) { o["macApplicationName"] = JSONValue::null(); }, Reason::missing },
        { "version file missing", [](auto& o) { o.erase("versionFile"); }, Reason::missing },
    };
    // The update address may be absent or null, and both give nullopt. Non-address text, including
    // empty text, is malformed, and a number is the wrong type. A null required field counts as
    // missing, and windowsTest decodes while platform names are case-sensitive. Every
    // DecodingError must carry a non-empty message.
    for (const auto& c : cases) {
        auto object = *decodeObject(sampleFile);
        c.change(object);
        try {
            const auto configuration = LauncherConfiguration::fromJSON(object);
            EXPECT_FALSE(c.reason.has_value()) << c.name;
            // For the null case only, this also checks that null leaves the update address unset.
            if (c.name == std::string("update address null")) {
                EXPECT_FALSE(configuration.launcherUpdateURL.has_value());
            }
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.reason, c.reason) << c.name;
            EXPECT_FALSE(std::string(error.what()).empty());
        }
    }
    // Truncated JSON and a top level that is not an object both throw DecodingError from decode.
    EXPECT_THROW(LauncherConfiguration::decode("{\"apiBaseURL\":"), DecodingError);
    EXPECT_THROW(LauncherConfiguration::decode("[]"), DecodingError);
}

TEST(GamePlatform, RawValuesAndTitles)
{
    // Raw values match only their exact spellings, with no case folding or trimming of spaces.
    EXPECT_EQ(gamePlatformFromRawValue("macOS"), GamePlatform::macOS);
    EXPECT_EQ(gamePlatformFromRawValue("windowsTest"), GamePlatform::windowsTest);
    for (const char* text : { "macos", "MACOS", "WindowsTest", "mac", "", "macOS " })
        EXPECT_FALSE(gamePlatformFromRawValue(text).has_value()) << text;
    EXPECT_EQ(rawValue(GamePlatform::macOS), "macOS");
    EXPECT_EQ(rawValue(GamePlatform::windowsTest), "windowsTest");
    // title() gives Chinese display names that are separate from the raw values stored in files.
    EXPECT_EQ(title(GamePlatform::macOS), "macOS 客户端");
    EXPECT_EQ(title(GamePlatform::windowsTest), "Windows 下载测试");
}

TEST(LauncherConfiguration, WebsitePagesAndFallback)
{
    // Each page is the build-time website URL plus a fixed path ending in a slash, and the
    // feedback page passes the HTTPS safety check.
    const std::string site(BuildSettings::websiteURL);
    EXPECT_EQ(LauncherConfiguration::website().text(), site + "/tarvoline/");
    EXPECT_EQ(LauncherConfiguration::account().text(), site + "/tarvoline-account/");
    EXPECT_EQ(LauncherConfiguration::passwordReset().text(), site + "/reset-password/");
    EXPECT_EQ(LauncherConfiguration::feedback().text(), site + "/tarvoline-feedback/");
    EXPECT_NO_THROW(URLSafety::https(LauncherConfiguration::feedback().text()));

    // fallback uses the website itself as the API base, with the same route, platform, app and
    // version file as the shipped file and no update address. It must pass validate().
    const auto fallback = LauncherConfiguration::fallback();
    EXPECT_EQ(fallback.apiBaseURL.text(), site);
    EXPECT_EQ(fallback.gameReleasePath, "/wp-json/tarvo/v1/launcher/game-release");
    EXPECT_EQ(fallback.packagePlatform, GamePlatform::macOS);
    EXPECT_EQ(fallback.macApplicationName, "Ampervale.app");
    EXPECT_EQ(fallback.versionFile, "versions/Ampervale_versions.dll");
    EXPECT_FALSE(fallback.launcherUpdateURL.has_value());
    EXPECT_NO_THROW(fallback.validate());
}
