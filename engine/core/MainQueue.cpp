/*
 * Collects callbacks from many threads in a locked deque and runs them on the thread that pumps
 * it. Every way of running goes through runPendingUntil(), which takes the whole deque in one swap
 * and calls the tasks with the mutex free, so a task may post again. The waiting methods sleep on
 * wake_, which post() signals.
 */
#include "engine/core/MainQueue.h"

#include <algorithm>

namespace engine {

MainQueue& MainQueue::instance()
{
    static MainQueue queue;
    return queue;
}

void MainQueue::post(Task task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

std::size_t MainQueue::runPending() { return runPendingUntil(std::chrono::steady_clock::time_point::max()); }

std::size_t MainQueue::runPendingUntil(std::chrono::steady_clock::time_point deadline)
{
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(tasks_);
    }
    std::size_t ran = 0;
    while (!batch.empty()) {
        if (ran > 0 && std::chrono::steady_clock::now() >= deadline) {
            // Out of time: what is left goes back to the front, in its order.
            std::lock_guard<std::mutex> lock(mutex_);
            // Walking backwards keeps the order: with B and C left, C is pushed first and B before
            // it, both ahead of tasks posted meanwhile.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                tasks_.push_front(std::move(*it));
            break;
        }
        Task task = std::move(batch.front());
        batch.pop_front();
        // An empty function is skipped but still counted as run.
        if (task)
            task();
        ++ran;
    }
    return ran;
}

std::size_t MainQueue::waitAndRun(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The lock ends with this block because runPending() takes the same mutex again.
        wake_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
    }
    return runPending();
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        // One last done() call catches a condition met by the callbacks that ran just before the
        // deadline.
        if (now >= deadline)
            return done();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Wake at least every 10 ms so conditions that change outside the queue are seen,
        // and stop running callbacks at the deadline even while more keep coming.
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::min(left, std::chrono::milliseconds(10)), [this] { return !tasks_.empty(); });
        }
        runPendingUntil(deadline);
    }
    return true;
}

std::size_t MainQueue::pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

void MainQueue::clear()
{
    // Declared before the lock, so it is destroyed after the unlock; a dropped task's destructor
    // may then call post() without deadlock.
    std::deque<Task> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
}

} // namespace engine
