/*
 * Checks how game catalog rows and release records are read and requested. GameCatalog tests pick
 * the game's row from several reply layouts and read its switch fields. GameRelease tests cover
 * the order of validity checks on a release record and the rules for keeping content descriptors.
 * Content is only kept when its base address matches the API authority passed in. The client tests
 * confirm the request bodies for both routes, and that the platform's own host and port act as
 * that authority.
 */
#include "ClientFixture.h"

#include <LauncherKit/BuildSettings.h>

using namespace ClientTesting;

namespace {

constexpr const char* catalogRoute = "/wp-json/nexo/api/ReadALLContentsTable";
constexpr const char* releaseRoute = "/wp-json/tarvo/v1/launcher/game-release";
// 64 hex digits with the second half uppercase, to check the reader lowercases the hash.
const std::string hash = std::string(32, 'a') + std::string(32, 'B');

JSONObject validRelease()
{
    // Every member here passes the release checks, so each case in the check-order test changes
    // one thing from a valid baseline.
    return object(R"({"platform":"macos","releaseId":7,"channel":"stable","version":"1.4.2",
      "packageSize":1024,"packageSha256":")" + hash + R"(","packageUrl":"https://cdn.example.com/p.zip",
      "updateNotes":"修复"})");
}

const URL& api()
{
    // Parsed once and kept in a function-local static, so every test compares against the same
    // authority.
    static const URL address = *URL::parse("https://api.example.com");
    return address;
}

JSONObject descriptor(std::string_view base, std::string_view version = "1.4.2")
{
    // A content descriptor with a well-formed 64-digit hash. Only the base address and version
    // vary between cases.
    return JSONObject{{"version", JSONValue::string(std::string(version))},
                      {"sha256", JSONValue::string(std::string(64, 'c'))},
                      {"baseUrl", JSONValue::string(std::string(base))}};
}

} // namespace

TEST(Catalog, RowSelectionAndDataShapes)
{
    struct Case {
        const char* reply;
        std::optional<std::string> appID; // nullopt: the game is not found
    };
    // Each row gives the outcome and the app ID expected from that layout. "data" may be an array,
    // a string holding encoded JSON, or an object whose "rows" array is used when "items" is null.
    // Within a row, an empty name falls through to the next name key, and the Chinese name also
    // matches. An untrimmed name under an unknown key does not match. Non-object elements are
    // skipped.
    const std::vector<Case> cases = {
        {R"({"data":[{"英文名":"Other"},{"英文名":"Ampervale","应用ID":"A1"}]})", "A1"},
        {R"({"data":"[{\"EnglishName\":\"Ampervale\",\"Appid\":\"A2\"}]"})", "A2"},
        {R"({"data":{"items":null,"rows":[{"english_name":"Ampervale","app_id":"A3"}]}})", "A3"},
        {R"({"data":{"data":{"x":1},"rows":[{"english_name":"Ampervale"}]}})", std::nullopt},
        {R"({"data":[{"英文名":"","EnglishName":"Ampervale","应用ID":"A4"}]})", "A4"},
        {R"({"data":[{"英文名":"Other","中文名":"澜川能城","应用ID":"A5"}]})", "A5"},
        {R"({"data":[{"LetterName":"Ampervale ","应用ID":"A6"}]})", std::nullopt},
        {R"({"data":[1,{"ChineseName":"澜川能城","Appid":"A7"}]})", "A7"},
        {R"({"data":"\"just text\""})", std::nullopt},
        {R"({"success":false})", std::nullopt},
        {R"({"data":5})", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.reply);
        auto entry = GameCatalog::fromReply(object(testCase.reply));
        ASSERT_EQ(entry.has_value(), testCase.appID.has_value());
        if (entry) {
            EXPECT_EQ(entry->appID, *testCase.appID);
        }
    }
    // A "data" string that is not JSON throws DecodingError, whereas text that decodes to a
    // non-array just gives no entry.
    EXPECT_THROW(GameCatalog::fromReply(object(R"({"data":"not json"})")), DecodingError);
}

TEST(Catalog, FieldsAndSwitches)
{
    GameCatalog entry = GameCatalog::fromJSON(
        object(R"({"应用ID":"","Appid":"app","Version":2.5,"软件说明":"说明","update_notes":"notes"})"));
    EXPECT_EQ(entry.appID, "app");
    EXPECT_EQ(entry.version, "2.5");
    EXPECT_EQ(entry.description, "说明");
    EXPECT_EQ(entry.notes, "notes");
    EXPECT_TRUE(entry.enabled);

    struct Case {
        const char* row;
        bool enabled;
    };
    // The Chinese switch key wins over the English one when both are present, and null counts as
    // absent. An application switch that is off disables the entry, and a maintenance switch that
    // is on does too. A maintenance value of false overrides the English true.
    for (const Case& testCase : std::vector<Case>{
             {R"({"应用开关":"0","application_switch":true})", false},
             {R"({"应用开关":null,"application_switch":"1"})", true},
             {R"({"application_switch":false})", false},
             {R"({"maintenance_switch":"开启"})", false},
             {R"({"维护开关":false,"maintenance_switch":true})", true},
             {R"({"应用开关":"启用","维护开关":"1"})", false},
         }) {
        SCOPED_TRACE(testCase.row);
        EXPECT_EQ(GameCatalog::fromJSON(object(testCase.row)).enabled, testCase.enabled);
    }
}

TEST_F(ClientTest, CatalogRequestAndNotFound)
{
    platform.on("POST", catalogRoute, Reply::json(R"({"data":[{"英文名":"Ampervale","应用ID":"A1"}]})"));
    EXPECT_EQ(client.catalog().appID, "A1");
    auto body = onlyRequest().json();
    ASSERT_TRUE(body);
    // The catalog body has exactly three members: the client token, the table name and the content
    // database name.
    EXPECT_EQ(body->size(), 3u);
    EXPECT_TRUE(body->at("token") == JSONValue::string(std::string(BuildSettings::clientToken)));
    EXPECT_EQ(body->at("tablename").text(), "application");
    EXPECT_EQ(body->at("dbname").text(), BuildSettings::contentDatabase);

    // An unreadable "data" string still becomes a LauncherError with a message and no HTTP status,
    // rather than escaping as DecodingError.
    platform.on("POST", catalogRoute, Reply::json(R"({"data":"{not json"})"));
    LauncherError unreadable = errorOf([&] { client.catalog(); });
    EXPECT_FALSE(unreadable.message.empty());
    EXPECT_EQ(unreadable.status, 0);

    // An empty row list gives the game-not-found message, whatever the success flag says.
    platform.on("POST", catalogRoute, Reply::json(R"({"success":false,"data":[]})"));
    LauncherError error = errorOf([&] { client.catalog(); });
    EXPECT_EQ(error.message, "游戏目录中暂未找到澜川能城。");
}

TEST(Release, ReaderAcceptsAValidRecord)
{
    GameRelease release = GameRelease::fromJSON(validRelease(), GamePlatform::macOS, api());
    EXPECT_EQ(release.releaseID, 7);
    EXPECT_EQ(release.channel, "stable");
    EXPECT_EQ(release.version, "1.4.2");
    EXPECT_EQ(release.size, 1024);
    // The mixed-case hash is stored in lowercase.
    EXPECT_EQ(release.sha256, std::string(32, 'a') + std::string(32, 'b'));
    EXPECT_EQ(release.packageURL.text(), "https://cdn.example.com/p.zip");
    EXPECT_EQ(release.notes, "修复");
    // The record has no content members, so neither descriptor is set.
    EXPECT_FALSE(release.content);
    EXPECT_FALSE(release.previousContent);
}

// Each case changes one member of a valid record; the first failing check decides the error.
TEST(Release, ReaderCheckOrder)
{
    const std::string invalid = "game_release_invalid";
    struct Case {
        const char* name;
        // Each change holds JSON text, which is decoded before insertion so numbers and strings
        // keep their kinds.
        std::vector<std::pair<std::string, std::optional<std::string>>> changes; // JSON text; nullopt removes
        std::string code;    // "" with a message: the HTTPS failure
        std::string message; // "" when accepted
    };
    const std::string https = "服务器返回了无效的 HTTPS 地址。";
    const std::string incomplete = "游戏发布信息不完整，已停止下载。请稍后重试。";
    // The checks run in this order: platform, release id above 0, channel stable or early, version
    // of two or more parts, size 1 to 107374182400 (100 × 1024³), 64-digit hash, then an HTTPS
    // package address. Text such as "+7" and numbers such as 1.5 or 1.5e3 are accepted where a
    // value is expected.
    const std::vector<Case> cases = {
        {"platform Macos", {{"platform", R"("Macos")"}}, "mac_game_unavailable", "官网尚未返回 macOS 游戏版本。请更新官网发布服务并发布 Mac 游戏包。"},
        {"platform checked before the id", {{"platform", std::nullopt}, {"releaseId", "0"}}, "mac_game_unavailable",
         "官网尚未返回 macOS 游戏版本。请更新官网发布服务并发布 Mac 游戏包。"},
        {"release id 0", {{"releaseId", "0"}}, invalid, incomplete},
        {"release id negative", {{"releaseId", "-2"}}, invalid, incomplete},
        {"release id text +7", {{"releaseId", R"("+7")"}}, "", ""},
        {"release_id alternative", {{"releaseId", std::nullopt}, {"release_id", R"("9")"}}, "", ""},
        {"channel beta", {{"channel", R"("beta")"}}, invalid, incomplete},
        {"channel early", {{"channel", R"("early")"}}, "", ""},
        {"version with one part", {{"version", R"("1")"}}, invalid, incomplete},
        {"version as number 1.5", {{"version", "1.5"}}, "", ""},
        {"size at the maximum", {{"packageSize", "107374182400"}}, "", ""},
        {"size one over", {{"packageSize", "107374182401"}}, invalid, incomplete},
        {"size 1.5e3", {{"packageSize", "1.5e3"}}, "", ""},
        {"size zero", {{"packageSize", "0"}}, invalid, incomplete},
        {"hash of 63 digits", {{"packageSha256", "\"" + std::string(63, 'a') + "\""}}, invalid, incomplete},
        {"hash checked before the address", {{"packageSha256", R"("x")"}, {"packageUrl", R"("http://a/p.zip")"}}, invalid,
         incomplete},
        {"plain http package", {{"packageUrl", R"("http://cdn.example.com/p.zip")"}}, "", https},
        {"package address missing", {{"packageUrl", std::nullopt}}, "", https},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        JSONObject json = validRelease();
        for (const auto& [key, value] : testCase.changes) {
            // A present value replaces the member, while nullopt removes it to test missing
            // members.
            if (value)
                json[key] = *JSONValue::decode(*value);
            else
                json.erase(key);
        }
        if (testCase.message.empty()) {
            EXPECT_NO_THROW(GameRelease::fromJSON(json, GamePlatform::macOS, api()));
            continue;
        }
        LauncherError error = errorOf([&] { GameRelease::fromJSON(json, GamePlatform::macOS, api()); });
        EXPECT_EQ(error.message, testCase.message);
        EXPECT_EQ(error.code, testCase.code);
        EXPECT_EQ(error.status, 0);
    }
    JSONObject upper = validRelease();
    upper["platform"] = JSONValue::string("Macos");
    // With no platform required, the mixed-case "Macos" is not checked, and no authority is given.
    EXPECT_NO_THROW(GameRelease::fromJSON(upper, std::nullopt, std::nullopt));
    // Converted values: "+7" becomes release id 7, and the number 1.5e3 becomes a size of 1500.
    GameRelease parsed = GameRelease::fromJSON(
        [] { auto j = validRelease(); j["releaseId"] = JSONValue::string("+7"); j["packageSize"] = *JSONValue::number("1.5e3"); return j; }(),
        GamePlatform::macOS, api());
    EXPECT_EQ(parsed.releaseID, 7);
    EXPECT_EQ(parsed.size, 1500);
}

TEST(Release, ContentReferenceRules)
{
    struct Case {
        const char* base;
        bool kept;
    };
    // A base is kept only when it matches the API authority exactly: HTTPS, the same lowercase
    // host, and the same port (443 counts as the default). It must also have a lowercase macos
    // path segment and a trailing slash, with no query. The same base is used for content and
    // previousContent, so both are kept or both dropped.
    const std::vector<Case> cases = {
        {"https://api.example.com/content/macos/1.4.2/", true},
        {"https://api.example.com:443/content/macos/", true},
        {"https://api.example.com/content/macos/1.4.2", false},
        {"https://api.example.com/content/macos/?v=1", false},
        {"https://api.example.com/content/mac/", false},
        {"https://api.example.com/content/MACOS/", false},
        {"https://cdn.example.com/content/macos/", false},
        {"https://API.example.com/content/macos/", false},
        {"https://api.example.com:8443/content/macos/", false},
        {"http://api.example.com/content/macos/", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.base);
        JSONObject json = validRelease();
        json["content"] = JSONValue::object(descriptor(testCase.base));
        json["previousContent"] = JSONValue::object(descriptor(testCase.base, "1.4.1"));
        GameRelease release = GameRelease::fromJSON(json, GamePlatform::macOS, api());
        EXPECT_EQ(release.content.has_value(), testCase.kept);
        EXPECT_EQ(release.previousContent.has_value(), testCase.kept);
        if (release.content) {
            EXPECT_EQ(release.content->version, "1.4.2");
            EXPECT_EQ(release.previousContent->version, "1.4.1");
            EXPECT_EQ(release.content->digest, std::string(64, 'c'));
        }
    }
    // Without an authority, content is never kept.
    JSONObject json = validRelease();
    json["content"] = JSONValue::object(descriptor("https://api.example.com/content/macos/"));
    EXPECT_FALSE(GameRelease::fromJSON(json, GamePlatform::macOS, std::nullopt).content);
    // An authority on port 8443 rejects a base on the default port, so the port must match both
    // ways.
    const URL withPort = *URL::parse("https://api.example.com:8443/base");
    json["content"] = JSONValue::object(descriptor("https://api.example.com/content/macos/"));
    EXPECT_FALSE(GameRelease::fromJSON(json, GamePlatform::macOS, withPort).content);
    // A one-part descriptor version drops the content, just as it fails the release version check.
    json["content"] = JSONValue::object(descriptor("https://api.example.com/content/macos/", "1"));
    EXPECT_FALSE(GameRelease::fromJSON(json, GamePlatform::macOS, api()).content);
}

TEST(Release, StoredFormRoundTrips)
{
    JSONObject json = validRelease();
    json["content"] = JSONValue::object(descriptor("https://api.example.com/content/macos/"));
    GameRelease release = GameRelease::fromJSON(json, GamePlatform::macOS, api());
    // The release is encoded, written as text and read back, and must compare equal.
    // previousContent is absent from the stored form because none was set.
    auto decoded = GameRelease::decode(*decodeObject(encode(release.encode())));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, release);
    EXPECT_FALSE(release.encode().contains("previousContent"));
}

TEST_F(ClientTest, ReleaseRequestBodyAndAuthority)
{
    JSONObject data = validRelease();
    // The content base uses the platform's own address, so its host and port match the authority
    // the client passes to the reader.
    data["content"] = JSONValue::object(descriptor(platform.baseURL() + "/content/macos/"));
    platform.on("POST", releaseRoute, Reply::json(JSONObject{{"code", JSONValue::fromInt(0)}, {"data", JSONValue::object(data)}}));

    // An installed version is sent as a string member, and nullopt omits the member entirely.
    GameRelease release = client.release(user, std::string("1.4.1"));
    EXPECT_TRUE(release.content); // the platform's own host and port are the authority
    client.release(user, std::nullopt);

    auto log = platform.requests("POST", releaseRoute);
    ASSERT_EQ(log.size(), 2u);
    auto first = log[0].json();
    auto second = log[1].json();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->at("platform").text(), "macos");
    EXPECT_EQ(first->at("installedVersion").text(), "1.4.1");
    EXPECT_EQ(first->at("installedVersion").kind(), JSONValue::Kind::string);
    EXPECT_FALSE(second->contains("installedVersion"));
    // The release goes through gameRequest, so the session identity members are in its body.
    EXPECT_TRUE(first->contains("launcherSessionToken"));
}
