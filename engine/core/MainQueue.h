// MainQueue: the one queue of work for the engine's main thread.
//
// Used by the network services (they post every notification here), the director's
// main loop (it runs the queue once per frame), and tests and tools that have no
// main loop (they pump it by hand).
//
// Thread contract:
//  - post() may be called from any thread, at any time, also while the queue runs.
//  - Everything else (runPending, runUntil, waitAndRun) runs on the main thread only:
//    the thread that owns the game's objects. Callbacks run on that thread, one after
//    another, in the order they were posted. Nothing else in the engine is locked;
//    code that runs inside a callback may touch main-thread state freely.
//  - A callback posted while the queue runs goes to the next runPending(), so one
//    frame never loops forever on work that re-posts itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace engine {

class MainQueue {
public:
    using Task = std::function<void()>;

    static MainQueue& instance();

    // Any thread: queue a callback for the main thread.
    void post(Task task);

    // Main thread: run the callbacks queued before this call. Returns how many ran.
    std::size_t runPending();
    // The same, but once the deadline has passed (after at least one callback) the
    // rest stays queued, in order, for the next run.
    std::size_t runPendingUntil(std::chrono::steady_clock::time_point deadline);

    // Main thread: block until a callback is queued or the timeout passes, then run
    // what is pending. Returns how many ran.
    std::size_t waitAndRun(std::chrono::milliseconds timeout);

    // Main thread: pump the queue until done() holds or the timeout passes; the
    // timeout holds even while callbacks keep arriving. Returns done()'s last value.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Any thread: number of callbacks waiting.
    std::size_t pending() const;

    // Main thread: drop what is queued without running it (tests, shutdown).
    void clear();

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
};

} // namespace engine
