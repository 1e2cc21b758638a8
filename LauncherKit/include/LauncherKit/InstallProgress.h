#pragma once
#include <functional>
#include <string>

namespace LauncherKit {

// One progress report of the installer or the verifier: the status line and the share of
// the whole operation done, from 0 to 1.
struct InstallProgress {
    std::string stage;
    double fraction = 0;

    InstallProgress() = default;
    InstallProgress(std::string stage, double fraction) : stage(std::move(stage)), fraction(fraction) {}

    bool operator==(const InstallProgress&) const = default;
};

// Called synchronously on the worker's thread; receivers must accept calls from any thread.
using InstallProgressHandler = std::function<void(const InstallProgress&)>;

} // namespace LauncherKit
