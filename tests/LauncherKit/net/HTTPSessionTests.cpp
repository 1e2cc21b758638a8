/*
 * Runs HTTPSession against a local TestPlatform and checks how it handles connections, threads,
 * redirects, cookies, certificate trust, time limits, cancellation, broken replies, body limits,
 * streaming sinks and the exact request bytes. Each test registers routes with platform.on and
 * performs requests through a session built from platform.sessionOptions. It then checks the
 * returned response together with the platform's request log or connection count. The helpers
 * build a bare GET and reduce a thrown HTTPTransportError to its kind, so expected failures can be
 * compared by kind alone.
 */
#include "TestPlatform.h"

#include <LauncherKit/HTTPSession.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace LauncherKit;
using namespace std::chrono_literals;
using TestSupport::Reply;

namespace {

HTTPRequest get(const TestSupport::TestPlatform& platform, std::string_view route)
{
    // No headers and a nullopt body, so the GET goes out with no body at all.
    return HTTPRequest{"GET", platform.url(route), {}, std::nullopt};
}

HTTPTransportError::Kind failureKind(const std::function<void()>& call)
{
    try {
        call();
    } catch (const HTTPTransportError& error) {
        return error.kind;
    }
    // When nothing is thrown, Kind::failed is returned after the failure has been recorded. A test
    // that expects failed therefore still fails, through the ADD_FAILURE.
    ADD_FAILURE() << "expected a transport error";
    return HTTPTransportError::Kind::failed;
}

} // namespace

TEST(HTTPSession, SequentialRequestsShareOneConnection)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/ping", Reply::json(R"({"ok":true})"));
    HTTPSession session(platform.sessionOptions());
    // Six back-to-back requests with a connection count of one show that the session keeps its
    // connection alive between calls.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(session.perform(get(platform, "/ping")).status, 200);
    EXPECT_EQ(platform.connectionCount(), 1u);
}

TEST(HTTPSession, ConcurrentRequestsAllComplete)
{
    TestSupport::TestPlatform platform;
    // The 100 ms delay keeps the replies in flight together, so the nine async calls really
    // overlap on the one session.
    platform.on("GET", "/board", Reply::json(R"({"ok":true})").after(100ms));
    HTTPSession session(platform.sessionOptions());
    std::vector<std::future<long>> replies;
    for (int i = 0; i < 9; ++i)
        replies.push_back(std::async(std::launch::async, [&] { return session.perform(get(platform, "/board")).status; }));
    for (auto& reply : replies)
        EXPECT_EQ(reply.get(), 200);
    // requestCount with no arguments counts requests on every route.
    EXPECT_EQ(platform.requestCount(), 9u);
}

TEST(HTTPSession, RedirectIsTheReplyAndIsNotFollowed)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/moved", Reply::redirect(platform.url("/target")));
    platform.on("GET", "/target", Reply::json("{}"));
    HTTPSession session(platform.sessionOptions());
    auto response = session.perform(get(platform, "/moved"));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("location"), platform.url("/target"));
    // No hit on /target proves the 302 came back as the response and was not followed.
    EXPECT_EQ(platform.requestCount("GET", "/target"), 0u);
}

TEST(HTTPSession, KeepsNoCookies)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/set", Reply::json("{}").withHeader("Set-Cookie", "tracking=1; Path=/"));
    platform.on("GET", "/next", Reply::json("{}"));
    HTTPSession session(platform.sessionOptions());
    session.perform(get(platform, "/set"));
    session.perform(get(platform, "/next"));
    // The Set-Cookie sent by /set must not come back on the later request to /next.
    EXPECT_FALSE(platform.requests("GET", "/next").front().hasHeader("Cookie"));
}

TEST(HTTPSession, RefusesACertificateItWasNotToldToTrust)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/ping", Reply::json("{}"));
    HTTPSession session; // system trust store only
    // Without the platform's session options the platform's certificate is refused, so no request
    // reaches any route.
    EXPECT_EQ(failureKind([&] { session.perform(get(platform, "/ping")); }), HTTPTransportError::Kind::failed);
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST(HTTPSession, IdleLimitEndsASilentRequestAsTimedOut)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/slow", Reply::json("{}").after(3s));
    // Idle limit 300 ms, whole limit 10 s. The route stays silent for 3 s, so only the idle limit
    // can trip, and the 2 s bound shows the call ended long before the reply.
    HTTPSession session(platform.sessionOptions(300ms, 10s));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureKind([&] { session.perform(get(platform, "/slow")); }), HTTPTransportError::Kind::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(HTTPSession, WholeRequestLimitEndsATrickleAsTimedOut)
{
    TestSupport::TestPlatform platform;
    // One byte every 100 ms never trips the idle limit, only the whole-request one.
    platform.on("GET", "/trickle", [](const httplib::Request&, httplib::Response& response) {
        // Declares 1000 bytes but writes one space per call after a 100 ms sleep, so the full body
        // would take about 100 s.
        response.set_content_provider(1000, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(100ms);
            return sink.write(" ", 1);
        });
    });
    // The 1 s idle limit is longer than the 100 ms gap between bytes. The 700 ms whole limit
    // therefore ends the transfer after roughly seven bytes.
    HTTPSession session(platform.sessionOptions(1s, 700ms));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureKind([&] { session.perform(get(platform, "/trickle")); }), HTTPTransportError::Kind::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(HTTPSession, CancellationWhileWaitingEndsPromptly)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/held", Reply::json("{}"));
    // hold keeps /held requests waiting on the server until release and counts their arrivals. The
    // canceller uses that count to fire only once the request is in flight.
    auto gate = platform.hold("GET", "/held");
    HTTPSession session(platform.sessionOptions());
    std::stop_source stop;
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        gate->waitForArrivals(1);
        cancelledAt = std::chrono::steady_clock::now();
        stop.request_stop();
    });
    EXPECT_THROW(session.perform(get(platform, "/held"), stop.get_token()), OperationCancelled);
    auto endedAt = std::chrono::steady_clock::now();
    canceller.join();
    // Without cancellation the call would wait for the gate; the bench reports the actual latency.
    EXPECT_LT(endedAt - cancelledAt, 1s);
    // Lets the held handler finish once the session has already given up on it.
    gate->release();
}

TEST(HTTPSession, AlreadyCancelledSendsNothing)
{
    TestSupport::TestPlatform platform;
    HTTPSession session(platform.sessionOptions());
    std::stop_source stop;
    stop.request_stop();
    // A token that is already stopped makes perform throw before anything is sent, as the zero
    // request count confirms.
    EXPECT_THROW(session.perform(get(platform, "/x"), stop.get_token()), OperationCancelled);
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST(HTTPSession, DroppedAndTruncatedRepliesAreTransportFailures)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/drop", Reply::drop());
    platform.on("GET", "/cut", Reply::truncated(std::string(4000, ' ') + "{}"));
    HTTPSession session(platform.sessionOptions());
    EXPECT_EQ(failureKind([&] { session.perform(get(platform, "/drop")); }), HTTPTransportError::Kind::failed);
    EXPECT_EQ(failureKind([&] { session.perform(get(platform, "/cut")); }), HTTPTransportError::Kind::failed);
    // The session recovers: the next request on the same lane gets its reply.
    platform.on("GET", "/ok", Reply::json("{}"));
    EXPECT_EQ(session.perform(get(platform, "/ok")).status, 200);
}

TEST(HTTPSession, BodyLimitAndSink)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/big", Reply::sized(2048));
    HTTPSession session(platform.sessionOptions());

    HTTPTransferOptions limited;
    // A limit equal to the 2048-byte body passes, while 2047 fails with bodyTooLarge, so the limit
    // is inclusive.
    limited.maxBodyBytes = 2048;
    EXPECT_EQ(session.perform(get(platform, "/big"), {}, limited).body.size(), 2048u);
    limited.maxBodyBytes = 2047;
    EXPECT_EQ(failureKind([&] { session.perform(get(platform, "/big"), {}, limited); }),
              HTTPTransportError::Kind::bodyTooLarge);

    std::string collected;
    std::int64_t lastExpected = 0;
    HTTPTransferOptions streamed;
    // With a sink set, the body goes to the callback and response.body stays empty. Returning true
    // keeps the transfer going.
    streamed.sink = [&](std::string_view piece) {
        collected.append(piece);
        return true;
    };
    // Only the last reported expected total is kept. It must equal the 2048 bytes the route
    // serves.
    streamed.progress = [&](std::int64_t, std::int64_t expected) { lastExpected = expected; };
    auto response = session.perform(get(platform, "/big"), {}, streamed);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(collected.size(), 2048u);
    EXPECT_EQ(lastExpected, 2048);

    // A sink that returns false stops the transfer, and the stop surfaces as stoppedBySink.
    streamed.sink = [](std::string_view) { return false; };
    EXPECT_EQ(failureKind([&] { session.perform(get(platform, "/big"), {}, streamed); }),
              HTTPTransportError::Kind::stoppedBySink);
}

TEST(HTTPSession, SendsExactlyTheGivenHeadersAndBody)
{
    TestSupport::TestPlatform platform;
    platform.on("PUT", "/echo", Reply::json("{}"));
    HTTPSession session(platform.sessionOptions());
    session.perform(HTTPRequest{"PUT", platform.url("/echo"), {{"X-Test", "1"}}, std::string("payload")});
    auto request = platform.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "PUT");
    EXPECT_EQ(request->body, "payload");
    EXPECT_EQ(request->header("X-Test"), "1");
    EXPECT_FALSE(request->hasHeader("Content-Type")); // libcurl's form default is removed
    EXPECT_FALSE(request->hasHeader("Expect"));
}

TEST(HTTPSession, PlatformServesRangesOfAPlainBody)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/package.zip", Reply::text("0123456789", 200, "application/zip"));
    HTTPSession session(platform.sessionOptions());
    // Checks the test server itself: given Range bytes=4-, it answers 206 with the tail of the
    // body.
    auto response = session.perform(HTTPRequest{"GET", platform.url("/package.zip"), {{"Range", "bytes=4-"}}, std::nullopt});
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.body, "456789");
    // From a ten-byte body, range 4- covers bytes 4 through 9 of 10.
    EXPECT_EQ(response.header("Content-Range"), "bytes 4-9/10");
}

TEST(HTTPSession, SinkExceptionReachesTheCaller)
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/big", Reply::sized(4096));
    HTTPSession session(platform.sessionOptions());
    HTTPTransferOptions options;
    options.sink = [](std::string_view) -> bool { throw std::runtime_error("disk full"); };
    // The sink's exception reaches the caller as a std::runtime_error.
    EXPECT_THROW(session.perform(get(platform, "/big"), {}, options), std::runtime_error);
    // The same session then completes a plain request, so the throwing sink left it usable.
    EXPECT_EQ(session.perform(get(platform, "/big")).status, 200);
}

TEST(TestPlatform, TeardownEndsConnectionsThatClientsKeepOpen)
{
    // The session outlives the platform and keeps its pooled connection open while the platform is
    // destroyed.
    std::unique_ptr<HTTPSession> session;
    auto started = std::chrono::steady_clock::now();
    {
        TestSupport::TestPlatform platform;
        platform.on("GET", "/ping", Reply::json("{}"));
        session = std::make_unique<HTTPSession>(platform.sessionOptions());
        session->perform(get(platform, "/ping"));
        // The clock restarts after the request, so only the platform's destruction is timed.
        started = std::chrono::steady_clock::now();
    }
    // Otherwise the server's workers sit out their keep-alive wait (a minute).
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}
