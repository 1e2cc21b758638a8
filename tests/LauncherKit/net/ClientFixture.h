/*
 * Builds what every client test starts from: a launcher configuration aimed at a chosen base URL,
 * a fixed signed-in user, and helpers that capture a thrown LauncherError or parse a JSON fixture.
 * Misuse of these helpers is reported as a non-fatal test failure. ClientTest passes one
 * TestPlatform's session options and base URL into an HTTPSession and an APIClient, so every
 * request the client makes reaches that platform and appears in its request log.
 */
#pragma once
// Shared set-up of the client tests: a test platform, a session that trusts it and a client
// whose base address is the platform's.
#include "TestPlatform.h"

#include <LauncherKit/APIClient.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ClientTesting {

using namespace LauncherKit;
using TestSupport::Reply;

inline LauncherConfiguration configurationFor(const std::string& baseURL)
{
    LauncherConfiguration configuration;
    // The parse result is dereferenced without a check, so baseURL must be text that URL::parse
    // accepts.
    configuration.apiBaseURL = *URL::parse(baseURL);
    configuration.gameReleasePath = "/wp-json/tarvo/v1/launcher/game-release";
    configuration.packagePlatform = GamePlatform::macOS;
    configuration.macApplicationName = "Ampervale.app";
    configuration.versionFile = "versions/Ampervale_versions.dll";
    return configuration;
}

inline UserSession sampleUser()
{
    UserSession user;
    user.userID = 42;
    user.username = "grid_master";
    user.displayName = "电网大师";
    user.token = "session-token-for-tests";
    return user;
}

// The LauncherError that `call` throws; a test failure when it throws none.
inline LauncherError errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const LauncherError& error) {
        return error;
    }
    // ADD_FAILURE does not stop the test, so a default error is returned and the caller's own
    // checks still run.
    ADD_FAILURE() << "expected a LauncherError";
    return LauncherError("");
}

inline JSONObject object(std::string_view json)
{
    auto parsed = decodeObject(json);
    if (!parsed)
        ADD_FAILURE() << "fixture is not a JSON object: " << json;
    // An unparsable fixture becomes an empty object, so the code under test sees no members and
    // the test goes on.
    return parsed.value_or(JSONObject{});
}

class ClientTest : public ::testing::Test {
protected:
    TestSupport::TestPlatform platform;
    // Members are built in declaration order, so platform exists before session and client read
    // its options and base URL.
    std::shared_ptr<HTTPSession> session = std::make_shared<HTTPSession>(platform.sessionOptions());
    APIClient client{configurationFor(platform.baseURL()), "device-1", "1.2.3", session};
    UserSession user = sampleUser();

    // Builds a separate client whose own session carries the given idle and whole-request limits.
    // The shared session is left as it is.
    APIClient clientWith(std::chrono::milliseconds idle, std::chrono::milliseconds whole)
    {
        return APIClient(configurationFor(platform.baseURL()), "device-1", "1.2.3",
                         std::make_shared<HTTPSession>(platform.sessionOptions(idle, whole)));
    }

    TestSupport::RecordedRequest onlyRequest()
    {
        auto log = platform.requests();
        EXPECT_EQ(log.size(), 1u);
        // An empty log yields a default RecordedRequest, so callers can keep inspecting it after
        // the count check has failed.
        return log.empty() ? TestSupport::RecordedRequest{} : log.front();
    }
};

} // namespace ClientTesting
