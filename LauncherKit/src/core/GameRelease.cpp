/*
 * Turns a server's release description into a GameRelease, checking each required field and
 * throwing a LauncherError on the first bad one. It also writes a stored GameRelease to JSON and
 * reads it back. fromJSON accepts several spellings for most keys through Dictionary::text. It
 * builds optional content descriptors that must share the authority URL's host and port. encode
 * and decode use a separate fixed key set, so stored values are read back by decode rather than by
 * fromJSON. Descriptors follow the same split: GameContentDescriptor::fromJSON validates server
 * data, and its encode/decode pair handles the stored form.
 */
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/VersionNumber.h>

#include <algorithm>

namespace LauncherKit {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only A to Z change. Bytes of multibyte UTF-8 lie outside that range and pass through, so "ABC1"
// becomes "abc1".
std::string lowerASCII(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Compares whole '/'-separated segments. For "/game/macos/" the segments tried are "", "game",
// then "macos", which matches, while "/macos2/" has no such segment. An empty path gives false for
// any part.
bool hasPathPart(std::string_view path, std::string_view part)
{
    while (!path.empty()) {
        auto slash = path.find('/');
        if (path.substr(0, slash) == part)
            return true;
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

// Null when the key is absent. The pointer refers into json, so it is usable only while json lives
// unchanged.
const JSONValue* member(const JSONObject& json, std::string_view key)
{
    auto found = json.find(key);
    return found == json.end() ? nullptr : &found->second;
}

// Only a value of string kind counts, so a number 5 gives none rather than "5".
std::optional<std::string> stringMember(const JSONObject& json, std::string_view key)
{
    const JSONValue* value = member(json, key);
    if (!value || value->kind() != JSONValue::Kind::string)
        return std::nullopt;
    return value->text();
}

// None for an absent key and for anything integer() refuses, such as strings or a number like 1.5.
std::optional<std::int64_t> integerMember(const JSONObject& json, std::string_view key)
{
    const JSONValue* value = member(json, key);
    return value ? value->integer() : std::nullopt;
}

// A stored optional reference: missing or null is none; anything else must decode.
bool decodeOptionalDescriptor(const JSONObject& json, std::string_view key, std::optional<GameContentDescriptor>& out)
{
    const JSONValue* value = member(json, key);
    // Absent or null leaves out untouched and succeeds, so the caller's descriptor stays none.
    if (!value || value->isNull())
        return true;
    // A present value of the wrong kind fails the whole decode instead of being dropped.
    if (value->kind() != JSONValue::Kind::object)
        return false;
    // A failed decode sets out to none and reports false.
    out = GameContentDescriptor::decode(value->object());
    return out.has_value();
}

// User-facing message shared by every field check in fromJSON that fails.
constexpr std::string_view releaseInvalid = "游戏发布信息不完整，已停止下载。请稍后重试。";

// Throws with the code "game_release_invalid". Being noreturn lets each check in fromJSON read as
// a plain guard.
[[noreturn]] void invalidRelease()
{
    throw LauncherError(std::string(releaseInvalid), "game_release_invalid", 0);
}

} // namespace

// Descriptors are built first and become none, not an error, when invalid or when authority is
// absent. The scalar fields are then checked in order: release id, channel, version, size, hash.
// The first bad field throws.
GameRelease GameRelease::fromJSON(const JSONObject& json, std::optional<GamePlatform> expectedPlatform,
                                  const std::optional<URL>& authority)
{
    // Only a macOS expectation is checked. With no expected platform, or another one, the platform
    // field is ignored.
    if (expectedPlatform == GamePlatform::macOS && Dictionary::text(json, "platform") != "macos")
        throw LauncherError("官网尚未返回 macOS 游戏版本。请更新官网发布服务并发布 Mac 游戏包。", "mac_game_unavailable", 0);

    GameRelease release;
    // Dictionary::object gives an empty object for a missing key, which
    // GameContentDescriptor::fromJSON turns into none.
    release.content = GameContentDescriptor::fromJSON(Dictionary::object(json, "content"), authority);
    release.previousContent = GameContentDescriptor::fromJSON(Dictionary::object(json, "previousContent"), authority);

    // The first non-empty spelling wins. Ids such as "0", "-3" or "12a" are refused.
    std::string releaseText = Dictionary::text(json, {"releaseId", "release_id"});
    auto releaseID = parseInteger(releaseText);
    if (releaseText.empty() || !releaseID || *releaseID <= 0)
        invalidRelease();
    std::string channel = Dictionary::text(json, "channel");
    // Exactly two channel names are accepted, compared case-sensitively.
    if (channel != "stable" && channel != "early")
        invalidRelease();
    std::string version = Dictionary::text(json, "version");
    if (!VersionNumber::valid(version))
        invalidRelease();
    // Because text() yields a number's canonical decimal, a numeric 1024 and a string "1024" both
    // parse. Only 1 through maximumSize passes, so "0" or "10.5" fails.
    std::string sizeText = Dictionary::text(json, {"packageSize", "package_size", "size"});
    auto size = parseInteger(sizeText);
    if (sizeText.empty() || !size || *size < 1 || *size > maximumSize)
        invalidRelease();
    std::string hash = Dictionary::text(json, {"packageSha256", "package_sha256", "hash"});
    if (!validHash(hash))
        invalidRelease();

    release.packageURL = URLSafety::https(Dictionary::text(json, {"packageUrl", "package_url"}));
    release.releaseID = *releaseID;
    release.channel = std::move(channel);
    release.version = std::move(version);
    // Stored lower-case, so an upper-case server hash and a lower-case one are kept alike.
    release.sha256 = lowerASCII(std::move(hash));
    release.size = *size;
    // Notes are optional and become an empty string when no spelling holds text.
    release.notes = Dictionary::text(json, {"updateNotes", "update_notes", "notes"});
    return release;
}

// Exactly 64 hex digits of either case, the hex length of a SHA-256 digest. Empty or 63-character
// text fails.
bool GameRelease::validHash(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), isHexDigit);
}

// Returns none instead of throwing on every failed check, so an unusable descriptor leaves the
// release itself valid.
std::optional<GameContentDescriptor> GameContentDescriptor::fromJSON(const JSONObject& json,
                                                                      const std::optional<URL>& authority)
{
    if (!authority)
        return std::nullopt;
    std::string version = Dictionary::text(json, "version");
    if (!VersionNumber::valid(version))
        return std::nullopt;
    std::string digest = Dictionary::text(json, "sha256");
    if (!GameRelease::validHash(digest))
        return std::nullopt;
    auto base = URLSafety::httpsIfValid(Dictionary::text(json, "baseUrl"));
    if (!base)
        return std::nullopt;
    if (base->host != authority->host)
        return std::nullopt;
    if (base->port.value_or(443) != authority->port.value_or(443))
        return std::nullopt;
    if (base->query)
        return std::nullopt;
    if (!hasPathPart(base->path, "macos"))
        return std::nullopt;
    if (!base->text().ends_with('/'))
        return std::nullopt;
    return GameContentDescriptor{std::move(version), lowerASCII(std::move(digest)), std::move(*base)};
}

// Keys "digest" and "base" differ from the server's "sha256" and "baseUrl", so this output is
// meant for decode.
JSONObject GameContentDescriptor::encode() const
{
    return JSONObject{
        {"version", JSONValue::string(version)},
        {"digest", JSONValue::string(digest)},
        {"base", JSONValue::string(base.text())},
    };
}

// Checks only that the three members are strings and that base parses as a URL.
std::optional<GameContentDescriptor> GameContentDescriptor::decode(const JSONObject& json)
{
    auto version = stringMember(json, "version");
    auto digest = stringMember(json, "digest");
    auto baseText = stringMember(json, "base");
    if (!version || !digest || !baseText)
        return std::nullopt;
    auto base = URL::parse(*baseText);
    if (!base)
        return std::nullopt;
    return GameContentDescriptor{std::move(*version), std::move(*digest), std::move(*base)};
}

// Descriptors are written only when present, and decodeOptionalDescriptor reads their absence back
// as none.
JSONObject GameRelease::encode() const
{
    JSONObject json{
        {"releaseID", JSONValue::fromLong(releaseID)},
        {"channel", JSONValue::string(channel)},
        {"version", JSONValue::string(version)},
        {"packageURL", JSONValue::string(packageURL.text())},
        {"sha256", JSONValue::string(sha256)},
        {"size", JSONValue::fromLong(size)},
        {"notes", JSONValue::string(notes)},
    };
    if (content)
        json["content"] = JSONValue::object(content->encode());
    if (previousContent)
        json["previousContent"] = JSONValue::object(previousContent->encode());
    return json;
}

// Every scalar field must be present with the right kind. A bad stored descriptor discards the
// whole release even after the scalars were filled in.
std::optional<GameRelease> GameRelease::decode(const JSONObject& json)
{
    auto releaseID = integerMember(json, "releaseID");
    auto channel = stringMember(json, "channel");
    auto version = stringMember(json, "version");
    auto packageText = stringMember(json, "packageURL");
    auto sha256 = stringMember(json, "sha256");
    auto size = integerMember(json, "size");
    auto notes = stringMember(json, "notes");
    if (!releaseID || !channel || !version || !packageText || !sha256 || !size || !notes)
        return std::nullopt;
    auto packageURL = URL::parse(*packageText);
    if (!packageURL)
        return std::nullopt;
    GameRelease release;
    release.releaseID = *releaseID;
    release.channel = std::move(*channel);
    release.version = std::move(*version);
    release.packageURL = std::move(*packageURL);
    release.sha256 = std::move(*sha256);
    release.size = *size;
    release.notes = std::move(*notes);
    if (!decodeOptionalDescriptor(json, "content", release.content)
        || !decodeOptionalDescriptor(json, "previousContent", release.previousContent))
        return std::nullopt;
    return release;
}

} // namespace LauncherKit
