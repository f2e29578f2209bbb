#include "engine/net/NetworkThread.h"

#include "engine/core/MainQueue.h"
#include "engine/net/detail/NetworkContext.h"

#include <boost/asio/executor_work_guard.hpp>

#include <mutex>
#include <optional>
#include <thread>

namespace engine {

namespace {

// Owns the io_context and the thread that runs it. Stopped in the destructor, which
// runs during static destruction: pending handlers (and the sessions they keep alive)
// are destroyed with the context.
class Runner {
public:
    Runner()
    {
        // The network thread posts into the main queue until it stops; constructing the
        // queue first makes it outlive this object at exit.
        MainQueue::instance();
    }

    ~Runner()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable()) {
            work_.reset();
            context_.stop();
            thread_.join();
        }
    }

    boost::asio::io_context& context()
    {
        ensureRunning();
        return context_;
    }

    void ensureRunning()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable())
            return;
        work_.emplace(context_.get_executor());
        thread_ = std::thread([this] { context_.run(); });
    }

    bool running()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_.joinable();
    }

private:
    std::mutex mutex_;
    boost::asio::io_context context_{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::thread thread_;
};

Runner& runner()
{
    static Runner instance;
    return instance;
}

} // namespace

void NetworkThread::start() { runner().ensureRunning(); }

bool NetworkThread::running() { return runner().running(); }

namespace detail {
boost::asio::io_context& networkContext() { return runner().context(); }
} // namespace detail

} // namespace engine
