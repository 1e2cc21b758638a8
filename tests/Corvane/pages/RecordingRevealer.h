#pragma once
// A file manager stand-in for the settings tests: it remembers every file the page asked it to show.
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/FileReveal.h"

namespace SettingsTesting {

class RecordingRevealer final : public Corvane::FileRevealer {
public:
    struct State {
        std::mutex mutex;
        std::vector<std::filesystem::path> shown;
    };
    explicit RecordingRevealer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void reveal(const std::filesystem::path& file) override
    {
        std::lock_guard lock(state_->mutex);
        state_->shown.push_back(file);
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace SettingsTesting
