#pragma once
// The signed-in account's current release of the game package and the references of its chunk
// manifests, as read and checked from the platform's reply.
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/URLSafety.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LauncherKit {

// A chunk manifest reference: the folder that holds "manifest" and "objects/<sha256>".
struct GameContentDescriptor {
    std::string version; // passes VersionNumber::valid
    std::string digest;  // SHA-256 of the package the manifest describes, lower-case hex
    URL base;            // https, the API's host and port, no query, a "macos" path part, ends in "/"

    // Reads a reference from the platform; nullopt (never an error) when any rule fails or
    // when there is no authority (the API's address) to compare with.
    static std::optional<GameContentDescriptor> fromJSON(const JSONObject& json, const std::optional<URL>& authority);

    // The stored form: {"version", "digest", "base"}.
    JSONObject encode() const;
    static std::optional<GameContentDescriptor> decode(const JSONObject& json);

    bool operator==(const GameContentDescriptor&) const = default;
};

struct GameRelease {
    std::int64_t releaseID = 0; // > 0
    std::string channel;        // "stable" or "early"
    std::string version;        // passes VersionNumber::valid
    URL packageURL;             // passed URLSafety::https
    std::string sha256;         // 64 lower-case hex digits
    std::int64_t size = 0;      // 1 ... 107,374,182,400
    std::string notes;          // may be empty
    std::optional<GameContentDescriptor> content;         // this release's chunk manifest
    std::optional<GameContentDescriptor> previousContent; // the replaced package's chunk manifest

    static constexpr std::int64_t maximumSize = 107'374'182'400; // 100 GiB

    // Reads and checks a release from the platform. With `expectedPlatform` macOS the reply's
    // "platform" must be "macos" ("mac_game_unavailable"); an incomplete or implausible record
    // fails with code "game_release_invalid"; a bad package address with the HTTPS-address
    // failure. Chunk-manifest references that fail their rules are simply left out; without an
    // `authority` (the API's address) both are always absent.
    static GameRelease fromJSON(const JSONObject& json, std::optional<GamePlatform> expectedPlatform,
                                const std::optional<URL>& authority);

    // True for exactly 64 hexadecimal digits, either case.
    static bool validHash(std::string_view text);

    // The stored form: keys are the field names; "content" and "previousContent" only when present.
    JSONObject encode() const;
    static std::optional<GameRelease> decode(const JSONObject& json);

    bool operator==(const GameRelease&) const = default;
};

} // namespace LauncherKit
