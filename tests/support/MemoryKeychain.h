#pragma once
// The launcher's keychain item in memory, for tests and the development harness: nothing
// reaches the desktop's Secret Service. A test can steer its answers and count the calls
// through its state.
#include "platform/Keychain.h"

#include <QByteArray>
#include <QCoroTask>
#include <QCoroTimer>

#include <chrono>

#include <memory>
#include <optional>

namespace TestSupport {

class MemoryKeychain final : public Corvane::KeychainItem {
public:
    struct State {
        std::optional<QByteArray> item;
        bool refuse = false; // every call fails like a keychain without a Secret Service
        // A slow Secret Service: while set, calls are taken (and counted) but not answered.
        bool holdReads = false;
        bool holdWrites = false;
        int answers = 0; // calls answered, held or not
        int reads = 0;
        int writes = 0;
        int removes = 0;
    };

    explicit MemoryKeychain(std::shared_ptr<State> state = std::make_shared<State>()) : state_(std::move(state)) {}

    QCoro::Task<ReadResult> read() override
    {
        ++state_->reads;
        co_await waitWhile(state_->holdReads);
        ++state_->answers;
        ReadResult result;
        if (state_->refuse)
            result.status = Status::failure;
        else if (state_->item)
            result = ReadResult{Status::success, *state_->item};
        else
            result.status = Status::notFound;
        co_return result;
    }

    QCoro::Task<Status> write(QByteArray data) override
    {
        ++state_->writes;
        co_await waitWhile(state_->holdWrites);
        ++state_->answers;
        if (state_->refuse)
            co_return Status::failure;
        state_->item = std::move(data);
        co_return Status::success;
    }

    QCoro::Task<Status> remove() override
    {
        ++state_->removes;
        co_await waitWhile(state_->holdWrites);
        ++state_->answers;
        if (state_->refuse)
            co_return Status::failure;
        const bool existed = state_->item.has_value();
        state_->item.reset();
        co_return existed ? Status::success : Status::notFound;
    }

private:
    // Answers once the test lets go; the state outlives the keychain (the test holds it).
    QCoro::Task<> waitWhile(const bool& held)
    {
        const auto state = state_;
        while (held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }

    std::shared_ptr<State> state_;
};

} // namespace TestSupport
