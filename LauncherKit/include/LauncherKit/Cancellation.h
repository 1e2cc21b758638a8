#pragma once
#include <exception>
#include <stop_token>

namespace LauncherKit {

// Thrown when an operation stops because its stop token was triggered. Deliberately not a
// LauncherError: a cancelled operation has nothing to tell the user.
struct OperationCancelled : std::exception {
    const char* what() const noexcept override { return "operation cancelled"; }
};

inline void throwIfCancelled(const std::stop_token& token)
{
    if (token.stop_requested())
        throw OperationCancelled{};
}

} // namespace LauncherKit
