#include "engine/core/LogWriter.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::logwriter {
namespace {

std::atomic<int> outputFd{STDOUT_FILENO};

// A pipe takes a write of up to PIPE_BUF bytes in one piece, so the writer joins
// whole lines into chunks no longer than this (a longer line goes alone).
constexpr std::size_t kChunk = 4096;

void writeAll(int fd, const char* data, std::size_t size)
{
    std::size_t off = 0;
    while (off < size) {
        const ssize_t n = ::write(fd, data + off, size - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += static_cast<std::size_t>(n);
    }
}

class Writer {
public:
    void push(std::string line)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (exiting_) {
                // After the drain at exit no thread writes the queue any more.
                writeLines({std::move(line)}, 0);
                return;
            }
            if (queue_.size() >= limit_) {
                ++pendingDrops_;
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            queue_.push_back(std::move(line));
            if (!started_)
                start();
        }
        wake_.notify_one();
    }

    bool flush(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return written_.wait_for(lock, timeout, [this] { return queue_.empty() && pendingDrops_ == 0 && !writing_; });
    }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    void setLimit(std::size_t lines)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = lines > 0 ? lines : 1;
    }

    // The drain at exit: what is queued is written (for a second at most, so a
    // stuck output cannot hold the exit), then lines are written by their callers.
    void drainAtExit()
    {
        flush(std::chrono::seconds(1));
        std::lock_guard<std::mutex> lock(mutex_);
        exiting_ = true;
    }

private:
    void start()
    {
        started_ = true;
        std::thread([this] { run(); }).detach();
        std::atexit([] { instance().drainAtExit(); });
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty() || pendingDrops_ > 0; });
            std::deque<std::string> batch;
            batch.swap(queue_);
            const std::uint64_t drops = pendingDrops_;
            pendingDrops_ = 0;
            writing_ = true;
            lock.unlock();
            writeLines(std::move(batch), drops);
            lock.lock();
            writing_ = false;
            written_.notify_all();
        }
    }

    static void writeLines(std::deque<std::string> lines, std::uint64_t drops)
    {
        const int fd = outputFd.load(std::memory_order_relaxed);
        // What the program printed through stdio before comes first.
        if (fd == STDOUT_FILENO)
            std::fflush(stdout);
        else if (fd == STDERR_FILENO)
            std::fflush(stderr);
        if (drops > 0)
            lines.push_front("log: " + std::to_string(drops) + " lines dropped (the output could not keep up)\n");
        std::string chunk;
        for (const std::string& line : lines) {
            if (!chunk.empty() && chunk.size() + line.size() > kChunk) {
                writeAll(fd, chunk.data(), chunk.size());
                chunk.clear();
            }
            chunk += line;
        }
        if (!chunk.empty())
            writeAll(fd, chunk.data(), chunk.size());
    }

public:
    static Writer& instance()
    {
        // Never destroyed: threads may log while the program's statics go away.
        static Writer* writer = new Writer;
        return *writer;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;    // a line was queued
    std::condition_variable written_; // a batch was written
    std::deque<std::string> queue_;
    std::size_t limit_ = 8192;
    std::uint64_t pendingDrops_ = 0; // dropped since the last batch
    std::atomic<std::uint64_t> dropped_{0};
    bool started_ = false;
    bool writing_ = false;
    bool exiting_ = false;
};

} // namespace

void push(std::string line) { Writer::instance().push(std::move(line)); }
bool flush(std::chrono::milliseconds timeout) { return Writer::instance().flush(timeout); }
std::uint64_t dropped() { return Writer::instance().dropped(); }
void setLimit(std::size_t lines) { Writer::instance().setLimit(lines); }
void setOutput(int fd) { outputFd.store(fd, std::memory_order_relaxed); }
void writeNow(const std::string& text) { writeAll(outputFd.load(std::memory_order_relaxed), text.data(), text.size()); }

} // namespace engine::logwriter
