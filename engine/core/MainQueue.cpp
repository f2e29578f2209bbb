#include "engine/core/MainQueue.h"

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

std::size_t MainQueue::runPending()
{
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(tasks_);
    }
    std::size_t ran = 0;
    for (auto& task : batch) {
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
        wake_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
    }
    return runPending();
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return done();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Wake at least every 10 ms so conditions that change outside the queue are seen.
        waitAndRun(std::min(left, std::chrono::milliseconds(10)));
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
    std::deque<Task> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
}

} // namespace engine
