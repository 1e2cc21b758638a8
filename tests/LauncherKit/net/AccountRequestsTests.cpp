/*
 * Checks the account calls built on the APIClient pipeline: registration code, registration,
 * login, session validation and logout. Each test scripts the platform's reply for a fixed route
 * and compares the JSON body the client sent, member by member and by value kind. It then checks
 * how the reply's success flags, switches and ids become a UserSession or a LauncherError. Login
 * parsing is also checked on its own through userSessionFromLoginReply.
 */
#include "ClientFixture.h"

#include <LauncherKit/BuildSettings.h>
#include <LauncherKit/DeviceInfo.h>

using namespace ClientTesting;

namespace {

constexpr const char* registrationRoute = "/wp-json/nexo/api/nexo_user_return";
constexpr const char* loginRoute = "/wp-json/nexo/api/user_login";
constexpr const char* validateRoute = "/wp-json/nexo/api/launcher_session_validate";
constexpr const char* logoutRoute = "/wp-json/nexo/api/launcher_logout";

// A complete accepted login reply. Numbers arrive as text or numbers, and "user_Numberofuses"
// holds text that is not a number.
const char* validLogin = R"({"success":true,"user_id":"12","launcher_session_token":"tok","user_login":"alice",
  "display_name":"爱丽丝","user_email":"a@example.com","balance":12.50,"user_logo":"L","avatar_url":"https://x/a.png",
  "launcher_session_expires":"2026-12-31","user_LimitingDevice":"3","user_BoundDeviceCount":1,"user_Numberofuses":"x"})";

// The body's members with the kind of each value.
std::map<std::string, JSONValue::Kind> kinds(const JSONObject& body)
{
    // Only member names and value kinds are kept. Comparing these maps checks that no member is
    // missing, extra, or sent as the wrong JSON type.
    std::map<std::string, JSONValue::Kind> result;
    for (const auto& [key, value] : body)
        result[key] = value.kind();
    return result;
}

// Short aliases keep the expected kind maps readable.
const JSONValue::Kind S = JSONValue::Kind::string;
const JSONValue::Kind N = JSONValue::Kind::number;
const JSONValue::Kind O = JSONValue::Kind::object;

JSONValue str(std::string_view text)
{
    return JSONValue::string(std::string(text));
}

} // namespace

TEST_F(ClientTest, RegistrationCodeSendsTheTidiedAddress)
{
    platform.on("POST", registrationRoute, Reply::json(R"({"success":true})"));
    // The address is trimmed at both ends, including the ideographic space U+3000, before sending.
    // With a bare success:true and no message, the client returns its own confirmation text.
    EXPECT_EQ(client.requestRegistrationCode("  player@example.com\u3000"), "验证码已发送，请检查邮箱。");
    auto body = onlyRequest().json();
    ASSERT_TRUE(body);
    EXPECT_EQ(kinds(*body), (std::map<std::string, JSONValue::Kind>{{"token", S}, {"action", S}, {"email", S}}));
    EXPECT_TRUE(body->at("token") == str(BuildSettings::clientToken));
    EXPECT_EQ(body->at("action").text(), "verification");
    EXPECT_EQ(body->at("email").text(), "player@example.com");

    // "success" as the text "1" counts as success, and the server's message then replaces the
    // default text.
    platform.on("POST", registrationRoute, Reply::json(R"({"success":"1","message":"已发送"})"));
    EXPECT_EQ(client.requestRegistrationCode("player@example.com"), "已发送");
    // A refusal carries the server's message and code into the LauncherError.
    platform.on("POST", registrationRoute, Reply::json(R"({"success":false,"message":"太频繁","code":"rate"})"));
    LauncherError refused = errorOf([&] { client.requestRegistrationCode("player@example.com"); });
    EXPECT_EQ(refused.message, "太频繁");
    EXPECT_EQ(refused.code, "rate");
}

TEST_F(ClientTest, RegistrationCodeRefusesABadAddressWithoutSending)
{
    // An address at a bare host with no dot is rejected locally, and nothing is sent.
    LauncherError error = errorOf([&] { client.requestRegistrationCode("player@localhost"); });
    EXPECT_EQ(error.message, "请输入有效的邮箱地址。");
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST_F(ClientTest, RegisterAccountBody)
{
    platform.on("POST", registrationRoute, Reply::json(R"({"success":true})"));
    // The arguments are user name, email, password, password again and verification code. The name
    // and code carry spaces around them to test trimming; the passwords have a trailing blank.
    AccountRegistration registration(" new_user ", "new@example.com", "secret1 ", "secret1 ", " 123456 ");
    client.registerAccount(registration);
    auto body = onlyRequest().json();
    ASSERT_TRUE(body);
    EXPECT_EQ(kinds(*body), (std::map<std::string, JSONValue::Kind>{{"token", S},
                                                                     {"action", S},
                                                                     {"user_name", S},
                                                                     {"email", S},
                                                                     {"password", S},
                                                                     {"verification_code", S}}));
    EXPECT_EQ(body->at("action").text(), "reg");
    EXPECT_EQ(body->at("user_name").text(), "new_user");
    // Passwords are never trimmed, so the trailing blank is sent as typed. The name and
    // verification code are trimmed.
    EXPECT_TRUE(body->at("password").text() == "secret1 "); // as typed, blank included
    EXPECT_TRUE(body->at("verification_code").text() == "123456");

    // A reply with no "success" member is a refusal, and its message becomes the error message.
    platform.on("POST", registrationRoute, Reply::json(R"({"message":"用户名已存在"})"));
    EXPECT_EQ(errorOf([&] { client.registerAccount(registration); }).message, "用户名已存在");
}

TEST_F(ClientTest, LoginBodyWithAndWithoutTakeover)
{
    platform.on("POST", loginRoute, Reply::json(validLogin));
    const JSONObject hardware = object(R"({"cpu":"Test CPU","cores":8})");
    // The first flag sets rememberpassword. The second adds force_takeover, which the nine-member
    // set below lacks.
    client.login("alice", " pass word ", true, false, hardware);
    client.login("alice", "pw", false, true, hardware);
    auto log = platform.requests("POST", loginRoute);
    ASSERT_EQ(log.size(), 2u);

    auto first = log[0].json();
    ASSERT_TRUE(first);
    // All flags are sent as text, not JSON booleans. The hardware description is the only object
    // member.
    const std::map<std::string, JSONValue::Kind> nine = {
        {"token", S},
        {"user_name", S},
        {"user_password", S},
        {"rememberpassword", S},
        {"AutomaticLogin", S},
        {"client_type", S},
        {"launcher_device_id", S},
        {"launcher_device_name", S},
        {"launcher_hardware", O},
    };
    EXPECT_EQ(kinds(*first), nine);
    EXPECT_TRUE(first->at("token") == str(BuildSettings::clientToken));
    EXPECT_EQ(first->at("user_name").text(), "alice");
    EXPECT_TRUE(first->at("user_password").text() == " pass word ");
    EXPECT_EQ(first->at("rememberpassword").text(), "true");
    EXPECT_EQ(first->at("AutomaticLogin").text(), "false");
    EXPECT_EQ(first->at("client_type").text(), "launcher");
    EXPECT_EQ(first->at("launcher_device_id").text(), "device-1");
    EXPECT_EQ(first->at("launcher_device_name").text(), localDeviceName());
    // The hardware object passed in is sent unchanged.
    EXPECT_TRUE(first->at("launcher_hardware") == JSONValue::object(hardware));

    auto second = log[1].json();
    ASSERT_TRUE(second);
    // Takeover adds exactly one member, force_takeover, as the text "1".
    auto ten = nine;
    ten["force_takeover"] = S;
    EXPECT_EQ(kinds(*second), ten);
    EXPECT_EQ(second->at("rememberpassword").text(), "false");
    EXPECT_EQ(second->at("force_takeover").text(), "1");
    // Login is sent without a bearer token, because no session exists yet.
    EXPECT_FALSE(log[0].hasHeader("Authorization"));
}

TEST_F(ClientTest, LoginReadsTheSession)
{
    platform.on("POST", loginRoute, Reply::json(validLogin));
    // Each field is converted as follows. The user id "12" becomes the number 12 and the balance
    // 12.50 becomes the text "12.5". Device limit "3" becomes 3. The usage count "x", which is not
    // a number, falls back to 0.
    UserSession session = client.login("alice", "pw", false, false, {});
    EXPECT_EQ(session.userID, 12);
    EXPECT_EQ(session.username, "alice");
    EXPECT_EQ(session.displayName, "爱丽丝");
    EXPECT_EQ(session.email, "a@example.com");
    EXPECT_EQ(session.balance, "12.5");
    EXPECT_EQ(session.logo, "L");
    EXPECT_EQ(session.avatarURL, "https://x/a.png");
    EXPECT_TRUE(session.token == "tok");
    EXPECT_EQ(session.expires, "2026-12-31");
    EXPECT_EQ(session.deviceLimit, 3);
    EXPECT_EQ(session.boundDevices, 1);
    EXPECT_EQ(session.usageCount, 0);
}

TEST_F(ClientTest, LoginReplyTable)
{
    struct Case {
        const char* reply;
        std::string message; // "" when accepted
        std::string code;
    };
    const std::string noSession = "服务器未返回有效的登录会话。";
    // Only success true or "1" is accepted, and a missing success is refused. A
    // user_ApplicationSwitch of 0, "0" or false disables the account; another value passes. The
    // user id must be a whole number above zero, and a token must be present. Otherwise the
    // session error is raised, even when success is true.
    const std::vector<Case> cases = {
        {R"({"success":"1","user_id":5,"launcher_session_token":"t"})", "", ""},
        {R"({"success":true,"user_id":5,"launcher_session_token":"t","user_ApplicationSwitch":"开启"})", "", ""},
        {R"({"success":false,"message":"密码错误","code":"bad_password","user_id":5,"launcher_session_token":"t"})",
         "密码错误", "bad_password"},
        {R"({"user_id":5,"launcher_session_token":"t"})", "服务器拒绝了本次请求。", ""},
        {R"({"success":true,"user_id":5,"launcher_session_token":"t","user_ApplicationSwitch":0})", "该账号已被禁用。",
         "account_disabled"},
        {R"({"success":true,"user_id":5,"launcher_session_token":"t","user_ApplicationSwitch":"0"})", "该账号已被禁用。",
         "account_disabled"},
        {R"({"success":true,"user_id":5,"launcher_session_token":"t","user_ApplicationSwitch":false})", "该账号已被禁用。",
         "account_disabled"},
        {R"({"success":true,"user_id":0,"launcher_session_token":"t"})", noSession, ""},
        {R"({"success":true,"user_id":-3,"launcher_session_token":"t"})", noSession, ""},
        {R"({"success":true,"user_id":"","launcher_session_token":"t"})", noSession, ""},
        {R"({"success":true,"user_id":5.5,"launcher_session_token":"t"})", noSession, ""},
        {R"({"success":true,"user_id":5})", noSession, ""},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& testCase = cases[index];
        // Cases are named by index rather than by reply text, so tokens stay out of the test
        // output.
        SCOPED_TRACE("case " + std::to_string(index)); // the replies hold session tokens: not printed
        platform.on("POST", loginRoute, Reply::json(testCase.reply));
        if (testCase.message.empty()) {
            EXPECT_EQ(client.login("u", "p", false, false, {}).userID, 5);
            continue;
        }
        LauncherError error = errorOf([&] { client.login("u", "p", false, false, {}); });
        EXPECT_EQ(error.message, testCase.message);
        EXPECT_EQ(error.code, testCase.code);
        EXPECT_EQ(error.status, 0);
    }
}

TEST_F(ClientTest, LoginConflictComesFromThePipeline)
{
    // The conflict code comes from the shared 409 handling in request, not from the login reply
    // reader. The 409 status is therefore kept.
    platform.on("POST", loginRoute, Reply::json(R"({"launcher_session_conflict":1})", 409));
    LauncherError error = errorOf([&] { client.login("u", "p", false, false, {}); });
    EXPECT_EQ(error.code, "login_conflict");
    EXPECT_EQ(error.status, 409);
}

TEST(LoginReply, UsernameFallsBackToUserName)
{
    // An empty user_login falls back to user_name. The user id "+7", with a plus sign, reads as 7,
    // and a missing display name gives an empty one.
    UserSession session = userSessionFromLoginReply(
        *decodeObject(R"({"user_id":"+7","launcher_session_token":"t","user_login":"","user_name":"bob"})"));
    EXPECT_EQ(session.userID, 7);
    EXPECT_EQ(session.username, "bob");
    EXPECT_EQ(session.displayName, "");
}

TEST_F(ClientTest, ValidateBodyAndReplies)
{
    platform.on("POST", validateRoute, Reply::json(R"({"success":true,"session_valid":"true"})"));
    client.validate(user);
    auto body = onlyRequest().json();
    ASSERT_TRUE(body);
    // Validation sends user_id as a JSON number, while the token and device members are text.
    EXPECT_EQ(kinds(*body), (std::map<std::string, JSONValue::Kind>{{"token", S},
                                                                     {"user_id", N},
                                                                     {"launcher_session_token", S},
                                                                     {"launcher_device_id", S},
                                                                     {"launcher_device_name", S}}));
    EXPECT_TRUE(body->at("user_id") == JSONValue::fromLong(42));
    EXPECT_EQ(body->at("launcher_device_name").text(), localDeviceName());

    // A missing session_valid, success false, and a disabled application switch all give the same
    // outcome. The client reports session_invalid with status 401 even though the HTTP reply was a
    // 200, so invalidSession() holds.
    for (const char* refused : {R"({"success":true,"message":"ok"})", R"({"success":false,"session_valid":true})",
                                R"({"success":true,"session_valid":true,"user_ApplicationSwitch":"off"})"}) {
        SCOPED_TRACE(refused);
        platform.on("POST", validateRoute, Reply::json(refused));
        LauncherError error = errorOf([&] { client.validate(user); });
        EXPECT_EQ(error.message, "登录已过期或已在其他设备登录，请重新登录。");
        EXPECT_EQ(error.code, "session_invalid");
        EXPECT_EQ(error.status, 401);
        EXPECT_TRUE(error.invalidSession());
    }
}

TEST_F(ClientTest, LogoutBodyAndReplies)
{
    // A reply with only a message and no "success" member is accepted as a completed logout.
    platform.on("POST", logoutRoute, Reply::json(R"({"message":"已退出"})"));
    client.logout(user);
    auto body = onlyRequest().json();
    ASSERT_TRUE(body);
    EXPECT_EQ(kinds(*body),
              (std::map<std::string, JSONValue::Kind>{{"token", S}, {"user_id", N}, {"launcher_session_token", S}}));

    platform.on("POST", logoutRoute, Reply::json(R"({"success":true})"));
    client.logout(user);

    // A plain refusal is not reported as a completed sign-out.
    platform.on("POST", logoutRoute, Reply::json(R"({"success":false,"message":"会话未结束","code":"logout_failed"})"));
    // An explicit success:false is raised with the server's message and code. It is not an invalid
    // session, so callers do not treat it as a sign-out.
    LauncherError refused = errorOf([&] { client.logout(user); });
    EXPECT_EQ(refused.message, "会话未结束");
    EXPECT_EQ(refused.code, "logout_failed");
    EXPECT_FALSE(refused.invalidSession());

    // A non-JSON 503 keeps its HTTP status in the error.
    platform.on("POST", logoutRoute, Reply::text("down", 503));
    EXPECT_EQ(errorOf([&] { client.logout(user); }).status, 503);
}
