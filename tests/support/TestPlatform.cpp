#include "TestPlatform.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <system_error>

namespace TestSupport {

namespace {

template <typename T, void (*Free)(T*)>
struct OpenSSLDeleter {
    // Binds the OpenSSL free function into the type, so unique_ptr releases each object with the
    // matching call.
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSSLDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSSLDeleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSSLDeleter<BIO, BIO_free_all>>;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("test certificate: " + what);
}

void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    // The certificate is both issuer and subject because it signs itself; the "hash" subject key
    // identifier is computed from it.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        fail("extension");
    // Appended at the end (-1); the extension object made above is freed right after.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

std::string rawQuery(const std::string& target)
{
    // Returns everything after the first '?', undecoded: "/a?b=1&c" gives "b=1&c", and a target
    // without '?' gives "".
    auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

} // namespace

void makeCertificate(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile)
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("key");
    CertPtr cert(X509_new());
    // Version value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 8-byte serial a positive INTEGER.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Valid from an hour ago until two days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        fail("sign");

    BioPtr certOut(BIO_new_file(certificateFile.c_str(), "w"));
    if (!certOut || !PEM_write_bio_X509(certOut.get(), cert.get()))
        fail("write certificate");
    BioPtr keyOut(BIO_new_file(keyFile.c_str(), "w"));
    // The key is written in PEM without encryption.
    if (!keyOut || !PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        fail("write key");
}

// ---- TemporaryFolder ----

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the created folder's path.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // Errors are ignored, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

// ---- Gate ----

void Gate::release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    // Notified after the lock is dropped. pass also rechecks on a timer, so it does not rely on
    // this notification alone.
    changed_.notify_all();
}

bool Gate::waitForArrivals(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // False when fewer than `count` arrivals happened within the timeout. Arrivals before the call
    // count too.
    return changed_.wait_for(lock, timeout, [&] { return arrivals_ >= count; });
}

std::size_t Gate::arrivals() const
{
    std::lock_guard lock(mutex_);
    return arrivals_;
}

bool Gate::released() const
{
    std::lock_guard lock(mutex_);
    return released_;
}

void Gate::pass(const std::function<bool()>& stopping)
{
    std::unique_lock lock(mutex_);
    // Counts the arrival and wakes waitForArrivals before blocking.
    ++arrivals_;
    changed_.notify_all();
    // Rechecks every 20 ms because `stopping` reads a flag under another lock, which never signals
    // changed_. Returns at once if the gate was already released.
    while (!released_ && !stopping())
        changed_.wait_for(lock, std::chrono::milliseconds(20));
}

// ---- Reply ----

Reply Reply::json(std::string jsonText, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(jsonText);
    return reply;
}

Reply Reply::json(const LauncherKit::JSONObject& object, int status)
{
    return json(LauncherKit::encode(object), status);
}

Reply Reply::text(std::string body, int status, std::string contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

Reply Reply::empty(int status)
{
    Reply reply;
    reply.status = status;
    // The content type is cleared, so answer sets no content for this reply.
    reply.contentType.clear();
    return reply;
}

Reply Reply::redirect(std::string location, int status)
{
    Reply reply = empty(status);
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

Reply Reply::envelope(std::string dataJSON, int status)
{
    // dataJSON is pasted in as text, so it must already be valid JSON: "[1]" gives
    // {"code":0,"data":[1]}.
    return json("{\"code\":0,\"data\":" + dataJSON + "}", status);
}

Reply Reply::truncated(std::string body, int status)
{
    Reply reply = json(std::move(body), status);
    // answer declares the full length but sends only half the body.
    reply.fault = Fault::truncateBody;
    return reply;
}

Reply Reply::drop()
{
    Reply reply;
    // No status or body: answer shuts the socket down instead.
    reply.fault = Fault::dropConnection;
    return reply;
}

Reply Reply::sized(std::size_t bytes, int status)
{
    // The wrapper {"pad":""} is 10 bytes, so the body is exactly `bytes` long: 12 gives
    // {"pad":"xx"}.
    if (bytes < 10)
        throw std::invalid_argument("Reply::sized needs at least 10 bytes");
    std::string body = "{\"pad\":\"";
    body.append(bytes - 10, 'x');
    body += "\"}";
    return json(std::move(body), status);
}

Reply&& Reply::after(std::chrono::milliseconds wait) &&
{
    // These three work only on an rvalue and return it, so they chain on a fresh reply, as in
    // Reply::json(...).after(...).heldBy(gate).
    delay = wait;
    return std::move(*this);
}

Reply&& Reply::heldBy(std::shared_ptr<Gate> g) &&
{
    gate = std::move(g);
    return std::move(*this);
}

Reply&& Reply::withHeader(std::string name, std::string value) &&
{
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

// ---- RecordedRequest ----

bool RecordedRequest::hasHeader(std::string_view name) const
{
    return headers.find(std::string(name)) != headers.end();
}

std::string RecordedRequest::header(std::string_view name) const
{
    auto found = headers.find(std::string(name));
    // An absent header gives "", just as one sent empty does; hasHeader tells the two apart.
    return found == headers.end() ? std::string() : found->second;
}

std::optional<LauncherKit::JSONObject> RecordedRequest::json() const
{
    return LauncherKit::decodeObject(body);
}

// ---- TestPlatform ----

TestPlatform::TestPlatform()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-platform-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    folder_ = pattern;
    caFile_ = folder_ / "certificate.pem";
    auto keyFile = folder_ / "key.pem";
    makeCertificate(caFile_, keyFile);

    // The server presents the certificate just made, which is also the CA that sessionOptions
    // hands to clients.
    server_ = std::make_unique<httplib::SSLServer>(caFile_.c_str(), keyFile.c_str());
    if (!server_->is_valid())
        throw std::runtime_error("test platform: TLS server could not start");
    // 32 worker threads, so that many requests can sit at gates or delays at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // One connection may carry up to a million requests and stay idle for 60 s, so clients can
    // keep reusing it.
    server_->set_keep_alive_max_count(1000000);
    server_->set_keep_alive_timeout(60);
    server_->set_tcp_nodelay(true);
    // Every path on every method goes to serve; all routing happens there.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);

    // cpp-httplib listens with a backlog of 5; a burst of new connections (nine boards at once)
    // would overflow it and wait for SYN retransmission. Widen it once the socket listens.
    int listeningSocket = -1;
    // Runs for the server's socket before it listens. It keeps the descriptor for the wider
    // backlog below, and SO_REUSEADDR lets an address in TIME_WAIT be bound again.
    server_->set_socket_options([&listeningSocket](int socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listeningSocket = socket;
    });
    // Binds a free port on loopback only; 0 or less means binding failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("test platform: no free port");
    if (listeningSocket >= 0)
        ::listen(listeningSocket, 256);
    // The accept loop runs on its own thread for the platform's lifetime; the destructor joins it.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket already listens after the bind; this only waits for the accept loop.
    for (int i = 0; i < 200 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TestPlatform::~TestPlatform()
{
    {
        std::lock_guard lock(mutex_);
        // Set first, so gates and delayed replies on worker threads give up instead of holding
        // them.
        stopping_ = true;
    }
    stopChanged_.notify_all();
    server_->stop();
    // Connections that clients keep open would hold the server's workers in their keep-alive
    // wait; end them. A descriptor is touched only while it is still the same connection
    // (this server's port locally, the recorded client port remotely).
    std::set<std::pair<int, int>> connections;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so the socket calls below run without holding it.
        connections = connections_;
    }
    for (const auto& [socket, remotePort] : connections) {
        sockaddr_in local{}, remote{};
        socklen_t localSize = sizeof local, remoteSize = sizeof remote;
        // A descriptor number may have been closed and reused since it was recorded, so it is shut
        // down only if both ports still match.
        if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) == 0
            && ::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0 && local.sin_family == AF_INET
            && ntohs(local.sin_port) == port_ && ntohs(remote.sin_port) == remotePort)
            ::shutdown(socket, SHUT_RDWR);
    }
    if (thread_.joinable())
        thread_.join();
    // The server goes before the folder that holds its certificate and key files.
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TestPlatform::baseURL() const
{
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::string TestPlatform::url(std::string_view route) const
{
    return baseURL() + std::string(route);
}

LauncherKit::HTTPSessionOptions TestPlatform::sessionOptions(std::chrono::milliseconds idleTimeout,
                                                             std::chrono::milliseconds requestTimeout) const
{
    LauncherKit::HTTPSessionOptions options;
    // Clients trust the self-signed certificate by taking it as their CA file.
    options.caFile = caFile_;
    options.idleTimeout = idleTimeout;
    options.requestTimeout = requestTimeout;
    return options;
}

void TestPlatform::on(std::string method, std::string path, Reply reply)
{
    std::lock_guard lock(mutex_);
    // A fixed reply replaces any handler on the route. A queue or gate on the same route stays.
    auto& route = routes_[{std::move(method), std::move(path)}];
    route.reply = std::move(reply);
    route.handler = nullptr;
}

void TestPlatform::on(std::string method, std::string path, Handler handler)
{
    std::lock_guard lock(mutex_);
    auto& route = routes_[{std::move(method), std::move(path)}];
    // The handler replaces any fixed reply; queued replies are still used first.
    route.reply.reset();
    route.handler = std::move(handler);
}

void TestPlatform::onPrefix(std::string method, std::string prefix, Handler handler)
{
    std::lock_guard lock(mutex_);
    // Prefix handlers are tried only when no exact route answers. They match the path without its
    // query.
    prefixes_[{std::move(method), std::move(prefix)}] = std::move(handler);
}

void TestPlatform::enqueue(std::string method, std::string path, Reply reply)
{
    std::lock_guard lock(mutex_);
    // Each queued reply answers exactly one request, in order, before the route's fixed reply or
    // handler takes over.
    routes_[{std::move(method), std::move(path)}].queue.push_back(std::move(reply));
}

void TestPlatform::remove(std::string method, std::string path)
{
    std::lock_guard lock(mutex_);
    // Drops the route's replies, queue, handler and gate together. A request already held at that
    // gate waits until the gate is released or the platform stops.
    routes_.erase({std::move(method), std::move(path)});
    prefixes_.erase({std::move(method), std::move(path)});
}

void TestPlatform::clearRoutes()
{
    std::lock_guard lock(mutex_);
    routes_.clear();
    prefixes_.clear();
}

std::shared_ptr<Gate> TestPlatform::hold(std::string method, std::string path)
{
    // A route with only this gate holds matching requests, then answers them as an unrouted
    // request unless a prefix handler matches.
    auto gate = std::make_shared<Gate>();
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(path)}].gate = gate;
    return gate;
}

void TestPlatform::unhold(std::string method, std::string path)
{
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(mutex_);
        // Released after the lock is dropped. Gate::pass calls `stopping` while holding the gate's
        // mutex, and that takes mutex_, so releasing under mutex_ would take the two locks in the
        // opposite order.
        auto found = routes_.find({std::move(method), std::move(path)});
        if (found != routes_.end())
            gate = std::exchange(found->second.gate, nullptr);
    }
    if (gate)
        gate->release();
}

std::vector<RecordedRequest> TestPlatform::requests() const
{
    std::lock_guard lock(mutex_);
    // A copy, so the caller can read it while requests keep arriving.
    return log_;
}

std::vector<RecordedRequest> TestPlatform::requests(std::string_view method, std::string_view path) const
{
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    // "*" matches any method. `path` is compared without the query, which is kept in `query`.
    for (const auto& request : log_)
        if ((method == "*" || request.method == method) && request.path == path)
            matching.push_back(request);
    return matching;
}

std::size_t TestPlatform::requestCount() const
{
    std::lock_guard lock(mutex_);
    return log_.size();
}

std::size_t TestPlatform::requestCount(std::string_view method, std::string_view path) const
{
    return requests(method, path).size();
}

std::optional<RecordedRequest> TestPlatform::lastRequest() const
{
    std::lock_guard lock(mutex_);
    if (log_.empty())
        return std::nullopt;
    return log_.back();
}

bool TestPlatform::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Counts every request still in the log, including those logged before the call. Returns false
    // if the log stays below `count` for the whole timeout.
    return logged_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

void TestPlatform::clearLog()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::size_t TestPlatform::connectionCount() const
{
    std::lock_guard lock(mutex_);
    std::set<int> ports;
    // Counts distinct client ports, so one kept-alive connection carrying three requests counts
    // once.
    for (const auto& request : log_)
        ports.insert(request.remotePort);
    return ports.size();
}

bool TestPlatform::sleepUnlessStopping(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    // True after the full wait, false as soon as stopping_ is set.
    return !stopChanged_.wait_for(lock, wait, [&] { return stopping_; });
}

void TestPlatform::serve(const httplib::Request& request, httplib::Response& response)
{
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.target = request.target;
    recorded.query = rawQuery(request.target);
    recorded.headers = request.headers;
    recorded.body = request.body;
    recorded.remotePort = request.remote_port;

    std::optional<Reply> reply;
    Handler handler;
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(recorded);
        // The socket is kept with its client port so the destructor can end kept-alive
        // connections.
        if (request.ssl)
            connections_.emplace(SSL_get_fd(request.ssl), request.remote_port);

        // The method's own key is tried before "*", and a path with its query before the bare
        // path. GET /a?x=1 tries (GET,/a?x=1), (GET,/a), (*,/a?x=1) and (*,/a).
        std::vector<std::pair<std::string, std::string>> keys;
        const std::string full = recorded.query.empty() ? recorded.path : recorded.path + "?" + recorded.query;
        for (const std::string& method : {recorded.method, std::string("*")}) {
            if (full != recorded.path)
                keys.emplace_back(method, full);
            keys.emplace_back(method, recorded.path);
        }
        bool matched = false;
        for (const auto& key : keys) {
            auto found = routes_.find(key);
            if (found == routes_.end())
                continue;
            Route& route = found->second;
            // The first route found lends its gate even when the request is later answered by a
            // prefix handler or the 404.
            gate = route.gate;
            // A queued reply is used up; a fixed reply is copied, so it answers every request.
            if (!route.queue.empty()) {
                reply = std::move(route.queue.front());
                route.queue.erase(route.queue.begin());
            } else if (route.reply) {
                reply = route.reply;
            } else if (route.handler) {
                handler = route.handler;
            }
            matched = reply || handler;
            // The search stops at the first route with a reply, a handler or a gate. A route with
            // only a gate stops it with nothing matched.
            if (matched || gate)
                break;
        }
        if (!matched) {
            // The longest matching prefix wins. With >=, a prefix of equal length later in
            // iteration order replaces an earlier one.
            std::size_t best = 0;
            for (const auto& [key, prefixHandler] : prefixes_) {
                if ((key.first == recorded.method || key.first == "*") && recorded.path.starts_with(key.second)
                    && key.second.size() >= best) {
                    best = key.second.size();
                    handler = prefixHandler;
                }
            }
        }
    }
    // Waiters are woken after the lock is dropped.
    logged_.notify_all();

    // Held outside the lock so other requests keep being served, with the stopping flag checked
    // while waiting.
    if (gate)
        gate->pass([this] {
            std::lock_guard lock(mutex_);
            return stopping_;
        });
    if (handler) {
        // The handler fills the response itself, so the reply path's delays and faults never
        // apply.
        handler(request, response);
        return;
    }
    if (!reply) {
        // With no route and no prefix handler, the answer is a 404 with a JSON error body.
        reply = Reply::json(R"({"code":"rest_no_route","message":"No route was found matching the URL and request method."})", 404);
    }
    answer(request, response, std::move(*reply));
}

void TestPlatform::answer(const httplib::Request& request, httplib::Response& response, Reply reply)
{
    // A reply's own gate (heldBy) is passed after any route gate, so a request can wait at both.
    if (reply.gate)
        reply.gate->pass([this] {
            std::lock_guard lock(mutex_);
            return stopping_;
        });
    // If stopping cuts the delay short, nothing is set on the response.
    if (reply.delay.count() > 0 && !sleepUnlessStopping(reply.delay))
        return;

    switch (reply.fault) {
    case Fault::dropConnection:
        // No response is written; shutting the socket ends the connection under the client.
        if (request.ssl)
            ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
        return;
    case Fault::truncateBody: {
        // The declared length is the full body, but only its first half is written before
        // returning false ends the stream. A 100-byte body sends 50 bytes; a body of 0 or 1 byte
        // sends nothing.
        response.status = reply.status;
        auto body = std::make_shared<std::string>(std::move(reply.body));
        response.set_content_provider(
            body->size(), reply.contentType.empty() ? "application/octet-stream" : reply.contentType,
            [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0 && body->size() > 1)
                    sink.write(body->data(), body->size() / 2);
                return false;
            });
        return;
    }
    case Fault::none:
        break;
    }

    // A plain 200 with a body answers Range requests: cpp-httplib slices the body and sends 206
    // when the status is left for it to choose.
    if (!(reply.status == 200 && !request.ranges.empty() && !reply.body.empty()))
        response.status = reply.status;
    // Headers set on the reply, such as a redirect's Location, are copied as they are.
    for (auto& [name, value] : reply.headers)
        response.set_header(name, value);
    // With neither a content type nor a body, nothing is set. A body without a type goes out as
    // application/octet-stream.
    if (!reply.contentType.empty() || !reply.body.empty())
        response.set_content(reply.body, reply.contentType.empty() ? "application/octet-stream" : reply.contentType);
}

} // namespace TestSupport
