/*
 * Tests that GameLaunchProtocol::encode turns a user session, a catalogue entry, a version, two
 * folders and an API URL into one base64 line holding a JSON object. session() and catalog() give
 * fixed inputs, and decodeParameters checks the text's shape, undoes the base64 with OpenSSL and
 * parses the object. The first test pins every member's kind and value; the second checks that a
 * given logo, a disabled game and trailing slashes on the folders come through as expected.
 */
#include <LauncherKit/BuildSettings.h>
#include <LauncherKit/GameLaunchProtocol.h>
#include <LauncherKit/JSONValue.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>

using namespace LauncherKit;

namespace {

// The logo is left empty so that encode's default logo text shows up in the first test's
// expectations.
UserSession session()
{
    UserSession user;
    user.userID = 42;
    user.username = "grid_player";
    user.displayName = "电网玩家";
    user.email = "player@example.com";
    user.balance = "12.50";
    user.logo = "";
    user.avatarURL = "https://cdn.example.com/a.png";
    user.token = "session-token-value";
    return user;
}

GameCatalog catalog()
{
    GameCatalog game;
    game.appID = "app-7";
    game.description = "城市电网模拟";
    game.enabled = true;
    return game;
}

// Requires one unbroken, padded base64 block: no line breaks, and a length that is a multiple of
// 4.
JSONObject decodeParameters(const std::string& text)
{
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(text.size() % 4, 0u);
    // An output buffer as long as the input is enough, since every 4 characters decode to 3 bytes.
    std::string bytes(text.size(), '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    EXPECT_GE(length, 0);
    // EVP_DecodeBlock keeps the padding's zero bytes; drop them.
    std::size_t padding = text.empty() ? 0 : (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
    bytes.resize(std::size_t(length) - padding);
    auto object = decodeObject(bytes);
    EXPECT_TRUE(object.has_value());
    // On a parse failure an empty object comes back, so the calling test fails on its member
    // checks instead of stopping here.
    return object.value_or(JSONObject{});
}

} // namespace

TEST(GameLaunchProtocol, CarriesExactlyTheTwentyEightMembersOfTheirKinds)
{
    // A URL with a port, a path and a query, which must reach SpaceUrl unchanged.
    auto api = URLSafety::https("https://api.example.com:8443/base?x=1");
    // The root folder is given without a trailing slash; RootPath is expected to gain one, and
    // ModsRootPath is the install folder plus a fixed data subfolder.
    auto object = decodeParameters(GameLaunchProtocol::encode(session(), catalog(), "1.4.2", "/home/p/Games",
                                                              "/home/p/Games/macOS/Ampervale", api));

    const std::map<std::string, std::string> strings = {
        {"ChineseName", "澜川能城"},
        {"EnglishName", "Ampervale"},
        {"Appid", "app-7"},
        {"Version", "1.4.2"},
        {"Description", "城市电网模拟"},
        {"RootPath", "/home/p/Games/"},
        {"CategoryTable", "application"},
        {"AppNexoName", "Corvane.app"},
        {"Username", "grid_player"},
        {"UserId", "42"},
        {"Password", ""},
        {"DisplayName", "电网玩家"},
        {"Balance", "12.50"},
        {"Logo", "TOLVNexo"},
        {"UserAvatarUrl", "https://cdn.example.com/a.png"},
        {"UserAvatarCachePath", ""},
        {"SpaceUrl", "https://api.example.com:8443/base?x=1"},
        {"ModsRootPath", "/home/p/Games/macOS/Ampervale/AmpervaleData/Mods"},
        {"NodeEditorBridgeUrl", ""},
        {"NodeEditorBridgeTicket", ""},
        {"NodeEditorAccessGrant", ""},
        {"NodeEditorAccessExpiresAt", ""},
    };
    const std::map<std::string, bool> booleans = {
        {"IsEnabled", true}, {"Alreadyloggedin", true}, {"NodeEditorEnabled", false}};

    // 22 strings, 3 booleans, the empty array, SpaceToken and Key make the 28 members, so any
    // extra or missing member fails here.
    EXPECT_EQ(object.size(), 28u);
    for (const auto& [key, value] : strings) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(object.count(key));
        // The kind is checked as well as the text, so for example UserId must come as the string
        // "42" and not as a number.
        EXPECT_EQ(object.at(key).kind(), JSONValue::Kind::string);
        EXPECT_EQ(object.at(key).text(), value);
    }
    for (const auto& [key, value] : booleans) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(object.count(key));
        EXPECT_EQ(object.at(key).strictBool(), value);
    }
    ASSERT_TRUE(object.count("NodeEditorAccessModes"));
    EXPECT_EQ(object.at("NodeEditorAccessModes").kind(), JSONValue::Kind::array);
    EXPECT_TRUE(object.at("NodeEditorAccessModes").array().empty());
    // The token and the launcher key reach the game; compared without printing them.
    ASSERT_TRUE(object.count("SpaceToken") && object.count("Key"));
    EXPECT_EQ(object.at("SpaceToken").kind(), JSONValue::Kind::string);
    EXPECT_TRUE(object.at("SpaceToken").text() == "session-token-value");
    EXPECT_EQ(object.at("Key").kind(), JSONValue::Kind::string);
    EXPECT_TRUE(object.at("Key").text() == BuildSettings::launcherKey);
    // The key's length is fixed as well as its value.
    EXPECT_EQ(object.at("Key").text().size(), 23u);
}

TEST(GameLaunchProtocol, KeepsAGivenLogoAndTheDisabledFlagAndNormalisesFolderSlashes)
{
    auto user = session();
    user.logo = "custom-logo";
    user.userID = 9007199254740993; // 2^53 + 1 survives as text
    auto game = catalog();
    game.enabled = false;
    // Both folders end in a slash here: RootPath keeps a single one, and ModsRootPath must show no
    // doubled slash.
    auto object = decodeParameters(GameLaunchProtocol::encode(user, game, "2.0", "/data/games/", "/data/games/macOS/Ampervale/",
                                                              URLSafety::https("https://api.example.com")));
    EXPECT_EQ(object.at("Logo").text(), "custom-logo");
    EXPECT_EQ(object.at("UserId").text(), "9007199254740993");
    EXPECT_EQ(object.at("IsEnabled").strictBool(), false);
    EXPECT_EQ(object.at("RootPath").text(), "/data/games/");
    EXPECT_EQ(object.at("ModsRootPath").text(), "/data/games/macOS/Ampervale/AmpervaleData/Mods");
}
