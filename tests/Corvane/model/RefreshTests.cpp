/*
 * Drives a model built by the test harness against a fake platform that can answer, hold or drop
 * each route. The tests check how the catalog and versions refresh and the account refresh
 * (validate, release, summary, dashboard) load data, keep or clear it when a request fails, and
 * ignore a call made while one of the same kind still runs. A gate held on a route pauses a
 * request in flight, so a test can start a second call or switch accounts and then release the
 * first. The model's generation, checked by ensureCurrent, ties each reply to the sign-in that
 * started it. Replies arriving after signOut or a new signIn are dropped.
 */
#include <set>

#include "ModelHarness.h"

using namespace ModelTest;
using TestSupport::Reply;

// With no session, the refresh touches only the catalog and versions routes. Account state stays
// idle and no summary error is set.
TEST(Refresh, WithoutASessionLoadsCatalogAndVersionsOnly)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(finish(model.refresh()));
    EXPECT_FALSE(model.refreshBusy());
    ASSERT_TRUE(model.catalog().has_value());
    EXPECT_EQ(model.catalog()->version, "1.2.0");
    ASSERT_EQ(model.versions().size(), 2u);
    EXPECT_EQ(model.versions()[0].version, "1.2.0"); // newest first
    // A total of exactly two requests shows that no account route was called without a session.
    EXPECT_EQ(harness.platform.requestCount(), 2u);
    EXPECT_FALSE(model.accountBusy());
    EXPECT_FALSE(model.summaryError().has_value());
}

TEST(Refresh, ASecondRefreshWhileOneRunsDoesNothing)
{
    Harness harness;
    auto& model = harness.makeModel();
    // Holding GET versions keeps the first refresh busy. arrived waits until that request has
    // reached the gate.
    auto gate = harness.platform.hold("GET", Routes::versions);
    auto first = launch(model.refresh());
    ASSERT_TRUE(arrived(gate));
    EXPECT_TRUE(model.refreshBusy());
    // This call returns while the first refresh is still paused, so it must not wait for the first
    // one. The per-route counts of one below show it sent nothing either.
    ASSERT_TRUE(finish(model.refresh()));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *first; }, TestSupport::generousWait));
    EXPECT_FALSE(model.refreshBusy());
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::catalog), 1u);
    EXPECT_EQ(harness.platform.requestCount("GET", Routes::versions), 1u);
}

// Each part of the refresh fails on its own terms. An empty data array for the catalog yields the
// model's own not-found text. A versions reply with code "0" yields the server's message. In both
// cases the data from the first refresh is kept.
TEST(Refresh, FailedCatalogAndVersionsKeepTheirOldData)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(finish(model.refresh()));
    harness.platform.on("POST", Routes::catalog, Reply::json(R"({"success":true,"data":[]})"));
    harness.platform.on("GET", Routes::versions, Reply::json(R"({"code":"0","message":"版本暂不可用"})"));
    ASSERT_TRUE(finish(model.refresh()));
    ASSERT_TRUE(model.catalog().has_value());
    EXPECT_EQ(model.catalog()->appID, "app-1");
    EXPECT_EQ(model.catalogError(), std::optional<QString>(QStringLiteral("游戏目录中暂未找到澜川能城。")));
    EXPECT_EQ(model.versions().size(), 2u);
    EXPECT_EQ(model.versionsError(), std::optional<QString>(QStringLiteral("版本暂不可用")));

    // A later successful refreshCatalog on its own replaces the catalog (app-1 becomes app-2) and
    // clears only the catalog error.
    harness.platform.on("POST", Routes::catalog,
                        Reply::json(R"({"data":[{"英文名":"Ampervale","应用ID":"app-2"}]})"));
    ASSERT_TRUE(finish(model.refreshCatalog()));
    EXPECT_EQ(model.catalog()->appID, "app-2");
    EXPECT_FALSE(model.catalogError().has_value());
}

// signIn(3) runs an account refresh. Summary and dashboard are each posted once. Each body's keys
// must be exactly the five identity fields, with launcherUserId "3".
TEST(Refresh, SummaryAndDashboardSendAnEmptyBodyWithTheAccountIdentity)
{
    Harness harness;
    harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    // The keys are collected into a std::set so the comparison ignores the order of the JSON
    // members.
    const std::set<std::string> identity{"launcherUserId", "launcherUsername", "launcherDisplayName",
                                         "launcherSessionToken", "launcherDeviceId"};
    for (const char* route : {Routes::summary, Routes::dashboard}) {
        SCOPED_TRACE(route);
        const auto sent = harness.platform.requests("POST", route);
        ASSERT_EQ(sent.size(), 1u);
        const auto body = sent[0].json();
        ASSERT_TRUE(body.has_value());
        std::set<std::string> keys;
        for (const auto& member : *body)
            keys.insert(member.first);
        EXPECT_EQ(keys, identity); // nothing of the request's own beyond the client's identity fields
        EXPECT_EQ(LauncherKit::Dictionary::text(*body, "launcherUserId"), "3");
        // Compared without printing: the header holds the token.
        EXPECT_TRUE(sent[0].header("Authorization") == "Bearer token-3") << "sent without the session";
    }
}

TEST(Refresh, ANetworkFailureOfTheSessionCheckRequestsNothingElse)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    // The release is captured first to prove that a failed session check leaves it untouched.
    const auto release = model.release();
    ASSERT_TRUE(release.has_value());
    // Clearing the log makes the counts below cover only the refresh that follows.
    harness.platform.clearLog();
    // drop makes the validate request fail without a reply, the network failure this test is named
    // for.
    harness.platform.on("POST", Routes::validate, Reply::drop());

    ASSERT_TRUE(finish(model.refreshAccount()));
    EXPECT_EQ(model.summaryError(), std::optional<QString>(QStringLiteral("无法连接服务器，请检查网络后重试。")));
    EXPECT_TRUE(model.session().has_value());
    EXPECT_EQ(model.release(), release);
    EXPECT_FALSE(model.accountBusy());
    // Validation runs first. Its failure stops the release, summary and dashboard requests from
    // being sent at all.
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::release), 0u);
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::summary), 0u);
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::dashboard), 0u);
    EXPECT_FALSE(model.notice().has_value());
}

TEST(Refresh, AFailedReleaseBesideASuccessfulSummary)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    // A nonzero code counts as a failure. The release is cleared, and its message becomes both
    // releaseError and the status. The summary still loads with owner "3".
    harness.platform.on("POST", Routes::release, Reply::json(R"({"code":1,"message":"暂无发布"})"));
    ASSERT_TRUE(finish(model.refreshAccount()));
    EXPECT_FALSE(model.release().has_value());
    EXPECT_EQ(model.releaseError(), std::optional<QString>(QStringLiteral("暂无发布")));
    EXPECT_EQ(model.status(), QStringLiteral("暂无发布"));
    EXPECT_EQ(LauncherKit::Dictionary::text(model.summary(), "owner"), "3");
    EXPECT_FALSE(model.summaryError().has_value());
    EXPECT_TRUE(model.session().has_value());
}

// Failures are handled differently per part. A failed summary is emptied. A failed dashboard keeps
// the data loaded by signIn.
TEST(Refresh, AFailedSummaryEmptiesItAndAFailedDashboardKeepsTheOldOne)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    harness.platform.on("POST", Routes::summary, Reply::json(R"({"code":5,"message":"汇总失败"})"));
    // Code 0 with an array for data is not accepted. The model reports its own format-error text
    // rather than a server message.
    harness.platform.on("POST", Routes::dashboard, Reply::json(R"({"code":0,"data":[]})"));
    ASSERT_TRUE(finish(model.refreshAccount()));
    EXPECT_TRUE(model.summary().empty());
    EXPECT_EQ(model.summaryError(), std::optional<QString>(QStringLiteral("汇总失败")));
    EXPECT_EQ(LauncherKit::Dictionary::text(model.dashboard(), "owner"), "3");
    EXPECT_EQ(model.dashboardError(), std::optional<QString>(QStringLiteral("服务器数据格式无效。")));
    EXPECT_TRUE(model.release().has_value());
    EXPECT_TRUE(model.session().has_value());
}

// With nothing installed, the release body carries platform "macos" but no installedVersion key.
// After setInstalled, the next release request sends installedVersion "1.1.0".
TEST(Refresh, ReleaseIsAskedForWithTheInstalledVersionOnlyWhenInstalled)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    auto sent = harness.platform.requests("POST", Routes::release);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()->count("installedVersion"), 0u);
    EXPECT_EQ(LauncherKit::Dictionary::text(*sent[0].json(), "platform"), "macos");

    LauncherKit::InstalledGame installed;
    installed.version = "1.1.0";
    installed.packageHash = hashB;
    installed.files = {{"a", hashA}};
    model.setInstalled(installed);
    ASSERT_TRUE(finish(model.refreshAccount()));
    sent = harness.platform.requests("POST", Routes::release);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(LauncherKit::Dictionary::text(*sent[1].json(), "installedVersion"), "1.1.0");
}

// With validate held, a second refreshAccount returns at once. After clearLog, exactly one
// validate and one summary request are seen.
TEST(Refresh, AnAccountRefreshWhileOneRunsDoesNothing)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    harness.platform.clearLog();
    auto gate = harness.platform.hold("POST", Routes::validate);
    auto first = launch(model.refreshAccount());
    ASSERT_TRUE(arrived(gate));
    ASSERT_TRUE(finish(model.refreshAccount()));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *first; }, TestSupport::generousWait));
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::validate), 1u);
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::summary), 1u);
}

TEST(Refresh, OverlappingDashboardRefreshesApplyOnlyTheLater)
{
    // The first request's reply arrives last, and its error too: neither is written.
    for (const bool firstFails : {false, true}) {
        Harness harness;
        auto& model = harness.makeModel();
        ASSERT_TRUE(harness.signIn(3));
        auto slow = std::make_shared<TestSupport::Gate>();
        // enqueue queues replies per route in order. The first refreshDashboard gets the held
        // reply, and the second gets owner "second" at once.
        harness.platform.enqueue("POST", Routes::dashboard,
                                 (firstFails ? Reply::json(R"({"code":9,"message":"旧请求失败"})")
                                             : Reply::json(dataReply(R"({"owner":"first"})")))
                                     .heldBy(slow));
        harness.platform.enqueue("POST", Routes::dashboard, Reply::json(dataReply(R"({"owner":"second"})")));
        auto first = launch(model.refreshDashboard());
        ASSERT_TRUE(arrived(slow));
        // The later refresh finishes first and writes "second". This happens while the earlier
        // request is still held.
        ASSERT_TRUE(finish(model.refreshDashboard()));
        EXPECT_EQ(LauncherKit::Dictionary::text(model.dashboard(), "owner"), "second");
        // Once released, the earlier reply, whether data or error, must neither overwrite the
        // dashboard nor set dashboardError.
        slow->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return *first; }, TestSupport::generousWait));
        EXPECT_EQ(LauncherKit::Dictionary::text(model.dashboard(), "owner"), "second");
        EXPECT_FALSE(model.dashboardError().has_value());
    }
}

// The stale-result rule: a reply for an earlier sign-in never reaches a later one.
TEST(StaleResults, AccountRepliesOfASignedOutAccountAreDropped)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(1));

    // Both summary and dashboard are held for account 1, so its refresh is still busy when the
    // account is signed out.
    auto gate = harness.platform.hold("POST", Routes::summary);
    auto dashboardGate = harness.platform.hold("POST", Routes::dashboard);
    auto oldRefresh = launch(model.refreshAccount());
    ASSERT_TRUE(arrived(gate));
    ASSERT_TRUE(arrived(dashboardGate));
    EXPECT_TRUE(model.accountBusy());

    // accountBusy drops at signOut even though the old refresh has not ended.
    ASSERT_TRUE(finish(model.signOut()));
    EXPECT_FALSE(model.accountBusy()); // although the old refresh still waits
    // unhold lets account 2's own summary and dashboard requests through. The gates still hold
    // account 1's requests.
    harness.platform.unhold("POST", Routes::summary);
    harness.platform.unhold("POST", Routes::dashboard);
    ASSERT_TRUE(harness.signIn(2));
    EXPECT_EQ(LauncherKit::Dictionary::text(model.summary(), "owner"), "2");

    gate->release();
    dashboardGate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *oldRefresh; }, TestSupport::generousWait));
    // The extra wait gives the late replies time to be handled. Only then are account 2's values
    // checked.
    QTest::qWait(50);
    EXPECT_EQ(LauncherKit::Dictionary::text(model.summary(), "owner"), "2");
    EXPECT_EQ(LauncherKit::Dictionary::text(model.dashboard(), "owner"), "2");
    EXPECT_FALSE(model.summaryError().has_value());
    EXPECT_FALSE(model.dashboardError().has_value());
    EXPECT_FALSE(model.accountBusy());
    EXPECT_EQ(model.session()->userID, 2);
}

TEST(StaleResults, AFailureForAnEarlierSignInSignsNobodyOut)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(1));

    // Account 1's summary request will fail with an invalid session, but only after account 2
    // has signed in.
    auto gate = std::make_shared<TestSupport::Gate>();
    // A 401 would normally sign out, as the SessionLoss tests show. Here it arrives only after
    // account 2 has signed in.
    harness.platform.enqueue("POST", Routes::summary, Reply::json(R"({"message":"旧会话失效"})", 401).heldBy(gate));
    auto oldRefresh = launch(model.refreshAccount());
    ASSERT_TRUE(arrived(gate));
    ASSERT_TRUE(finish(model.signOut()));
    ASSERT_TRUE(harness.signIn(2));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *oldRefresh; }, TestSupport::generousWait));
    QTest::qWait(50);
    ASSERT_TRUE(model.session().has_value());
    EXPECT_EQ(model.session()->userID, 2);
    EXPECT_FALSE(model.notice().has_value());
    EXPECT_FALSE(model.summaryError().has_value());
}

// The heartbeat reports an invalid session for account 1 after account 2 has signed in. The status
// captured after signIn(2) must not change.
TEST(StaleResults, AHeartbeatFailureAfterAnAccountSwitchChangesNothing)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(1));
    auto gate = std::make_shared<TestSupport::Gate>();
    harness.platform.enqueue("POST", Routes::validate,
                             Reply::json(R"({"success":true,"session_valid":false})").heldBy(gate));
    auto validation = launch(model.validateSession());
    ASSERT_TRUE(arrived(gate));
    ASSERT_TRUE(finish(model.signOut()));
    ASSERT_TRUE(harness.signIn(2));
    const QString status = model.status();
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *validation; }, TestSupport::generousWait));
    EXPECT_EQ(model.status(), status);
    EXPECT_FALSE(model.notice().has_value());
    EXPECT_EQ(model.session()->userID, 2);
}

// ensureCurrent throws OperationCancelled without a session, even for the current generation. It
// also throws for a foreign UUID and for a generation taken before the next sign-in.
TEST(Generation, EnsureCurrentNeedsTheSameGenerationAndASession)
{
    Harness harness;
    auto& model = harness.makeModel();
    EXPECT_THROW(model.ensureCurrent(model.generation()), LauncherKit::OperationCancelled);
    ASSERT_TRUE(harness.signIn(1));
    const QUuid generation = model.generation();
    EXPECT_NO_THROW(model.ensureCurrent(generation));
    EXPECT_THROW(model.ensureCurrent(QUuid::createUuid()), LauncherKit::OperationCancelled);
    // Signing in again changes the generation, so the one saved for account 1 no longer passes.
    ASSERT_TRUE(harness.signIn(2));
    EXPECT_THROW(model.ensureCurrent(generation), LauncherKit::OperationCancelled);
}
