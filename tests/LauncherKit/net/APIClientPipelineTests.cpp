/*
 * Checks the request pipeline of APIClient against a scripted local platform from the
 * ClientFixture. Each test registers a canned Reply for a route with platform.on, sends through
 * client.request or client.gameRequest, and then inspects either the LauncherError captured by
 * errorOf or the requests the platform logged. Reply handling is covered in a fixed order: size
 * limit, then status, then body shape. Request handling covers route checks, headers, time limits,
 * cancellation, the game envelope and the identity members it adds. The tests share one fixture
 * client and platform, so each case re-registers its route before sending.
 */
#include "ClientFixture.h"

#include <thread>

using namespace ClientTesting;
using namespace std::chrono_literals;

namespace {

constexpr const char* route = "/wp-json/tarvo/v1/probe";

// One row of the failure table. An empty code means the error carries no code, and a status of 0
// means no HTTP status was reported.
struct FailureCase {
    const char* name;
    Reply reply;
    std::string message;
    std::string code;
    std::int64_t status;
};

} // namespace

TEST_F(ClientTest, ReplyFailureTable)
{
    // 8'388'609 is 8 × 1024 × 1024 + 1, one byte over the read limit. The second row shows the
    // size check runs before the status is looked at, so a 500 still reports the size message with
    // status 0. A non-2xx reply gets the generic message with its status, unless it carries JSON
    // with a message. A 409 becomes login_conflict only when launcher_session_conflict is truthy
    // ("1", true).
    const std::vector<FailureCase> cases = {
        {"body one byte over 8 MiB", Reply::sized(8'388'609), "服务器响应过大。", "", 0},
        {"over 8 MiB beats the status", Reply::sized(8'388'609, 500), "服务器响应过大。", "", 0},
        {"200 with an array", Reply::json("[1,2]"), "服务器未返回有效数据。", "", 0},
        {"200 with an empty object", Reply::json("{}"), "服务器未返回有效数据。", "", 0},
        {"200 with no body", Reply::empty(200), "服务器未返回有效数据。", "", 0},
        {"200 with HTML", Reply::text("<html>ok</html>"), "服务器未返回有效数据。", "", 0},
        {"500 with HTML", Reply::text("<html>oops</html>", 500), "服务器暂时不可用（HTTP 500），请稍后重试。", "", 500},
        {"302 redirect", Reply::redirect("https://127.0.0.1:1/elsewhere"), "服务器暂时不可用（HTTP 302），请稍后重试。", "", 302},
        {"404 with message and code", Reply::json(R"({"code":"rest_no_route","message":"没有路由"})", 404), "没有路由",
         "rest_no_route", 404},
        {"numeric message and code", Reply::json(R"({"code":1001,"message":12})", 400), "12", "1001", 400},
        {"409 with the flag as text 1", Reply::json(R"({"launcher_session_conflict":"1"})", 409),
         "账号已在其他设备登录。继续登录会使该设备退出。", "login_conflict", 409},
        {"409 with the flag and a message", Reply::json(R"({"launcher_session_conflict":true,"message":"被占用"})", 409),
         "被占用", "login_conflict", 409},
        {"409 without the flag", Reply::json(R"({"code":"busy","message":"冲突"})", 409), "冲突", "busy", 409},
        {"409 with the flag false", Reply::json(R"({"launcher_session_conflict":false})", 409),
         "服务器暂时不可用（HTTP 409），请稍后重试。", "", 409},
        {"401 with a message", Reply::json(R"({"code":"x","message":"请重新登录"})", 401), "请重新登录", "x", 401},
        {"dropped connection", Reply::drop(), "无法连接服务器，请检查网络后重试。", "network", 0},
    };
    // The same route is re-registered on every pass, so each case replaces the previous reply.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        platform.on("GET", route, testCase.reply);
        LauncherError error = errorOf([&] { client.request(route); });
        EXPECT_EQ(error.message, testCase.message);
        EXPECT_EQ(error.code, testCase.code);
        EXPECT_EQ(error.status, testCase.status);
    }
    // A 401 error must report invalidSession() even when its message comes from the body.
    platform.on("GET", route, Reply::json(R"({"message":"x"})", 401));
    EXPECT_TRUE(errorOf([&] { client.request(route); }).invalidSession());
}

TEST_F(ClientTest, ReplyOfExactlyEightMiBIsRead)
{
    // 8'388'608 bytes is exactly the limit, so the body is read. The expected pad length is 10
    // less than the whole body, which is the length of {"pad":""}.
    platform.on("GET", route, Reply::sized(8'388'608));
    JSONObject reply = client.request(route);
    EXPECT_EQ(Dictionary::text(reply, "pad").size(), 8'388'608u - 10);
}

TEST_F(ClientTest, SuccessfulReplyIsTheObjectEvenWhenItSaysFailure)
{
    // The pipeline does not interpret "success". A 2xx object is returned as is, and the number 7
    // is read back as the text "7".
    platform.on("GET", route, Reply::json(R"({"success":false,"code":7})", 201));
    JSONObject reply = client.request(route);
    EXPECT_EQ(Dictionary::text(reply, "code"), "7");
}

TEST_F(ClientTest, BadRoutesFailBeforeAnythingIsSent)
{
    // A route without a leading slash, a protocol-relative "//host" route and an empty route are
    // all refused locally. The request count of zero proves nothing reached the network.
    for (const char* bad : {"wp-json/tarvo/v1/x", "//evil.example/x", ""}) {
        SCOPED_TRACE(bad);
        LauncherError error = errorOf([&] { client.request(bad); });
        EXPECT_EQ(error.message, "接口地址无效。");
        EXPECT_EQ(error.code, "");
        EXPECT_EQ(error.status, 0);
    }
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST_F(ClientTest, RouteReplacesThePathOfTheBaseAddress)
{
    // The base address has its own path, /api/base/. The route replaces that path rather than
    // being appended to it, and its query is split off into the query part.
    APIClient withPath(configurationFor(platform.baseURL() + "/api/base/"), "device-1", "1.2.3", session);
    platform.on("GET", "/wp-json/x", Reply::json(R"({"ok":1})"));
    withPath.request("/wp-json/x?a=1&b=2");
    auto sent = onlyRequest();
    EXPECT_EQ(sent.path, "/wp-json/x");
    EXPECT_EQ(sent.query, "a=1&b=2");
}

TEST_F(ClientTest, GetWithoutBodyAndPostWithEmptyBody)
{
    // "*" matches any method. A missing body sends a GET, and an empty JSONObject sends a POST
    // with "{}".
    platform.on("*", route, Reply::json(R"({"ok":1})"));
    client.request(route);
    client.request(route, JSONObject{});
    auto log = platform.requests();
    ASSERT_EQ(log.size(), 2u);

    EXPECT_EQ(log[0].method, "GET");
    // A plain GET carries no body headers and no credentials: no Authorization, Idempotency-Key or
    // Cookie header.
    EXPECT_FALSE(log[0].hasHeader("Content-Type"));
    EXPECT_EQ(log[0].body, "");
    EXPECT_FALSE(log[0].hasHeader("Authorization"));
    EXPECT_FALSE(log[0].hasHeader("Idempotency-Key"));
    EXPECT_FALSE(log[0].hasHeader("Cookie"));

    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].body, "{}");
    EXPECT_EQ(log[1].header("Content-Type"), "application/json; charset=utf-8");

    // Accept and the User-Agent built from the version passed to the client appear on every
    // request, whatever the method.
    for (const auto& sent : log) {
        EXPECT_EQ(sent.header("Accept"), "application/json");
        EXPECT_EQ(sent.header("User-Agent"), "CorvaneMac/1.2.3 (macOS)");
    }
}

TEST_F(ClientTest, BearerAndIdempotencyKeyHeaders)
{
    platform.on("*", route, Reply::json(R"({"ok":1})"));
    // The third argument is the bearer token and the fourth is the idempotency key. The second
    // call passes an empty token and no key.
    client.request(route, std::nullopt, std::string("abc"), std::string("key-1"));
    client.request(route, std::nullopt, std::string(""));
    auto log = platform.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].header("Authorization") == "Bearer abc");
    EXPECT_EQ(log[0].header("Idempotency-Key"), "key-1");
    EXPECT_TRUE(log[1].hasHeader("Authorization")); // an empty token is still sent
    EXPECT_FALSE(log[1].hasHeader("Idempotency-Key"));
}

// A token comes from the platform; a line break in it must not add headers of its own.
TEST_F(ClientTest, HeaderValuesWithLineBreaksAreNeverSent)
{
    platform.on("*", route, Reply::json(R"({"ok":1})"));
    // CRLF, a lone LF and a lone CR are each refused. The failure is reported like a network error
    // (code "network", status 0), not as a route error.
    for (const char* bearer : {"abc\r\nX-Injected: 1", "abc\nX-Injected: 1", "abc\rX-Injected: 1"}) {
        LauncherError error = errorOf([&] { client.request(route, std::nullopt, std::string(bearer)); });
        EXPECT_EQ(error.code, "network");
        EXPECT_EQ(error.status, 0);
    }
    // gameRequest puts the session token into a header too, so a line break there must be caught
    // the same way.
    UserSession injected = user;
    injected.token = "t\r\nX-Injected: 1";
    EXPECT_EQ(errorOf([&] { client.gameRequest(route, injected, {}); }).code, "network");
    // Zero requests shows every refusal happened before sending.
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST_F(ClientTest, TimeOutsAreNetworkFailures)
{
    // The reply is delayed 2 s. Each client has one limit well under that (200 ms "idle" or 300 ms
    // "whole") and the other at 10 s, so either limit alone must trigger the timeout message.
    platform.on("GET", route, Reply::json(R"({"ok":1})").after(2s));
    APIClient idle = clientWith(200ms, 10s);
    APIClient whole = clientWith(10s, 300ms);
    for (APIClient* limited : {&idle, &whole}) {
        LauncherError error = errorOf([&] { limited->request(route); });
        EXPECT_EQ(error.message, "连接服务器超时，请检查网络后重试。");
        EXPECT_EQ(error.code, "network");
        EXPECT_EQ(error.status, 0);
    }
}

TEST_F(ClientTest, UnreachableServerIsANetworkFailure)
{
    // Port 1 on the loopback address has nothing listening, so the connection fails outright
    // rather than timing out.
    APIClient nowhere(configurationFor("https://127.0.0.1:1"), "device-1", "1.2.3", session);
    LauncherError error = errorOf([&] { nowhere.request(route); });
    EXPECT_EQ(error.message, "无法连接服务器，请检查网络后重试。");
    EXPECT_EQ(error.code, "network");
}

TEST_F(ClientTest, CancellationWhileWaitingIsNotAnError)
{
    platform.on("GET", route, Reply::json(R"({"ok":1})"));
    // The gate holds the request at the platform, so the client is waiting when the stop is
    // requested.
    auto gate = platform.hold("GET", route);
    std::stop_source stop;
    // The canceller waits until one request has arrived before stopping. Without this, the stop
    // could land before sending and test a different path.
    std::thread canceller([&] {
        gate->waitForArrivals(1);
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    // Cancellation surfaces as OperationCancelled, not LauncherError. The 2 s bound checks that
    // the wait ends promptly rather than when the held reply would complete.
    EXPECT_THROW(client.request(route, std::nullopt, std::nullopt, std::nullopt, stop.get_token()), OperationCancelled);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // The gate is released only after the check, so the held server-side request does not stay
    // blocked after the test.
    gate->release();
}

TEST_F(ClientTest, GameRequestIdentityMembersReplaceTheCallers)
{
    platform.on("POST", route, Reply::json(R"({"code":0,"data":{"value":5}})"));
    // The caller's body tries to set three identity members. gameRequest must overwrite them and
    // keep unrelated members such as "extra".
    JSONObject body = object(R"({"launcherUserId":"999","launcherUsername":"other","launcherDeviceId":"x","extra":[1]})");
    // On a code-0 envelope, gameRequest returns only the "data" object, so "value" is read
    // directly.
    JSONObject data = client.gameRequest(route, user, body);
    EXPECT_EQ(Dictionary::intValue(data, "value"), 5);

    auto sent = onlyRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_TRUE(sent.header("Authorization") == "Bearer " + user.token);
    auto json = sent.json();
    ASSERT_TRUE(json);
    const JSONObject& members = *json;
    // There are six members: the five identity members the client sets plus the caller's "extra".
    // launcherUserId is the fixture user's numeric id 42, not the caller's text "999".
    EXPECT_EQ(members.size(), 6u);
    EXPECT_TRUE(members.at("launcherUserId") == JSONValue::fromLong(42)); // a number, not the caller's text
    EXPECT_EQ(members.at("launcherUsername").text(), "grid_master");
    EXPECT_EQ(members.at("launcherDisplayName").text(), "电网大师");
    EXPECT_TRUE(members.at("launcherSessionToken").text() == user.token);
    EXPECT_EQ(members.at("launcherDeviceId").text(), "device-1");
    EXPECT_EQ(members.at("extra").array().size(), 1u);
}

TEST_F(ClientTest, GameRequestEnvelopeTable)
{
    struct Case {
        const char* reply;
        std::string message;
        std::string code;
    };
    // With code 0, "data" must be an object; null or an array gives the format error. The text "0"
    // is not accepted as code 0 and is reported as the error code. A message in the envelope
    // replaces the default refusal text. A missing code refuses with an empty code.
    const std::vector<Case> cases = {
        {R"({"code":0,"data":null})", "服务器数据格式无效。", ""},
        {R"({"code":0,"data":[1]})", "服务器数据格式无效。", ""},
        {R"({"code":"0","data":{"a":1}})", "服务器拒绝了本次请求。", "0"},
        {R"({"code":"0","data":{"a":1},"message":"不行"})", "不行", "0"},
        {R"({"code":0,"message":"没有数据"})", "没有数据", "0"},
        {R"({"code":3,"data":{},"message":"已拒绝"})", "已拒绝", "3"},
        {R"({"data":{}})", "服务器拒绝了本次请求。", ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.reply);
        platform.on("POST", route, Reply::json(testCase.reply));
        LauncherError error = errorOf([&] { client.gameRequest(route, user, {}); });
        EXPECT_EQ(error.message, testCase.message);
        EXPECT_EQ(error.code, testCase.code);
        EXPECT_EQ(error.status, 0);
    }
    // The number 0.0 counts as code 0, and an empty data object is returned as an empty result.
    platform.on("POST", route, Reply::json(R"({"code":0.0,"data":{}})"));
    EXPECT_TRUE(client.gameRequest(route, user, {}).empty());
}

TEST_F(ClientTest, ConcurrentRequestsOnOneClient)
{
    // Nine threads share one client, and each reply is delayed 50 ms, so the requests overlap in
    // flight. All nine must succeed.
    platform.on("GET", route, Reply::json(R"({"ok":1})").after(50ms));
    std::vector<std::thread> threads;
    std::atomic<int> successes = 0;
    for (int i = 0; i < 9; ++i)
        threads.emplace_back([&] {
            if (Dictionary::intValue(client.request(route), "ok") == 1)
                ++successes;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(successes.load(), 9);
}
