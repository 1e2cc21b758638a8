#pragma once
// The launcher's only way to the web platform: JSON over HTTPS, every failure turned into one
// LauncherError with a message fit for the user (or OperationCancelled).
//
// Every call blocks the calling thread until the reply is read; run it on a worker thread.
// Every call takes a stop token: a stop request ends the call within about 50 ms with
// OperationCancelled, never with a LauncherError. A client holds no mutable state and may be
// used from any number of threads at once.
#include <LauncherKit/AccountRegistration.h>
#include <LauncherKit/GameCatalog.h>
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/HTTPSession.h>
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/Ranking.h>
#include <LauncherKit/RankingMetric.h>
#include <LauncherKit/UserSession.h>
#include <LauncherKit/VersionRecord.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace LauncherKit {

class APIClient {
public:
    // The largest reply body that is read (8 MiB); one byte more fails.
    static constexpr std::size_t maximumReplyBytes = 8'388'608;

    // `session` is used as given; without one the client builds its own (system trust store,
    // 20 s idle and 35 s whole-request limits).
    APIClient(LauncherConfiguration configuration, std::string deviceID, std::string launcherVersion,
              std::shared_ptr<const HTTPSession> session = nullptr);

    const LauncherConfiguration& configuration() const { return configuration_; }
    const std::string& deviceID() const { return deviceID_; }
    const std::string& launcherVersion() const { return launcherVersion_; }
    // The HTTPS session the client sends through (the given one, or its own).
    const std::shared_ptr<const HTTPSession>& httpSession() const { return http_; }

    // The one pipeline. `route` begins with "/" (and not "//"), optionally with a query, and
    // replaces the path of the configuration's apiBaseURL. A body makes it a POST (an empty
    // object included), no body a GET. Returns the reply's JSON object, never empty.
    JSONObject request(std::string_view route, const std::optional<JSONObject>& body = std::nullopt,
                       const std::optional<std::string>& bearer = std::nullopt,
                       const std::optional<std::string>& idempotencyKey = std::nullopt,
                       std::stop_token stop = {}) const;

    // POST into the game-service namespace with the session's identity members set in the body
    // (replacing the caller's) and its token as bearer. Returns the reply's "data" object.
    JSONObject gameRequest(std::string_view route, const UserSession& user, JSONObject body = {},
                           std::stop_token stop = {}) const;

    // Throws the reply's "message" (or "服务器拒绝了本次请求。") with its "code" when `success` is false.
    static void ensureSuccess(const JSONObject& reply, bool success);

    // Account namespace.
    std::string requestRegistrationCode(std::string_view email, std::stop_token stop = {}) const;
    void registerAccount(const AccountRegistration& registration, std::stop_token stop = {}) const;
    UserSession login(std::string_view username, std::string_view password, bool remember, bool takeover,
                      const JSONObject& hardware, std::stop_token stop = {}) const;
    void validate(const UserSession& user, std::stop_token stop = {}) const;
    // Any reply that passes the pipeline ends the session, except an explicit "success": false,
    // which fails with the platform's message (the session may still be live there).
    void logout(const UserSession& user, std::stop_token stop = {}) const;

    // Catalog, release, versions. When the catalog's "data" is a text that is not JSON, catalog()
    // fails with the JSON reader's description as the message.
    GameCatalog catalog(std::stop_token stop = {}) const;
    GameRelease release(const UserSession& user, const std::optional<std::string>& installedVersion,
                        std::stop_token stop = {}) const;
    std::vector<VersionRecord> versions(std::stop_token stop = {}) const;

    // Leaderboards. `user` may be null (signed out).
    RankingSnapshot rankingSnapshot(RankingMetric metric, const UserSession* user, std::stop_token stop = {}) const;
    std::vector<RankingRow> rankings(RankingMetric metric, std::stop_token stop = {}) const;

    // Player data.
    JSONObject claimQuizIncome(const UserSession& user, std::stop_token stop = {}) const;
    JSONObject terrainMaps(const UserSession& user, std::stop_token stop = {}) const;
    std::vector<JSONObject> quizHistory(const UserSession& user, std::stop_token stop = {}) const;
    std::vector<JSONObject> quizReview(const UserSession& user, std::string_view attempt, std::stop_token stop = {}) const;

private:
    LauncherConfiguration configuration_;
    std::string deviceID_;
    std::string launcherVersion_;
    std::shared_ptr<const HTTPSession> http_;
};

// Reads the signed-in account from a sign-in reply; throws "服务器未返回有效的登录会话。" when the
// reply has no positive "user_id" or no "launcher_session_token".
UserSession userSessionFromLoginReply(const JSONObject& json);

} // namespace LauncherKit
