#pragma once
// The loopback web platform that the tests talk to: a real HTTPS server on 127.0.0.1 with a
// certificate made when it starts, scripted replies per route, a request log and fault injection.
//
// Typical use:
//
//     TestSupport::TestPlatform platform;                       // listening on 127.0.0.1:<port>
//     platform.on("POST", "/wp-json/nexo/api/user_login", Reply::json(R"({"success":true})"));
//     auto session = std::make_shared<LauncherKit::HTTPSession>(platform.sessionOptions());
//     ... run the code under test against platform.baseURL() ...
//     auto sent = platform.requests("POST", "/wp-json/nexo/api/user_login");
//
// Routes. A route is a method ("GET", "POST", ...; "*" matches every method) and a path. A path
// without "?" matches the request's path alone (any query); a path with "?" must equal the
// request's path and raw query. on() keeps answering until replaced; enqueue() adds one-shot
// replies that are used, in order, before the route's standing reply. onPrefix() matches every
// path that begins with the prefix (chunk objects, for example); exact routes win over prefixes
// and longer prefixes over shorter ones. Unmatched requests get 404 with a JSON body.
//
// Ranges. A 200 Reply with a body answers "Range" requests itself (206 with Content-Range,
// 416 for an unsatisfiable range), so a package can be served with Reply::text(bytes, 200,
// "application/zip").
//
// Handlers. A Handler gets the raw cpp-httplib request and response and may do anything cpp-httplib
// allows, including streaming with Response::set_content_provider (cpp-httplib answers Range
// requests for set_content and for sized content providers by itself).
//
// Threads. Replies are served on a pool of 32 threads, so held or delayed replies do not block
// other requests. Every member function is safe to call from any thread.
#include "Eventually.h"

#include <LauncherKit/HTTPSession.h>
#include <LauncherKit/JSONValue.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace TestSupport {

// Lets a test hold replies until it releases them, to check what happens to requests that are
// still waiting (stale results, cancellation). Get one from TestPlatform::hold() or make one and
// put it into a Reply.
class Gate {
public:
    // Lets every waiting and every later request through.
    void release();
    // Blocks until `count` requests have reached the gate (in total), or the timeout passes.
    bool waitForArrivals(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(generousWait));
    std::size_t arrivals() const;
    bool released() const;

    // Used by the server: counts the arrival and waits until release() or until `stopping` says so.
    void pass(const std::function<bool()>& stopping);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t arrivals_ = 0;
    bool released_ = false;
};

// What the server does instead of (or before) answering normally.
enum class Fault {
    none,
    dropConnection,   // close the connection without sending any reply
    truncateBody,     // send the headers with the full Content-Length, half the body, then close
};

// One scripted reply.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers; // extra reply headers
    std::chrono::milliseconds delay{0};                         // wait before answering
    Fault fault = Fault::none;
    std::shared_ptr<Gate> gate;                                 // wait for this gate before answering

    static Reply json(std::string jsonText, int status = 200);   // body as given, JSON content type
    static Reply json(const LauncherKit::JSONObject& object, int status = 200);
    static Reply text(std::string body, int status = 200, std::string contentType = "text/html; charset=utf-8");
    static Reply empty(int status = 200);                        // no body at all
    static Reply redirect(std::string location, int status = 302);
    // The game-service envelope: {"code":0,"data":<dataJSON>}.
    static Reply envelope(std::string dataJSON, int status = 200);
    static Reply drop();                                         // Fault::dropConnection
    static Reply truncated(std::string body, int status = 200);  // Fault::truncateBody
    // A JSON object body of exactly `bytes` bytes (at least 10): {"pad":"xxx…"}.
    static Reply sized(std::size_t bytes, int status = 200);

    // Chainable adjustments.
    Reply&& after(std::chrono::milliseconds wait) &&;
    Reply&& heldBy(std::shared_ptr<Gate> g) &&;
    Reply&& withHeader(std::string name, std::string value) &&;
};

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;    // decoded path, without the query
    std::string query;   // raw query text after "?", "" when none
    std::string target;  // the raw request target (path and query as sent)
    httplib::Headers headers; // names compare case-insensitively
    std::string body;
    int remotePort = 0;  // the client's port: one value per connection

    bool hasHeader(std::string_view name) const;
    std::string header(std::string_view name) const; // "" when absent
    std::optional<LauncherKit::JSONObject> json() const; // the body as a JSON object, if it is one
};

class TestPlatform {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Makes a certificate for 127.0.0.1 in a fresh temporary folder and starts listening on a free port.
    TestPlatform();
    // Releases every gate, ends open client connections, stops the server and removes the
    // temporary folder. A Handler still running is waited for: handlers must not block forever.
    ~TestPlatform();
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    int port() const { return port_; }
    std::string baseURL() const;                       // "https://127.0.0.1:<port>"
    std::string url(std::string_view route) const;     // baseURL() + route
    const std::filesystem::path& caFile() const { return caFile_; } // the certificate to trust (PEM)
    const std::filesystem::path& folder() const { return folder_; } // temporary folder, removed at the end
    // HTTPS session settings that trust this server, with the given limits.
    LauncherKit::HTTPSessionOptions sessionOptions(std::chrono::milliseconds idleTimeout = std::chrono::seconds(20),
                                                   std::chrono::milliseconds requestTimeout = std::chrono::seconds(35)) const;

    // Scripting. Method "*" matches any method.
    void on(std::string method, std::string path, Reply reply);
    void on(std::string method, std::string path, Handler handler);
    void onPrefix(std::string method, std::string prefix, Handler handler);
    void enqueue(std::string method, std::string path, Reply reply); // one-shot, before the standing reply
    void remove(std::string method, std::string path);
    void clearRoutes();
    // Holds every following request of the route until the returned gate is released; the route
    // keeps its reply (set it before or after). Replaces an earlier hold of the route.
    std::shared_ptr<Gate> hold(std::string method, std::string path);
    void unhold(std::string method, std::string path);

    // The request log, in arrival order (a request is logged when its handler starts).
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const; // path without query
    std::size_t requestCount() const;
    std::size_t requestCount(std::string_view method, std::string_view path) const;
    std::optional<RecordedRequest> lastRequest() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(generousWait)) const;
    void clearLog();
    // Distinct client connections among the logged requests (by client port).
    std::size_t connectionCount() const;

private:
    struct Route {
        std::optional<Reply> reply;
        Handler handler;
        std::vector<Reply> queue;
        std::shared_ptr<Gate> gate;
    };
    void serve(const httplib::Request& request, httplib::Response& response);
    void answer(const httplib::Request& request, httplib::Response& response, Reply reply);
    bool sleepUnlessStopping(std::chrono::milliseconds wait);

    std::filesystem::path folder_;
    std::filesystem::path caFile_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable logged_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    std::map<std::pair<std::string, std::string>, Handler> prefixes_;
    std::vector<RecordedRequest> log_;
    std::set<std::pair<int, int>> connections_; // (socket, client port) of every connection served
    bool stopping_ = false;
    std::condition_variable stopChanged_;
};

// Makes a self-signed P-256 certificate for 127.0.0.1 (and "localhost") valid for two days and
// writes it and its key as PEM files.
void makeCertificate(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile);

// A unique temporary folder, removed by the destructor.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace TestSupport
