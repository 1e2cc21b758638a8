#pragma once
// Work over numbered items on several threads that ends as a run in item order would: the
// failure reported is that of the lowest failing item (not internal API of the installer's
// callers).
#include <LauncherKit/Cancellation.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace LauncherKit {

inline constexpr std::size_t orderedWorkIdle = std::numeric_limits<std::size_t>::max();

// Runs `work(index, context, stop)` for every index below `count` on up to `threads` threads,
// each with a context of its own made by `makeContext()`. Items start in rising order. When an
// item fails, later items are not started and those under way are stopped through their
// token; `reached(index)` is called on the calling thread for each item, in order, once it has
// ended well, and the failure of the lowest failing item is thrown when the run reaches it
// (a cancellation of `stop` included).
template <typename MakeContext, typename Work>
void runInOrder(std::size_t count, unsigned threads, std::stop_token stop, MakeContext makeContext, Work work,
                const std::function<void(std::size_t)>& reached)
{
    if (count == 0)
        return;
    if (threads <= 1) {
        // One thread: the calling one, without handing anything over.
        auto context = makeContext();
        for (std::size_t index = 0; index < count; ++index) {
            throwIfCancelled(stop);
            work(index, context, stop);
            if (reached)
                reached(index);
        }
        return;
    }
    // Written by an item's thread before it marks the item finished; read after.
    std::vector<std::exception_ptr> failures(count);
    const std::unique_ptr<std::atomic<bool>[]> finished(new std::atomic<bool>[count]);
    for (std::size_t index = 0; index < count; ++index)
        finished[index].store(false, std::memory_order_relaxed);
    std::mutex mutex;
    std::condition_variable changed;
    // The item the calling thread waits for: only its end wakes it, not every item's.
    std::atomic<std::size_t> awaited{0};
    std::atomic<std::size_t> nextIndex{0};
    // The lowest failing index so far: later items cannot change the outcome.
    std::atomic<std::size_t> firstFailure{count};

    // What each thread works on. A thread is stopped only when its item lies after a failure
    // (or the whole run is cancelled): every later item it would take lies after it too, so one
    // stop source serves the thread's whole life.
    constexpr std::size_t idle = orderedWorkIdle;
    struct Slot {
        std::mutex mutex;
        std::size_t index = orderedWorkIdle;
        std::stop_source source;
    };
    threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, count));
    std::vector<Slot> slots(threads);
    auto haltAfter = [&](std::size_t limit) {
        for (auto& slot : slots) {
            std::lock_guard guard(slot.mutex);
            if (slot.index != idle && (limit == count || slot.index > limit))
                slot.source.request_stop();
        }
    };
    std::stop_callback haltOnCancel(stop, [&] { haltAfter(count); });

    auto worker = [&](Slot& slot) {
        const std::stop_token slotStop = slot.source.get_token();
        std::exception_ptr contextFailure;
        std::optional<decltype(makeContext())> context;
        try {
            context.emplace(makeContext());
        } catch (...) {
            contextFailure = std::current_exception();
        }
        for (;;) {
            const std::size_t index = nextIndex.fetch_add(1);
            if (index >= count || index > firstFailure.load())
                return;
            {
                std::lock_guard guard(slot.mutex);
                slot.index = index;
            }
            std::exception_ptr failure = contextFailure;
            if (!failure) {
                try {
                    throwIfCancelled(stop); // a cancellation before this item's slot was visible
                    throwIfCancelled(slotStop);
                    work(index, *context, slotStop);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            {
                std::lock_guard guard(slot.mutex);
                slot.index = idle;
            }
            if (failure) {
                std::size_t lowest = firstFailure.load();
                while (index < lowest && !firstFailure.compare_exchange_weak(lowest, index)) {
                }
                haltAfter(firstFailure.load());
            }
            failures[index] = failure;
            finished[index].store(true);
            if (awaited.load() == index) {
                std::lock_guard guard(mutex);
                changed.notify_all();
            }
        }
    };

    std::vector<std::jthread> running;
    struct StopThreads {
        std::vector<std::jthread>& running;
        std::function<void()> haltAll;
        ~StopThreads()
        {
            haltAll();
            running.clear(); // joins
        }
    } stopThreads{running, [&] {
                      firstFailure.store(0);
                      haltAfter(count);
                  }};
    for (auto& slot : slots)
        running.emplace_back(worker, std::ref(slot));

    for (std::size_t index = 0; index < count; ++index) {
        throwIfCancelled(stop);
        if (!finished[index].load()) {
            awaited.store(index);
            std::unique_lock guard(mutex);
            changed.wait(guard, [&] { return finished[index].load(); });
        }
        if (failures[index])
            std::rethrow_exception(failures[index]);
        if (reached)
            reached(index);
    }
}

} // namespace LauncherKit
