/*
 * Converts a UserSession to and from a JSON object of twelve fields under fixed key names, and to
 * and from its encoded text. encode goes through toJSON and decode through fromJSON, so both
 * directions rely on the same key names. A key changed in one method must be changed in the other.
 */
#include <LauncherKit/UserSession.h>

namespace LauncherKit {

JSONObject UserSession::toJSON() const
{
    // userID is written as a long and the three counts as ints, while balance and expires stay
    // strings.
    return JSONObject {
        { "userID", JSONValue::fromLong(userID) },
        { "username", JSONValue::string(username) },
        { "displayName", JSONValue::string(displayName) },
        { "email", JSONValue::string(email) },
        { "balance", JSONValue::string(balance) },
        { "logo", JSONValue::string(logo) },
        { "avatarURL", JSONValue::string(avatarURL) },
        { "token", JSONValue::string(token) },
        { "expires", JSONValue::string(expires) },
        { "deviceLimit", JSONValue::fromInt(deviceLimit) },
        { "boundDevices", JSONValue::fromInt(boundDevices) },
        { "usageCount", JSONValue::fromInt(usageCount) },
    };
}

std::string UserSession::encode() const { return LauncherKit::encode(toJSON()); }

UserSession UserSession::fromJSON(const JSONObject& object)
{
    UserSession session;
    // userID and the three counts are read with JSONDecoding::integer, mirroring the fromLong and
    // fromInt writes in toJSON. A key renamed on one side only no longer round-trips.
    session.userID = JSONDecoding::integer(object, "userID");
    session.username = JSONDecoding::string(object, "username");
    session.displayName = JSONDecoding::string(object, "displayName");
    session.email = JSONDecoding::string(object, "email");
    session.balance = JSONDecoding::string(object, "balance");
    session.logo = JSONDecoding::string(object, "logo");
    session.avatarURL = JSONDecoding::string(object, "avatarURL");
    session.token = JSONDecoding::string(object, "token");
    session.expires = JSONDecoding::string(object, "expires");
    session.deviceLimit = JSONDecoding::integer(object, "deviceLimit");
    session.boundDevices = JSONDecoding::integer(object, "boundDevices");
    session.usageCount = JSONDecoding::integer(object, "usageCount");
    return session;
}

UserSession UserSession::decode(std::string_view json) { return fromJSON(JSONDecoding::object(json)); }

} // namespace LauncherKit
