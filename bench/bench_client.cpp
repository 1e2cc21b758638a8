// Client figures against the loopback test platform:
//  1. nine leaderboard requests at once against one, as the model loads nine boards together
//     (the ratio should stay well under 2);
//  2. N sequential requests of one client and the number of TLS connections they open (1).
// The platform answers every board after a fixed delay that stands in for the server's work.
#include "TestPlatform.h"

#include <LauncherKit/APIClient.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

using namespace LauncherKit;
using Clock = std::chrono::steady_clock;

namespace {

// Every ranking reply waits this long before answering, so that one request costs at least 50 ms;
// nine concurrent requests that really overlap should also cost about 50 ms, not 450.
constexpr auto serverWork = std::chrono::milliseconds(50);

const char* boardReply = R"({"code":0,"data":{"items":[
  {"rank":1,"display_name":"甲","balance":"1200.50","level":3},
  {"rank":2,"display_name":"乙","balance":"980","level":2}]}})";

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes the upper middle element for an even count, without averaging; every caller here passes
// rounds (9) values, so index 4 is the true median.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    TestSupport::TestPlatform platform;
    platform.on("GET", "/wp-json/tarvo/v1/ranking/balance", TestSupport::Reply::json(boardReply).after(serverWork));

    LauncherConfiguration configuration;
    configuration.apiBaseURL = *URL::parse(platform.baseURL());
    configuration.gameReleasePath = "/wp-json/tarvo/v1/launcher/game-release";

    constexpr int rounds = 9;
    std::vector<double> single, nine;
    // Each round builds two fresh clients, one for the single request and one for the nine, so
    // neither reuses the other's connections.
    for (int round = 0; round < rounds; ++round) {
        // A fresh client each round, so every round pays for its connections as the model's first load does.
        APIClient client(configuration, "bench-device", "1.0.0", std::make_shared<HTTPSession>(platform.sessionOptions()));
        auto started = Clock::now();
        client.rankingSnapshot(RankingMetric::balance, nullptr);
        single.push_back(milliseconds(Clock::now() - started));

        APIClient parallelClient(configuration, "bench-device", "1.0.0",
                                 std::make_shared<HTTPSession>(platform.sessionOptions()));
        started = Clock::now();
        std::vector<std::future<RankingSnapshot>> boards;
        // std::launch::async forces a thread per request; deferred futures would instead run one
        // after another inside get() and measure nothing parallel.
        for (int i = 0; i < 9; ++i)
            boards.push_back(std::async(std::launch::async,
                                        [&] { return parallelClient.rankingSnapshot(RankingMetric::balance, nullptr); }));
        // get() waits for every board and rethrows any exception a request threw, so a failed
        // request ends the benchmark instead of being timed.
        for (auto& board : boards)
            board.get();
        nine.push_back(milliseconds(Clock::now() - started));
    }
    // The same with connections already open (the model's later refreshes).
    std::vector<double> warmSingle, warmNine;
    {
        APIClient client(configuration, "bench-device", "1.0.0", std::make_shared<HTTPSession>(platform.sessionOptions()));
        auto loadNine = [&] {
            std::vector<std::future<RankingSnapshot>> boards;
            for (int i = 0; i < 9; ++i)
                boards.push_back(std::async(std::launch::async,
                                            [&] { return client.rankingSnapshot(RankingMetric::balance, nullptr); }));
            for (auto& board : boards)
                board.get();
        };
        // An untimed warm-up load opens the connections that every later round in this block
        // reuses.
        loadNine();
        for (int round = 0; round < rounds; ++round) {
            auto started = Clock::now();
            client.rankingSnapshot(RankingMetric::balance, nullptr);
            warmSingle.push_back(milliseconds(Clock::now() - started));
            started = Clock::now();
            loadNine();
            warmNine.push_back(milliseconds(Clock::now() - started));
        }
    }
    // A ratio near 1 means the nine requests overlapped; near 9 they were served one after
    // another.
    std::printf("leaderboards, open connections: one request %.1f ms, nine at once %.1f ms, ratio %.2f\n",
                median(warmSingle), median(warmNine), median(warmNine) / median(warmSingle));

    const double one = median(single), all = median(nine);
    std::printf("leaderboards, new connections: one request %.1f ms, nine at once %.1f ms, ratio %.2f (median of %d rounds, %lld ms server work)\n",
                one, all, all / one, rounds, static_cast<long long>(serverWork.count()));

    constexpr int sequential = 50;
    platform.clearLog();
    APIClient client(configuration, "bench-device", "1.0.0", std::make_shared<HTTPSession>(platform.sessionOptions()));
    // The route is registered again without after(), so the 50 requests measure the client's
    // per-request cost and connection reuse rather than the 50 ms delay.
    platform.on("GET", "/wp-json/tarvo/v1/ranking/balance", TestSupport::Reply::json(boardReply));
    auto started = Clock::now();
    for (int i = 0; i < sequential; ++i)
        client.rankingSnapshot(RankingMetric::balance, nullptr);
    const double total = milliseconds(Clock::now() - started);
    std::printf("sequential: %d requests opened %zu TLS connection(s), %.2f ms per request\n", sequential,
                platform.connectionCount(), total / sequential);

    // Cancellation latency: from the stop request to the call's end while the reply is held.
    std::vector<double> latencies;
    platform.on("GET", "/wp-json/tarvo/v1/held", TestSupport::Reply::json("{}"));
    for (int round = 0; round < rounds; ++round) {
        // The gate parks the request at the server until release(), so the reply never arrives on
        // its own and only cancellation can end the call.
        auto gate = platform.hold("GET", "/wp-json/tarvo/v1/held");
        std::stop_source stop;
        Clock::time_point requested;
        std::thread canceller([&] {
            // Waiting for the request's arrival first means the stop lands while the call is
            // actually in flight, not before it has been sent.
            gate->waitForArrivals(1);
            requested = Clock::now();
            stop.request_stop();
        });
        try {
            // A cancelled call ends in OperationCancelled, which is swallowed; any other exception
            // escapes main.
            client.request("/wp-json/tarvo/v1/held", std::nullopt, std::nullopt, std::nullopt, stop.get_token());
        } catch (const OperationCancelled&) {
        }
        // The end time is taken before join(), so the canceller thread's exit does not count
        // toward the latency.
        const auto ended = Clock::now();
        canceller.join();
        // The gate is released only after the call has returned, which lets the held handler
        // finish; the next round holds the route again.
        gate->release();
        latencies.push_back(milliseconds(ended - requested));
    }
    std::printf("cancellation: a held request ends %.2f ms after the stop request (median), %.2f ms at most\n",
                median(latencies), *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
