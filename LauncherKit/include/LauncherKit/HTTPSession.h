#pragma once
// The HTTPS session through which every request of the launcher goes (libcurl underneath).
//
// It is ephemeral and strict by construction: certificates are always checked (against the
// system's trust store, or against `caFile` when one is given), only https is spoken, redirects
// are never followed (a 3xx arrives as the reply), no cookie engine, no .netrc, no stored
// credentials, no response cache. There is deliberately no option that turns any of this off.
//
// Connections are reused: the session keeps a pool of libcurl handles, each with its own live
// connections, so sequential requests of one session share one TLS connection and concurrent
// requests each take a handle of their own. DNS results and TLS sessions are shared between the
// handles through a locked share handle. A session is safe to use from any number of threads.
#include <LauncherKit/Cancellation.h>
#include <LauncherKit/LauncherError.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef void CURL;

namespace LauncherKit {

struct HTTPSessionOptions {
    // Extra certificate authority file (PEM) to trust instead of the system store; tests only.
    std::optional<std::filesystem::path> caFile;
    // A request that moves no data for this long fails as timed out.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(20)};
    // A request still running after this long fails as timed out.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(35)};
};

struct HTTPRequest {
    std::string method = "GET";
    std::string url; // absolute https address
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body; // sent when present (also when empty)
};

struct HTTPResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in arrival order
    std::string body; // empty when the transfer gave the body to a sink

    // The last header of that name (compared case-insensitively); nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
};

struct HTTPTransferOptions {
    // Receives the body in pieces instead of collecting it; returning false stops the transfer
    // with HTTPTransportError::Kind::stoppedBySink.
    std::function<bool(std::string_view piece)> sink;
    // Called once with the final reply's status and headers as soon as its head has arrived,
    // before any of its body reaches the sink; returning false stops the transfer with
    // Kind::stoppedBySink. The reply's `body` is still empty then.
    std::function<bool(const HTTPResponse& head)> head;
    // Stops the transfer with Kind::bodyTooLarge as soon as the body exceeds this many bytes.
    std::optional<std::size_t> maxBodyBytes;
    // Called with the body bytes received so far and the expected total (-1 when unknown),
    // on the calling thread, whenever data arrives.
    std::function<void(std::int64_t received, std::int64_t expected)> progress;
    // Overrides the session's whole-request limit for this transfer (large downloads); nullopt
    // keeps the session's. The idle limit always applies.
    std::optional<std::chrono::milliseconds> requestTimeout;
};

// A transfer that did not produce a reply. Cancellation is never reported this way.
struct HTTPTransportError : std::exception {
    enum class Kind { timedOut, failed, bodyTooLarge, stoppedBySink };
    Kind kind;
    int curlCode; // the libcurl result code, for diagnostics only
    std::string detail;

    HTTPTransportError(Kind kind, int curlCode, std::string detail)
        : kind(kind), curlCode(curlCode), detail(std::move(detail)) {}
    const char* what() const noexcept override { return detail.c_str(); }

    // The user-facing form: time-outs and other transport failures with code "network".
    // (bodyTooLarge and stoppedBySink are for the caller to word; they map to the failure text.)
    LauncherError launcherError() const;
};

inline constexpr std::string_view timeoutMessage = "连接服务器超时，请检查网络后重试。";
inline constexpr std::string_view connectionFailedMessage = "无法连接服务器，请检查网络后重试。";

class HTTPSession {
public:
    explicit HTTPSession(HTTPSessionOptions options = {});
    ~HTTPSession();
    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;

    const HTTPSessionOptions& options() const { return options_; }

    // Sends one request and waits for the whole reply. Throws OperationCancelled when `stop` is
    // requested (within about 50 ms, also while connecting or waiting for the reply), and
    // HTTPTransportError when no reply arrives. Any status is a reply, 3xx included.
    HTTPResponse perform(const HTTPRequest& request, std::stop_token stop = {},
                         const HTTPTransferOptions& transfer = {}) const;

    // Puts this session's fixed settings on a libcurl easy handle: trust, https only, no
    // redirects, no cookies or .netrc, no signals, the shared DNS and TLS-session cache, the
    // connect limit. Callers that drive their own handles (curl multi) start from this.
    void configureHandle(CURL* easy) const;

    // The process's default session (system trust store, 20 s idle, 35 s whole request).
    static std::shared_ptr<HTTPSession> shared();

    struct Impl;

private:
    HTTPSessionOptions options_;
    std::unique_ptr<Impl> impl_;
};

} // namespace LauncherKit
