#pragma once
// The launcher's keychain item in memory, for tests and the development harness: nothing
// reaches the desktop's Secret Service. A test can steer its answers and count the calls
// through its state.
#include "platform/Keychain.h"

#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace TestSupport {

class MemoryKeychain final : public Corvane::KeychainItem {
public:
    struct State {
        std::optional<QByteArray> item;
        bool refuse = false; // every call fails like a keychain without a Secret Service
        int reads = 0;
        int writes = 0;
        int removes = 0;
    };

    explicit MemoryKeychain(std::shared_ptr<State> state = std::make_shared<State>()) : state_(std::move(state)) {}

    QCoro::Task<ReadResult> read() override
    {
        ++state_->reads;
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
        if (state_->refuse)
            co_return Status::failure;
        state_->item = std::move(data);
        co_return Status::success;
    }

    QCoro::Task<Status> remove() override
    {
        ++state_->removes;
        if (state_->refuse)
            co_return Status::failure;
        const bool existed = state_->item.has_value();
        state_->item.reset();
        co_return existed ? Status::success : Status::notFound;
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace TestSupport
