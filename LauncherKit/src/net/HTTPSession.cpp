/*
 * Runs HTTPS requests over libcurl; each call to perform blocks until the reply is complete, the
 * caller's stop token fires, or a time limit passes. A call borrows a lane (one easy handle with
 * its own multi handle) from the pool in Impl, configures it from scratch, drives it with a poll
 * loop and then hands it back if its pointers to the call's state could be cleared. All lanes
 * share DNS and TLS session caches through one share handle guarded by one mutex per kind of data.
 * libcurl's callbacks write into a per-call Transfer holding the status, headers, body or sink
 * output, last activity time and any exception raised by the caller's callbacks.
 */
#include <LauncherKit/HTTPSession.h>
#include "CurlOption.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace LauncherKit {

namespace {

// curl_global_init must not run concurrently, so it runs once per process; if it throws, call_once
// leaves the flag unset and a later session tries again.
void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// The trailing side also strips CR and LF because header lines arrive with their line ending.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

using Clock = std::chrono::steady_clock;

// State of one running transfer, reached from libcurl's callbacks.
struct Transfer {
    // Both pointers refer to locals of perform and are valid only while drive runs.
    const HTTPTransferOptions* options = nullptr;
    HTTPResponse* response = nullptr;
    Clock::time_point lastActivity;
    std::int64_t received = 0;
    // -1 means the length is unknown: no Content-Length header, or one that did not parse.
    std::int64_t expected = -1;
    // Remembered so that onProgress counts only a change in uploaded bytes as activity.
    curl_off_t lastUploaded = 0;
    // The head callback runs at most once, for the first final (2xx and above) header block.
    bool headDelivered = false;
    // tooLarge and sinkStopped let throwUnlessReplied report the real reason behind libcurl's
    // write error.
    bool tooLarge = false;
    bool sinkStopped = false;
    // An exception thrown by the caller's sink or progress callback; it must not unwind through
    // libcurl, so it is kept here and rethrown once the transfer has been taken down.
    std::exception_ptr callbackError;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer->lastActivity = Clock::now();
    const auto& options = *transfer->options;
    // The cap is checked before counting, e.g. with a 1000-byte cap and 900 received, a 200-byte
    // chunk aborts the transfer even though part of it would fit.
    if (options.maxBodyBytes && static_cast<std::size_t>(transfer->received) + length > *options.maxBodyBytes) {
        transfer->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->received += static_cast<std::int64_t>(length);
    try {
        if (options.sink) {
            if (!options.sink(std::string_view(data, length))) {
                transfer->sinkStopped = true;
                return CURL_WRITEFUNC_ERROR;
            }
        } else {
            std::string& body = transfer->response->body;
            // Reserves only before the first chunk lands, so a later chunk never triggers it
            // again.
            if (body.empty() && transfer->expected > 0) {
                // Room for the announced length at once (bounded by the caller's cap), so a
                // 1 MiB chunk is not regrown and copied a dozen times on the way in.
                std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(transfer->expected), std::size_t(64) << 20);
                if (options.maxBodyBytes)
                    room = std::min(room, *options.maxBodyBytes);
                body.reserve(room);
            }
            body.append(data, length);
        }
        // The progress callback gets (received, expected), with expected -1 when the length is
        // unknown.
        if (options.progress)
            options.progress(transfer->received, transfer->expected);
    } catch (...) {
        // Returning an error makes libcurl abort; perform rethrows the kept exception afterwards.
        transfer->callbackError = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user);

// Wraps the parser so nothing thrown there or by the head callback crosses into libcurl; returning
// 0 aborts the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    try {
        return onHeaderLine(data, size, count, user);
    } catch (...) {
        static_cast<Transfer*>(user)->callbackError = std::current_exception();
        return 0;
    }
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer->lastActivity = Clock::now();
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new header block (after an interim 1xx reply): forget the previous one.
        transfer->response->headers.clear();
        transfer->response->status = 0;
        transfer->expected = -1;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            long status = 0;
            // Takes the three characters after the first space, e.g. "HTTP/1.1 204 No Content" and
            // "HTTP/2 204" both give 204; a malformed code leaves the status 0.
            std::string_view code = trimmed(line.substr(space + 1, 3));
            auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
            if (error == std::errc() && end == code.data() + code.size())
                transfer->response->status = status;
        }
        return length;
    }
    if (trimmed(line).empty()) {
        // The end of a header block; an interim (1xx) reply's is followed by the real one.
        const long status = transfer->response->status;
        // A block with status 0 or 1xx never reaches the head callback.
        if (status >= 200 && !transfer->headDelivered) {
            transfer->headDelivered = true;
            // A head callback that returns false aborts the transfer, which is reported as
            // stoppedBySink.
            if (transfer->options->head && !transfer->options->head(*transfer->response)) {
                transfer->sinkStopped = true;
                return 0;
            }
        }
        return length;
    }
    auto colon = line.find(':');
    // Lines without a colon are skipped.
    if (colon == std::string_view::npos)
        return length;
    std::string name(trimmed(line.substr(0, colon)));
    // Names are stored lower-cased; values keep their case.
    std::transform(name.begin(), name.end(), name.begin(), asciiLower);
    std::string value(trimmed(line.substr(colon + 1)));
    if (name == "content-length") {
        std::int64_t total = 0;
        bool digits = !value.empty();
        for (char c : value) {
            // Stops before total * 10 + 9 could pass INT64_MAX, so an overlong or non-digit value
            // leaves the length unknown (-1) instead of wrapping.
            if (c < '0' || c > '9' || total > (INT64_MAX - 9) / 10) {
                digits = false;
                break;
            }
            total = total * 10 + (c - '0');
        }
        transfer->expected = digits ? total : -1;
    }
    // Every header is kept in arrival order, repeats included.
    transfer->response->headers.emplace_back(std::move(name), std::move(value));
    return length;
}

// Only upload progress counts as activity here, since received data is timed in onBody; returning
// 0 never aborts, as cancellation is handled in drive.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (uploaded != transfer->lastUploaded) {
        transfer->lastUploaded = uploaded;
        transfer->lastActivity = Clock::now();
    }
    return 0;
}

} // namespace

// Searches from the end so the last of repeated headers wins, and compares names without case, so
// "Content-Type" finds the stored "content-type".
std::optional<std::string> HTTPResponse::header(std::string_view name) const
{
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (equalsIgnoringCase(it->first, name))
            return it->second;
    return std::nullopt;
}

LauncherError HTTPTransportError::launcherError() const
{
    // Time-outs get their own message; every other kind, including bodyTooLarge and stoppedBySink,
    // becomes the connection-failed message, all with code "network" and status 0.
    if (kind == Kind::timedOut)
        return LauncherError(std::string(timeoutMessage), "network", 0);
    return LauncherError(std::string(connectionFailedMessage), "network", 0);
}

// A lane is one easy handle driven by its own multi handle; the multi handle's connection cache
// keeps the lane's connections open between requests.
struct Lane {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    Lane()
    {
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi)
            throw std::runtime_error("libcurl handle could not be created");
    }
    ~Lane()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
};

struct HTTPSession::Impl {
    CURLSH* share = nullptr;
    // One mutex per curl_lock_data value, so DNS and TLS session locking never block each other.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex poolMutex;
    std::vector<std::unique_ptr<Lane>> idle;
    // Lanes handed back beyond this count are destroyed, closing their connections.
    static constexpr std::size_t maxIdleLanes = 16;

    Impl()
    {
        share = curl_share_init();
        if (!share)
            throw std::runtime_error("libcurl share handle could not be created");
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Impl()
    {
        idle.clear(); // handles first: they refer to the share handle
        curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Impl*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Impl*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
    }

    // Hands out the most recently returned lane; a new one is built outside the lock when the pool
    // is empty.
    std::unique_ptr<Lane> take()
    {
        {
            std::lock_guard guard(poolMutex);
            if (!idle.empty()) {
                auto lane = std::move(idle.back());
                idle.pop_back();
                return lane;
            }
        }
        return std::make_unique<Lane>();
    }

    // Dropping a lane when the pool is full destroys it as the unique_ptr goes out of scope.
    void give(std::unique_ptr<Lane> lane)
    {
        std::lock_guard guard(poolMutex);
        if (idle.size() < maxIdleLanes)
            idle.push_back(std::move(lane));
    }
};

HTTPSession::HTTPSession(HTTPSessionOptions options)
    : options_(std::move(options))
{
    // Must run before Impl creates the share handle.
    initialiseCurl();
    impl_ = std::make_unique<Impl>();
}

HTTPSession::~HTTPSession() = default;

// One session for the whole process, built with default options on first use.
std::shared_ptr<HTTPSession> HTTPSession::shared()
{
    static const std::shared_ptr<HTTPSession> session = std::make_shared<HTTPSession>();
    return session;
}

// Runs after curl_easy_reset on every request, so all of these are applied again each time; a
// refused option throws through setCurlOption before anything is sent. The connect time-out reuses
// the idle limit.
void HTTPSession::configureHandle(CURL* easy) const
{
    setCurlOption(easy, CURLOPT_SHARE, impl_->share);
    setCurlOption(easy, CURLOPT_NOSIGNAL, 1L);
    // Only https is allowed, and redirects are never followed, so a 3xx reaches the caller as a
    // plain status.
    setCurlOption(easy, CURLOPT_PROTOCOLS_STR, "https");
    setCurlOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    setCurlOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    setCurlOption(easy, CURLOPT_MAXREDIRS, 0L);
    setCurlOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setCurlOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // With a trust file configured, CAPATH is cleared so that verification uses only that file's
    // certificates.
    if (options_.caFile) {
        setCurlOption(easy, CURLOPT_CAINFO, options_.caFile->c_str());
        setCurlOption(easy, CURLOPT_CAPATH, nullptr);
    }
    // .netrc is ignored, so no stored credentials are attached to a request.
    setCurlOption(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // No cookie engine: CURLOPT_COOKIEFILE is never set and cookies are not shared.
    setCurlOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.idleTimeout.count()));
    setCurlOption(easy, CURLOPT_TCP_KEEPALIVE, 1L);
}

namespace {

// libcurl sends header lines as given: a line break in a value (a token from the platform)
// would add headers or split the request. Such a request is never sent.
void refuseLineBreaks(const HTTPRequest& request)
{
    for (const auto& [name, value] : request.headers) {
        // NUL is refused as well, since the line is handed to libcurl as a C string and would be
        // cut off there.
        if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos
            || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw HTTPTransportError(HTTPTransportError::Kind::failed, CURLE_BAD_FUNCTION_ARGUMENT,
                                     "header holds a line break");
    }
}

void append(Slist& list, const char* line)
{
    // On failure curl_slist_append leaves the old list intact and still owned by list; on success
    // the returned head extends it.
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (!grown)
        throw std::bad_alloc();
    // release comes first so that reset does not free the nodes the grown list still contains.
    list.release();
    list.reset(grown);
}

// The request's header lines, and the removal of libcurl's own additions that it did not ask for.
Slist headerLines(const HTTPRequest& request)
{
    Slist headers;
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        if (equalsIgnoringCase(name, "Content-Type"))
            hasContentType = true;
        append(headers, (name + ": " + value).c_str());
    }
    // An empty "Expect:" stops libcurl from sending "Expect: 100-continue" and waiting before a
    // POST body.
    append(headers, "Expect:");
    // An empty "Content-Type:" removes the form content type libcurl would otherwise add to a
    // POST.
    if (!hasContentType && request.body)
        append(headers, "Content-Type:");
    return headers;
}

void setMethodAndBody(CURL* easy, const HTTPRequest& request)
{
    // E.g. a GET with a body takes the else branch and is sent as a POST body under the custom
    // method "GET"; a bodiless POST is sent with the custom method "POST".
    if (request.method == "GET" && !request.body) {
        setCurlOption(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        setCurlOption(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (request.body) {
            setCurlOption(easy, CURLOPT_POST, 1L);
            setCurlOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            // libcurl does not copy POSTFIELDS, so request.body must outlive the transfer; perform
            // clears this pointer before the lane is reused.
            setCurlOption(easy, CURLOPT_POSTFIELDS, request.body->data());
        }
        if (request.method != "POST" || !request.body)
            setCurlOption(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

void setCallbacks(CURL* easy, Transfer& transfer)
{
    setCurlOption(easy, CURLOPT_WRITEFUNCTION, &onBody);
    setCurlOption(easy, CURLOPT_WRITEDATA, &transfer);
    setCurlOption(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    setCurlOption(easy, CURLOPT_HEADERDATA, &transfer);
    setCurlOption(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    setCurlOption(easy, CURLOPT_XFERINFODATA, &transfer);
    setCurlOption(easy, CURLOPT_NOPROGRESS, 0L);
}

enum class Ending { finished, cancelled, timedOut };

// Runs the lane's transfer until it ends (its result in `result`), the caller stops, or the
// whole-request or idle limit passes.
Ending drive(Lane& lane, Transfer& transfer, Clock::duration wholeLimit, Clock::duration idleLimit,
             const std::stop_token& stop, CURLcode& result)
{
    // Both limits count from here, so the idle limit also covers a server that never answers at
    // all.
    const auto start = Clock::now();
    transfer.lastActivity = start;
    CURLM* multi = lane.multi;
    // Wakes the poll below at once when the caller cancels.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            // A multi-handle failure is reported as an ordinary failed transfer.
            result = CURLE_FAILED_INIT;
            return Ending::finished;
        }
        if (running == 0) {
            int queued = 0;
            // Stays the result if no DONE message names this lane's handle.
            result = CURLE_FAILED_INIT;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == lane.easy)
                    result = message->data.result;
            return Ending::finished;
        }
        if (stop.stop_requested())
            return Ending::cancelled;
        const auto now = Clock::now();
        const auto wholeLeft = wholeLimit - (now - start);
        const auto idleLeft = idleLimit - (now - transfer.lastActivity);
        // Either limit running out ends the call as a time-out.
        if (wholeLeft <= Clock::duration::zero() || idleLeft <= Clock::duration::zero())
            return Ending::timedOut;
        // Each wait is capped at 100 ms, so the stop flag and activity time are checked again at
        // least that often, e.g. 2 s of whole limit and 30 s of idle left still gives a 100 ms
        // wait.
        auto wait = std::min({std::chrono::duration_cast<std::chrono::milliseconds>(wholeLeft),
                              std::chrono::duration_cast<std::chrono::milliseconds>(idleLeft),
                              std::chrono::milliseconds(100)});
        // At least 1 ms, so a limit that ms rounding brings down to zero cannot turn the poll into
        // a busy loop.
        wait = std::max(wait, std::chrono::milliseconds(1));
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
}

// The failure that an ending other than a complete reply stands for, in order of precedence:
// a cancellation, the caller's own callback's exception, a time-out, the body limit, the sink.
void throwUnlessReplied(Ending ending, const Transfer& transfer, CURLcode result, const std::stop_token& stop)
{
    if (ending == Ending::cancelled || stop.stop_requested())
        throw OperationCancelled{};
    if (transfer.callbackError)
        std::rethrow_exception(transfer.callbackError);
    if (ending == Ending::timedOut)
        throw HTTPTransportError(HTTPTransportError::Kind::timedOut, CURLE_OPERATION_TIMEDOUT, "request timed out");
    if (transfer.tooLarge)
        throw HTTPTransportError(HTTPTransportError::Kind::bodyTooLarge, result, "reply body too large");
    if (transfer.sinkStopped)
        throw HTTPTransportError(HTTPTransportError::Kind::stoppedBySink, result, "stopped by the receiver");
    // libcurl's own time-outs, such as the connect limit, map to the same kind as drive's.
    if (result == CURLE_OPERATION_TIMEDOUT)
        throw HTTPTransportError(HTTPTransportError::Kind::timedOut, result, curl_easy_strerror(result));
    if (result != CURLE_OK)
        throw HTTPTransportError(HTTPTransportError::Kind::failed, result, curl_easy_strerror(result));
}

} // namespace

HTTPResponse HTTPSession::perform(const HTTPRequest& request, std::stop_token stop,
                                  const HTTPTransferOptions& options) const
{
    // Both checks run before a lane is borrowed, so a cancelled or rejected request never touches
    // the pool.
    throwIfCancelled(stop);
    refuseLineBreaks(request);

    HTTPResponse response;
    Transfer transfer;
    transfer.options = &options;
    transfer.response = &response;

    auto lane = impl_->take();
    CURL* easy = lane->easy;
    // The reset clears every option left by the previous request on this lane but keeps its open
    // connections.
    curl_easy_reset(easy);
    configureHandle(easy);
    setCurlOption(easy, CURLOPT_URL, request.url.c_str());
    // The list must stay alive while the handle refers to it; it lives to the end of this call,
    // after those references are cleared.
    const Slist headers = headerLines(request);
    setCurlOption(easy, CURLOPT_HTTPHEADER, headers.get());
    setMethodAndBody(easy, request);
    setCallbacks(easy, transfer);

    CURLcode result = CURLE_OK;
    curl_multi_add_handle(lane->multi, easy);
    // A per-request time-out overrides the session's; the idle limit always comes from the
    // session.
    const Ending ending =
        drive(*lane, transfer, options.requestTimeout.value_or(options_.requestTimeout), options_.idleTimeout, stop, result);
    curl_multi_remove_handle(lane->multi, easy);
    // Drop the references to this call's header list and state before the lane is reused.
    const bool released = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr) == CURLE_OK
        && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr) == CURLE_OK;
    long status = 0;
    // The status is taken from libcurl, and it replaces whatever onHeaderLine parsed.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (released)
        impl_->give(std::move(lane)); // else the handle still points at this call's state: dropped

    // The lane has already been returned or dropped, so an error thrown here never keeps it out of
    // the pool.
    throwUnlessReplied(ending, transfer, result, stop);
    response.status = status;
    return response;
}

} // namespace LauncherKit
