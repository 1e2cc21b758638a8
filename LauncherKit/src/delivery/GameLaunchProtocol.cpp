/*
 * Builds the launch payload handed to the game: a single JSON object of catalogue, version,
 * user-session, path and API fields, serialised and then base64-encoded. Only encode is public;
 * base64, decimal and plainPath shape its values. Folder paths are written with one trailing "/",
 * except the root, which stays a single "/".
 */
#include <LauncherKit/GameLaunchProtocol.h>

#include <LauncherKit/BuildSettings.h>
#include <LauncherKit/JSONValue.h>

#include <openssl/evp.h>

#include <charconv>

namespace LauncherKit::GameLaunchProtocol {

namespace {

std::string base64(std::string_view bytes)
{
    // EVP_EncodeBlock writes 4 padded characters per started 3 bytes plus a closing NUL, so 5
    // bytes need 4 * ((5 + 2) / 3) + 1 = 9 characters.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                 reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, so this trims it and any spare room.
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string decimal(std::int64_t value)
{
    // 24 characters hold any 64-bit value with its sign; std::to_chars writes no NUL, so
    // result.ptr marks the end of the digits.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The path without a trailing "/" (the root folder stays "/").
std::string plainPath(const std::filesystem::path& path)
{
    std::string text = path.string();
    // Stopping at one character keeps the root: "//" becomes "/", while "/games/" becomes
    // "/games".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string encode(const UserSession& user, const GameCatalog& game, std::string_view version,
                   const std::filesystem::path& root, const std::filesystem::path& gameRoot, const URL& apiRoot)
{
    auto text = [](std::string_view value) { return JSONValue::string(std::string(value)); };
    JSONObject object;
    object["ChineseName"] = text("澜川能城");
    object["EnglishName"] = text("Ampervale");
    object["Appid"] = text(game.appID);
    object["Version"] = text(version);
    object["Description"] = text(game.description);
    object["IsEnabled"] = JSONValue::boolean(game.enabled);
    object["Key"] = text(BuildSettings::launcherKey);
    // Without this test the root would come out as "//".
    object["RootPath"] = text(plainPath(root) == "/" ? std::string("/") : plainPath(root) + "/");
    object["CategoryTable"] = text("application");
    object["AppNexoName"] = text("Corvane.app");
    object["Username"] = text(user.username);
    object["UserId"] = text(decimal(user.userID));
    object["Password"] = text("");
    object["DisplayName"] = text(user.displayName);
    object["Balance"] = text(user.balance);
    object["Logo"] = text(user.logo.empty() ? std::string("TOLVNexo") : user.logo);
    object["Alreadyloggedin"] = JSONValue::boolean(true);
    object["UserAvatarUrl"] = text(user.avatarURL);
    object["UserAvatarCachePath"] = text("");
    object["SpaceUrl"] = text(apiRoot.text());
    object["SpaceToken"] = text(user.token);
    // Joins with a single "/": a game root of "/games/x/" gives "/games/x/AmpervaleData/Mods", and
    // "/" gives "/AmpervaleData/Mods".
    object["ModsRootPath"] = text(plainPath(gameRoot) + (plainPath(gameRoot) == "/" ? "" : "/") + "AmpervaleData/Mods");
    object["NodeEditorEnabled"] = JSONValue::boolean(false);
    object["NodeEditorBridgeUrl"] = text("");
    object["NodeEditorBridgeTicket"] = text("");
    object["NodeEditorAccessGrant"] = text("");
    object["NodeEditorAccessExpiresAt"] = text("");
    object["NodeEditorAccessModes"] = JSONValue::array({});
    // The whole object is serialised first and then base64-encoded, so the payload is plain ASCII.
    return base64(LauncherKit::encode(object));
}

} // namespace LauncherKit::GameLaunchProtocol
