#pragma once
#include <cstdint>
#include <exception>
#include <string>

namespace LauncherKit {

// The one error value the system raises itself: a message fit for the user, a
// machine-readable code ("" when none) and the HTTP status (0 when no reply is involved).
struct LauncherError : std::exception {
    std::string message;
    std::string code;
    std::int64_t status = 0;

    explicit LauncherError(std::string message, std::string code = {}, std::int64_t status = 0)
        : message(std::move(message)), code(std::move(code)), status(status) {}

    const std::string& errorDescription() const noexcept { return message; }
    const char* what() const noexcept override { return message.c_str(); }

    // True for status 401 or the platform's exact session-invalid codes.
    bool invalidSession() const noexcept
    {
        return status == 401 || code == "session_invalid" || code == "launcher_session_invalid"
            || code == "session_expired";
    }

    bool operator==(const LauncherError& other) const
    {
        return message == other.message && code == other.code && status == other.status;
    }
};

} // namespace LauncherKit
