/*
 * Builds the launcher's JSON calls to the platform's web routes and turns each reply into a result
 * or a LauncherError. Every call goes through request, which keeps the resolved address on the
 * configured base host, port and https scheme, sends a POST when there is a body and a GET
 * otherwise, and maps the HTTP status, the reply size and the reply shape to errors. Calls made
 * for a signed-in user go through gameRequest, which writes the user's identity and this device's
 * ID into the body, sends the token as a bearer, and returns the reply's "data" object. Account
 * and catalog calls instead carry the build's client token in the body, and most of them are
 * judged by the reply's "success" flag.
 */
#include <LauncherKit/APIClient.h>
#include <LauncherKit/BuildSettings.h>
#include <LauncherKit/DeviceInfo.h>

#include <charconv>

namespace LauncherKit {

namespace {

// Paths relative to configuration_.apiBaseURL; request only accepts such single-slash absolute
// paths, never full URLs.
constexpr std::string_view versionsRoute = "/wp-json/tarvo/v1/versions";
constexpr std::string_view catalogRoute = "/wp-json/nexo/api/ReadALLContentsTable";
constexpr std::string_view registrationRoute = "/wp-json/nexo/api/nexo_user_return";
constexpr std::string_view loginRoute = "/wp-json/nexo/api/user_login";
constexpr std::string_view validateRoute = "/wp-json/nexo/api/launcher_session_validate";
constexpr std::string_view logoutRoute = "/wp-json/nexo/api/launcher_logout";
constexpr std::string_view quizIncomeRoute = "/wp-json/tarvo/v1/launcher/quiz-income/claim";
constexpr std::string_view quizHistoryRoute = "/wp-json/tarvo/v1/quiz/history";

// Raises every error in this file as a LauncherError; with the defaults the error carries an empty
// code and status 0, which is how checks made on the client side are reported.
[[noreturn]] void fail(std::string_view message, std::string code = {}, std::int64_t status = 0)
{
    throw LauncherError(std::string(message), std::move(code), status);
}

// 24 bytes hold any int64 (at most 20 characters with the sign), so to_chars cannot run out of
// room; the output has no locale effects, e.g. 404 gives "404".
std::string decimal(std::int64_t value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

JSONValue text(std::string_view value)
{
    return JSONValue::string(std::string(value));
}

// The build's client token, sent as the "token" field of account, catalog and session bodies.
JSONValue clientToken()
{
    return text(BuildSettings::clientToken);
}

bool hasMember(const JSONObject& object, std::string_view key)
{
    return object.find(key) != object.end();
}

// True when the reply's "code" is the JSON number 0 (the text "0" does not count).
bool codeIsZero(const JSONObject& reply)
{
    auto found = reply.find("code");
    return found != reply.end() && found->second.integer() == 0;
}

// A missing key and a value of the wrong kind both give false, so callers treat them alike.
bool isArray(const JSONObject& object, std::string_view key)
{
    auto found = object.find(key);
    return found != object.end() && found->second.kind() == JSONValue::Kind::array;
}

// A UUID in its text form (8-4-4-4-12 hexadecimal digits, either case), lower-cased.
std::optional<std::string> canonicalUUID(std::string_view text)
{
    // Checking the length first fixes the hyphen positions below at 8, 13, 18 and 23.
    if (text.size() != 36)
        return std::nullopt;
    std::string result;
    result.reserve(36);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
            result += c;
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
            result += c;
        } else if (c >= 'A' && c <= 'F') {
            // Upper-case hex digits are folded, so an ID written in either case yields the same
            // string and compares equal in quizReview.
            result += static_cast<char>(c - 'A' + 'a');
        } else {
            return std::nullopt;
        }
    }
    return result;
}

} // namespace

// Without a given session a private HTTPSession is created, so http_ is never null; passing one in
// lets several clients share its pool of connections.
APIClient::APIClient(LauncherConfiguration configuration, std::string deviceID, std::string launcherVersion,
                     std::shared_ptr<const HTTPSession> session)
    : configuration_(std::move(configuration))
    , deviceID_(std::move(deviceID))
    , launcherVersion_(std::move(launcherVersion))
    , http_(session ? std::move(session) : std::make_shared<const HTTPSession>())
{
}

JSONObject APIClient::request(std::string_view route, const std::optional<JSONObject>& body,
                              const std::optional<std::string>& bearer,
                              const std::optional<std::string>& idempotencyKey, std::stop_token stop) const
{
    constexpr std::string_view invalidRoute = "接口地址无效。";
    // "//host/x" would resolve as a network-path reference to another host, so only a path with a
    // single leading slash is accepted.
    if (!route.starts_with('/') || route.starts_with("//"))
        fail(invalidRoute);
    const URL& base = configuration_.apiBaseURL;
    auto address = base.resolve(route);
    if (!address)
        fail(invalidRoute);
    // Checked again after resolution, so no route can move the request to another host, another
    // port or plain http.
    if (address->host != base.host || address->scheme != "https" || address->port != base.port)
        fail(invalidRoute);

    HTTPRequest request;
    // The presence of a body, not the route, chooses the method.
    request.method = body ? "POST" : "GET";
    request.url = address->text();
    request.headers.emplace_back("Accept", "application/json");
    request.headers.emplace_back("User-Agent", "CorvaneMac/" + launcherVersion_ + " (macOS)");
    if (body) {
        request.body = encode(*body);
        request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    }
    if (bearer)
        request.headers.emplace_back("Authorization", "Bearer " + *bearer);
    if (idempotencyKey)
        request.headers.emplace_back("Idempotency-Key", *idempotencyKey);

    HTTPTransferOptions transfer;
    // The transport stops reading past maximumReplyBytes; that case gets its own message, while
    // every other transport failure becomes the generic network error.
    transfer.maxBodyBytes = maximumReplyBytes;
    HTTPResponse response;
    try {
        response = http_->perform(request, stop, transfer);
    } catch (const HTTPTransportError& error) {
        if (error.kind == HTTPTransportError::Kind::bodyTooLarge)
            fail("服务器响应过大。");
        throw error.launcherError();
    }
    // Checked again after the transfer, so a stop that comes while the reply completes still ends
    // the call as cancelled instead of returning data.
    throwIfCancelled(stop);

    // A status outside three digits, including 0 when no status line was parsed, counts as an
    // invalid reply.
    if (response.status < 100 || response.status > 999)
        fail("服务器响应无效。");
    // A second bound on the body itself, independent of the transport's limit.
    if (response.body.size() > maximumReplyBytes)
        fail("服务器响应过大。");

    // A body that is not a JSON object becomes an empty object, so the checks below still run: a
    // 2xx with such a body fails, and an error status falls back to the HTTP-code message.
    JSONObject reply = decodeObject(response.body).value_or(JSONObject{});
    const std::string message = Dictionary::text(reply, "message");
    // Checked before the success range, so this conflict gets its own code "login_conflict" and
    // status 409 whatever the reply's own "code" says.
    if (response.status == 409 && Dictionary::boolValue(reply, "launcher_session_conflict", false))
        fail(message.empty() ? "账号已在其他设备登录。继续登录会使该设备退出。" : message, "login_conflict", 409);
    if (response.status >= 200 && response.status <= 299) {
        if (reply.empty())
            fail("服务器未返回有效数据。");
        return reply;
    }
    // E.g. a 503 with no "message" gives the generic text containing "HTTP 503", together with the
    // reply's "code" if it has one.
    if (message.empty())
        fail("服务器暂时不可用（HTTP " + decimal(response.status) + "），请稍后重试。", Dictionary::text(reply, "code"),
             response.status);
    fail(message, Dictionary::text(reply, "code"), response.status);
}

// Turns a failed check into a LauncherError with the server's message and code, or a default
// message; the status is 0 because the HTTP exchange itself succeeded.
void APIClient::ensureSuccess(const JSONObject& reply, bool success)
{
    if (success)
        return;
    std::string message = Dictionary::text(reply, "message");
    if (message.empty())
        message = "服务器拒绝了本次请求。";
    throw LauncherError(std::move(message), Dictionary::text(reply, "code"), 0);
}

// The identity keys are assigned after the caller's fields, so they overwrite any of the same
// name, and the body always carries the current session and device.
JSONObject APIClient::gameRequest(std::string_view route, const UserSession& user, JSONObject body,
                                  std::stop_token stop) const
{
    body["launcherUserId"] = JSONValue::fromLong(user.userID);
    body["launcherUsername"] = JSONValue::string(user.username);
    body["launcherDisplayName"] = JSONValue::string(user.displayName);
    body["launcherSessionToken"] = JSONValue::string(user.token);
    body["launcherDeviceId"] = JSONValue::string(deviceID_);

    // The token travels twice: in the body as launcherSessionToken and as the bearer header.
    JSONObject reply = request(route, body, user.token, std::nullopt, stop);
    ensureSuccess(reply, codeIsZero(reply) && hasMember(reply, "data"));
    // This find relies on ensureSuccess having thrown when "data" is absent.
    const JSONValue& data = reply.find("data")->second;
    // Callers get "data" itself; an array, null or scalar in its place is rejected.
    if (data.kind() != JSONValue::Kind::object)
        fail("服务器数据格式无效。");
    return data.object();
}

// ---- Account namespace ----

std::string APIClient::requestRegistrationCode(std::string_view email, std::stop_token stop) const
{
    // The string returned by validatedEmail, not the raw input, is what the server receives.
    const std::string address = AccountRegistration::validatedEmail(email);
    JSONObject body{
        {"token", clientToken()},
        {"action", text("verification")},
        {"email", text(address)},
    };
    JSONObject reply = request(registrationRoute, body, std::nullopt, std::nullopt, stop);
    ensureSuccess(reply, Dictionary::boolValue(reply, "success", false));
    std::string message = Dictionary::text(reply, "message");
    // The server's own wording is shown when it sends one, else a default confirmation.
    return message.empty() ? std::string("验证码已发送，请检查邮箱。") : message;
}

// Uses the same route as requestRegistrationCode; the "action" field tells the two calls apart.
void APIClient::registerAccount(const AccountRegistration& registration, std::stop_token stop) const
{
    JSONObject body{
        {"token", clientToken()},
        {"action", text("reg")},
        {"user_name", text(registration.username())},
        {"email", text(registration.email())},
        {"password", text(registration.password())},
        {"verification_code", text(registration.verificationCode())},
    };
    JSONObject reply = request(registrationRoute, body, std::nullopt, std::nullopt, stop);
    ensureSuccess(reply, Dictionary::boolValue(reply, "success", false));
}

// Flags are sent as the strings "true"/"false", not JSON booleans. With takeover the body also
// gets "force_takeover" = "1"; without it, a session on another device comes back from request as
// the 409 "login_conflict" error.
UserSession APIClient::login(std::string_view username, std::string_view password, bool remember, bool takeover,
                             const JSONObject& hardware, std::stop_token stop) const
{
    JSONObject body{
        {"token", clientToken()},
        {"user_name", text(username)},
        {"user_password", text(password)},
        {"rememberpassword", text(remember ? "true" : "false")},
        {"AutomaticLogin", text("false")},
        {"client_type", text("launcher")},
        {"launcher_device_id", text(deviceID_)},
        {"launcher_device_name", text(localDeviceName())},
        {"launcher_hardware", JSONValue::object(hardware)},
    };
    if (takeover)
        body["force_takeover"] = text("1");
    JSONObject reply = request(loginRoute, body, std::nullopt, std::nullopt, stop);
    ensureSuccess(reply, Dictionary::boolValue(reply, "success", false));
    // A missing "user_ApplicationSwitch" counts as enabled; only an explicit false refuses the
    // account as disabled.
    if (!Dictionary::boolValue(reply, "user_ApplicationSwitch", true))
        fail("该账号已被禁用。", "account_disabled", 0);
    return userSessionFromLoginReply(reply);
}

// Requires a positive user ID and a non-empty session token, else throws; the other fields are
// copied as the reply gives them.
UserSession userSessionFromLoginReply(const JSONObject& json)
{
    // The ID is read as text and then parsed, e.g. "42" gives 42, while "0" or a negative number
    // is rejected below.
    auto userID = parseInteger(Dictionary::text(json, "user_id"));
    const std::string token = Dictionary::text(json, "launcher_session_token");
    if (!userID || *userID <= 0 || token.empty())
        fail("服务器未返回有效的登录会话。");
    UserSession session;
    session.userID = *userID;
    session.username = Dictionary::text(json, {"user_login", "user_name"});
    session.displayName = Dictionary::text(json, "display_name");
    session.email = Dictionary::text(json, "user_email");
    session.balance = Dictionary::text(json, "balance");
    session.logo = Dictionary::text(json, "user_logo");
    session.avatarURL = Dictionary::text(json, "avatar_url");
    session.token = token;
    session.expires = Dictionary::text(json, "launcher_session_expires");
    session.deviceLimit = Dictionary::intValue(json, "user_LimitingDevice");
    session.boundDevices = Dictionary::intValue(json, "user_BoundDeviceCount");
    session.usageCount = Dictionary::intValue(json, "user_Numberofuses");
    return session;
}

// Sends the stored session with this device's ID and name; a missing "success" or "session_valid"
// counts as invalid, and every invalid case is raised with code "session_invalid" and status 401.
void APIClient::validate(const UserSession& user, std::stop_token stop) const
{
    JSONObject body{
        {"token", clientToken()},
        {"user_id", JSONValue::fromLong(user.userID)},
        {"launcher_session_token", text(user.token)},
        {"launcher_device_id", text(deviceID_)},
        {"launcher_device_name", text(localDeviceName())},
    };
    JSONObject reply = request(validateRoute, body, std::nullopt, std::nullopt, stop);
    const bool valid = Dictionary::boolValue(reply, "success", false) && Dictionary::boolValue(reply, "session_valid", false)
        && Dictionary::boolValue(reply, "user_ApplicationSwitch", true);
    if (!valid)
        fail("登录已过期或已在其他设备登录，请重新登录。", "session_invalid", 401);
}

// The token is sent only in the body here, not as a bearer header.
void APIClient::logout(const UserSession& user, std::stop_token stop) const
{
    JSONObject body{
        {"token", clientToken()},
        {"user_id", JSONValue::fromLong(user.userID)},
        {"launcher_session_token", text(user.token)},
    };
    JSONObject reply = request(logoutRoute, body, std::nullopt, std::nullopt, stop);
    // An explicit refusal means the session may still be live on the platform: say so rather
    // than report a sign-out that did not happen. A reply without "success" counts as done.
    ensureSuccess(reply, Dictionary::boolValue(reply, "success", true));
}

// ---- Catalog, release, versions ----

GameCatalog APIClient::catalog(std::stop_token stop) const
{
    JSONObject body{
        {"token", clientToken()},
        {"tablename", text("application")},
        {"dbname", text(BuildSettings::contentDatabase)},
    };
    // The table and database names in the body select which content list the catalog route
    // returns.
    JSONObject reply = request(catalogRoute, body, std::nullopt, std::nullopt, stop);
    std::optional<GameCatalog> entry;
    try {
        entry = GameCatalog::fromReply(reply);
    } catch (const DecodingError& error) {
        // The JSON reader's own description, carried as the one error type callers handle.
        throw LauncherError(error.what(), "", 0);
    }
    // An empty result means the expected game is missing from a well-formed catalog, which is kept
    // apart from a malformed reply.
    if (!entry)
        fail("游戏目录中暂未找到澜川能城。");
    return *entry;
}

// The platform string follows configuration_.packagePlatform, and installedVersion is added only
// when the caller knows it.
GameRelease APIClient::release(const UserSession& user, const std::optional<std::string>& installedVersion,
                               std::stop_token stop) const
{
    JSONObject body{
        {"platform", text(configuration_.packagePlatform == GamePlatform::macOS ? "macos" : "windows")},
    };
    if (installedVersion)
        body["installedVersion"] = text(*installedVersion);
    // gameReleasePath comes from the configuration, yet still passes request's host, port and
    // scheme checks.
    JSONObject data = gameRequest(configuration_.gameReleasePath, user, std::move(body), stop);
    return GameRelease::fromJSON(data, configuration_.packagePlatform, configuration_.apiBaseURL);
}

// A credential-free GET whose reply must carry code 0; the rows under data.updateDocuments are
// decoded and sorted newest first.
std::vector<VersionRecord> APIClient::versions(std::stop_token stop) const
{
    JSONObject reply = request(versionsRoute, std::nullopt, std::nullopt, std::nullopt, stop);
    ensureSuccess(reply, codeIsZero(reply));
    std::vector<VersionRecord> records;
    for (const JSONObject& row : Dictionary::rows(Dictionary::object(reply, "data"), "updateDocuments"))
        records.push_back(VersionRecord::fromJSON(row));
    VersionRecord::sortNewestFirst(records);
    return records;
}

// ---- Leaderboards ----

RankingSnapshot APIClient::rankingSnapshot(RankingMetric metric, const UserSession* user, std::stop_token stop) const
{
    // A metric that needs login fails here, before any network call, when no user is given.
    if (metric.requiresLogin() && !user)
        fail("登录后查看" + std::string(metric.heading()) + "。", "login_required", 0);
    // With a user, an authenticated metric goes through gameRequest with a "limit" body; in every
    // other allowed case the same path is fetched by a plain GET.
    if (metric.authenticatedRequest() && user) {
        JSONObject body{{"limit", JSONValue::fromInt(metric.limit())}};
        return RankingSnapshot::fromData(gameRequest(metric.path(), *user, std::move(body), stop), metric);
    }
    JSONObject reply;
    try {
        reply = request(metric.path(), std::nullopt, std::nullopt, std::nullopt, stop);
    } catch (const LauncherError& error) {
        // Only a 404 for the tax board is reworded, as a board not yet open; every other error is
        // rethrown unchanged.
        if (error.status == 404 && metric == RankingMetric::tax)
            fail("缴税榜尚未开放，请等待官网更新。", "", 404);
        throw;
    }
    ensureSuccess(reply, !reply.empty() && codeIsZero(reply));
    return RankingSnapshot::fromData(Dictionary::object(reply, "data"), metric);
}

// Passes no user, so a metric that requires login throws "login_required" here.
std::vector<RankingRow> APIClient::rankings(RankingMetric metric, std::stop_token stop) const
{
    return rankingSnapshot(metric, nullptr, stop).rows;
}

// ---- Player data ----

JSONObject APIClient::claimQuizIncome(const UserSession& user, std::stop_token stop) const
{
    // The "surface" field is the only caller-specific input; a reply whose "target" is not
    // "earned_grid_vouchers" is treated as an incompatible service.
    JSONObject data = gameRequest(quizIncomeRoute, user, JSONObject{{"surface", text("launcher")}}, stop);
    if (Dictionary::text(data, "target") != "earned_grid_vouchers")
        fail("答题奖励服务版本不兼容，请稍后重试。");
    return data;
}

// Unlike gameRequest, this is a GET that returns the whole reply rather than "data", once "maps"
// is an array.
JSONObject APIClient::terrainMaps(const UserSession& user, std::stop_token stop) const
{
    // decimal emits only digits and a sign, so the query needs no escaping.
    const std::string route = "/wp-json/kqm/v1/maps?launcherUserId=" + decimal(user.userID);
    JSONObject reply = request(route, std::nullopt, user.token, std::nullopt, stop);
    if (!isArray(reply, "maps"))
        fail("官网暂未返回地图列表。");
    return reply;
}

std::vector<JSONObject> APIClient::quizHistory(const UserSession& user, std::stop_token stop) const
{
    // An empty body is enough, since gameRequest adds the identity fields.
    JSONObject data = gameRequest(quizHistoryRoute, user, JSONObject{}, stop);
    if (!isArray(data, "history"))
        fail("答题记录格式无效。");
    return Dictionary::rows(data, "history");
}

std::vector<JSONObject> APIClient::quizReview(const UserSession& user, std::string_view attempt,
                                              std::stop_token stop) const
{
    // Canonicalising before the ID goes into the path means only hex digits and hyphens ever enter
    // the route.
    auto attemptID = canonicalUUID(attempt);
    if (!attemptID)
        fail("试卷编号无效。");
    const std::string route = "/wp-json/tarvo/v1/quiz/attempts/" + *attemptID + "/review";
    JSONObject data = gameRequest(route, user, JSONObject{}, stop);
    // The echoed attemptId is canonicalised too, so a difference in case still matches, while a
    // missing or malformed one gives nullopt and fails the comparison.
    if (canonicalUUID(Dictionary::text(data, "attemptId")) != attemptID || !isArray(data, "items"))
        fail("错题与当前试卷不匹配，请重试。");
    return Dictionary::rows(data, "items");
}

} // namespace LauncherKit
