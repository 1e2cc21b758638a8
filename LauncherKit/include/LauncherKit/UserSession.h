#pragma once
#include <LauncherKit/JSONValue.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace LauncherKit {

// The signed-in account. Stored whole in the keychain; `token` is a secret and must never
// reach a log, an error text or any file but the keychain.
struct UserSession {
    std::int64_t userID = 0;
    std::string username;
    std::string displayName;
    std::string email;
    std::string balance;   // as the platform writes it
    std::string logo;
    std::string avatarURL; // may be empty; check with URLSafety before loading
    std::string token;
    std::string expires;   // as the platform writes it
    std::int64_t deviceLimit = 0;
    std::int64_t boundDevices = 0;
    std::int64_t usageCount = 0;

    // The name pages show: displayName when it is not empty, else username.
    const std::string& name() const { return displayName.empty() ? username : displayName; }

    bool operator==(const UserSession&) const = default;

    // Stored form: one object with exactly the twelve field names as keys, the counters and
    // userID as JSON numbers, the rest as strings. Reading requires all twelve with those
    // kinds and throws DecodingError otherwise.
    JSONObject toJSON() const;
    std::string encode() const;
    static UserSession fromJSON(const JSONObject& object);
    static UserSession decode(std::string_view json);
};

} // namespace LauncherKit
