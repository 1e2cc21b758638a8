#pragma once
// Runs a blocking call on a thread pool and resumes the awaiting coroutine on the thread that
// awaits it (the main thread), with the call's value or its exception intact.
//
// NAME THE LAMBDA FIRST. GCC 12 miscompiles a lambda written inside a co_await expression:
// it runs a closure destructor on a wrong address (heap corruption, "free(): invalid
// pointer"). Write
//     auto call = [api, session, stop] { return api->catalog(stop); };
//     auto catalog = co_await runOnPool(pool, std::move(call));
// never `co_await runOnPool(pool, [..] { .. })`.
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>

namespace Corvane {

namespace Detail {

// What a call on a pool produced: its value or the exception it threw.
template <typename Result>
struct RunOutcome {
    std::optional<Result> value;
    std::exception_ptr error;
};

template <>
struct RunOutcome<void> {
    std::exception_ptr error;
};

template <typename Result, typename Function>
RunOutcome<Result> runCapturing(Function& function) noexcept
{
    RunOutcome<Result> outcome;
    try {
        if constexpr (std::is_void_v<Result>)
            function();
        else
            outcome.value.emplace(function());
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace Detail

// Starts a blocking call on `pool` at once; the future holds its value or the exception it
// threw. For callers that keep several calls under way and await them one by one.
template <typename Function>
auto startOnPool(QThreadPool& pool, Function function) -> QFuture<Detail::RunOutcome<std::invoke_result_t<Function>>>
{
    using Result = std::invoke_result_t<Function>;
    auto shared = std::make_shared<Function>(std::move(function));
    return QtConcurrent::run(&pool, [shared] { return Detail::runCapturing<Result>(*shared); });
}

template <typename Function>
auto runOnPool(QThreadPool& pool, Function function) -> QCoro::Task<std::invoke_result_t<Function>>
{
    using Result = std::invoke_result_t<Function>;
    // No temporary with a destructor lives inside a co_await expression: GCC 12 can destroy
    // such temporaries twice.
    QFuture<Detail::RunOutcome<Result>> future = startOnPool(pool, std::move(function));
    Detail::RunOutcome<Result> outcome = co_await std::move(future);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome.value);
}

} // namespace Corvane
