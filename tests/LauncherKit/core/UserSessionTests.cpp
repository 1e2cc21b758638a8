/*
 * Tests UserSession, a signed-in user's record: its display-name rule, equality over the twelve
 * fields changed here, and its stored JSON form. toJSON and fromJSON work on a JSONObject, while
 * encode and decode work on text. fromJSON throws a DecodingError with a reason when a key is
 * missing or null or holds another kind of value. sampleSession supplies one filled record that
 * each test copies and alters.
 */
#include <LauncherKit/UserSession.h>

#include <gtest/gtest.h>

#include <functional>

using namespace LauncherKit;

// Sessions are compared with EXPECT_TRUE(a == b) so a failure never prints the token.

namespace {

// Sets every field, so that each change in the equality test alters a value that is present.
UserSession sampleSession()
{
    UserSession session;
    // This is 2^53 + 1; a double would round it to 2^53, so an ID stored through a double would
    // not round-trip.
    session.userID = 9007199254740993; // beyond a double's exact range
    session.username = "grid_builder";
    session.displayName = "澜川玩家";
    session.email = "player@example.test";
    session.balance = "1024.50";
    session.logo = "logo-7";
    session.avatarURL = "https://cdn.example.test/a.png";
    session.token = "test-token-not-secret";
    session.expires = "2026-12-31 23:59:59";
    session.deviceLimit = 3;
    session.boundDevices = 1;
    session.usageCount = 42;
    return session;
}

} // namespace

TEST(UserSession, NamePrefersTheDisplayName)
{
    auto session = sampleSession();
    EXPECT_EQ(session.name(), "澜川玩家");
    // With displayName empty, name falls back to username.
    session.displayName.clear();
    EXPECT_EQ(session.name(), "grid_builder");
}

TEST(UserSession, EqualityCoversEveryField)
{
    const auto base = sampleSession();
    // One change per field, twelve in all, matching the twelve stored keys.
    const std::function<void(UserSession&)> changes[] = {
        [](auto& s) { s.userID += 1; }, [](auto& s) { s.username += "x"; }, [](auto& s) { s.displayName += "x"; },
        [](auto& s) { s.email += "x"; }, [](auto& s) { s.balance += "0"; }, [](auto& s) { s.logo += "x"; },
        [](auto& s) { s.avatarURL += "x"; }, [](auto& s) { s.token += "x"; }, [](auto& s) { s.expires += "x"; },
        [](auto& s) { s.deviceLimit += 1; }, [](auto& s) { s.boundDevices += 1; }, [](auto& s) { s.usageCount += 1; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        auto changed = base;
        changes[i](changed);
        // Index i names the field whose change equality missed.
        EXPECT_FALSE(changed == base) << "field " << i;
    }
    // A freshly built sample equals the first one, so equality does not depend on object identity.
    EXPECT_TRUE(sampleSession() == base);
}

TEST(UserSession, StoredFormRoundTripsWithExactKinds)
{
    const auto session = sampleSession();
    const auto stored = session.toJSON();
    // Exactly twelve keys, one per field.
    ASSERT_EQ(stored.size(), 12u);
    EXPECT_EQ(stored.at("userID").kind(), JSONValue::Kind::number);
    EXPECT_EQ(stored.at("usageCount").kind(), JSONValue::Kind::number);
    // balance is stored as text, so "1024.50" keeps its trailing zero.
    EXPECT_EQ(stored.at("balance").kind(), JSONValue::Kind::string);
    // Both the text path (encode, decode) and the object path (fromJSON) must give back an equal
    // record.
    EXPECT_TRUE(UserSession::decode(session.encode()) == session);
    EXPECT_TRUE(UserSession::fromJSON(stored) == session);
}

TEST(UserSession, StoredFormRefusesMissingKeysAndOtherKinds)
{
    using Reason = DecodingError::Reason;
    struct Case {
        const char* name;
        std::function<void(JSONObject&)> change;
        Reason reason;
    };
    // A null email counts as missing rather than as the wrong type, and a fractional number in an
    // integer field counts as the wrong type.
    const Case cases[] = {
        { "usageCount missing", [](auto& o) { o.erase("usageCount"); }, Reason::missing },
        { "token missing", [](auto& o) { o.erase("token"); }, Reason::missing },
        { "userID as text", [](auto& o) { o["userID"] = JSONValue::string("12"); }, Reason::wrongType },
        { "deviceLimit fractional", [](auto& o) { o["deviceLimit"] = *JSONValue::number("1.5"); }, Reason::wrongType },
        { "balance as number", [](auto& o) { o["balance"] = *JSONValue::number("1024.5"); }, Reason::wrongType },
        { "email null", [](auto& o) { o["email"] = JSONValue::null(); }, Reason::missing },
    };
    for (const auto& c : cases) {
        auto stored = sampleSession().toJSON();
        c.change(stored);
        try {
            (void)UserSession::fromJSON(stored);
            // Reached only if fromJSON returned without throwing.
            ADD_FAILURE() << "read: " << c.name;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.reason, c.reason) << c.name;
        }
    }
    // Text that is not JSON also throws DecodingError.
    EXPECT_THROW((void)UserSession::decode("not json"), DecodingError);
    // An extra key does no harm.
    auto stored = sampleSession().toJSON();
    // Unknown keys are ignored on reading.
    stored["extra"] = JSONValue::boolean(true);
    EXPECT_TRUE(UserSession::fromJSON(stored) == sampleSession());
}
