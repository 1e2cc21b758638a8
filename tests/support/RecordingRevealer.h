#pragma once
// A file manager stand-in: it remembers every file and folder it was asked to show, and answers
// as a desktop with (or, with `shows` false, without) a file manager would.
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/FileReveal.h"

namespace TestSupport {

class RecordingRevealer final : public Corvane::FileRevealer {
public:
    struct State {
        std::mutex mutex;
        std::vector<std::filesystem::path> shown;   // files revealed
        std::vector<std::filesystem::path> folders; // folders opened
        bool shows = true;
    };
    explicit RecordingRevealer(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void reveal(const std::filesystem::path& file, Outcome done) override
    {
        answer(state_->shown, file, std::move(done));
    }
    void openFolder(const std::filesystem::path& folder, Outcome done) override
    {
        answer(state_->folders, folder, std::move(done));
    }

private:
    void answer(std::vector<std::filesystem::path>& list, const std::filesystem::path& path, Outcome done)
    {
        bool shows = true;
        {
            std::lock_guard lock(state_->mutex);
            list.push_back(path);
            shows = state_->shows;
        }
        if (done)
            done(shows);
    }

    std::shared_ptr<State> state_;
};

} // namespace TestSupport
