// The scripted peer's internals, shared by its translation units: the peer's state
// (ScriptedPeer::Impl), the interfaces its connections implement, and the two session
// starters. The plain and the TLS sessions instantiate Beast's HTTP and WebSocket
// stacks separately; each lives in its own file so the two compile in parallel.
//
// Thread contract: as in ScriptedPeer.h; members marked "io thread only" run on the
// peer's own thread.
#pragma once

#include "tests/support/ScriptedPeer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace testsupport {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct TestCertificate;

// The current WebSocket client, as the peer's API drives it (io thread only).
struct WsPeerConn {
    virtual ~WsPeerConn() = default;
    virtual void send(Bytes bytes, bool binary) = 0;
    virtual void close(std::uint16_t code) = 0;
    virtual void drop() = 0;
};

// An HTTP request waiting for its scripted answer (io thread only).
struct HttpWaiter {
    virtual ~HttpWaiter() = default;
    virtual void answer(int status, std::string body, std::string contentType) = 0;
    // The peer shuts down: end the connection and drop the self-reference, if any.
    virtual void abandon() = 0;
};

struct ScriptedPeer::Impl {
    struct Answer {
        int status;
        std::string body;
        std::string contentType;
    };

    explicit Impl(Mode m);
    ~Impl();

    void doAccept();

    // --- shared state, under mutex --------------------------------------------------
    void pushRequest(HttpExchange ex)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(std::move(ex));
        }
        cv.notify_all();
    }

    std::optional<Answer> popAnswer()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (answers.empty())
            return std::nullopt;
        Answer a = std::move(answers.front());
        answers.pop_front();
        return a;
    }

    // Io thread: hand queued answers to waiting requests, oldest first.
    void serveParked()
    {
        while (!parked.empty()) {
            auto waiter = parked.front().lock();
            if (!waiter) {
                parked.pop_front();
                continue;
            }
            auto a = popAnswer();
            if (!a)
                return;
            parked.pop_front();
            waiter->answer(a->status, std::move(a->body), std::move(a->contentType));
        }
    }

    void wsAccepted(std::shared_ptr<WsPeerConn> conn, std::string target)
    {
        current = std::move(conn);
        {
            std::lock_guard<std::mutex> lock(mutex);
            accepted.push_back(std::move(target));
            currentGone = false;
        }
        cv.notify_all();
    }

    void wsFrame(Bytes bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(std::move(bytes));
        }
        cv.notify_all();
    }

    void wsEnded(WsPeerConn* conn)
    {
        if (current.get() != conn)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            currentGone = true;
        }
        cv.notify_all();
    }

    // Waits for ready() (checked under the mutex), pumping between checks when a pump
    // is installed.
    bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
                 std::unique_lock<std::mutex>& lock)
    {
        if (!pump)
            return cv.wait_for(lock, timeout, ready);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ready()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            lock.unlock();
            pump();
            lock.lock();
            cv.wait_for(lock, std::chrono::milliseconds(2), ready);
        }
        return true;
    }

    template <class T>
    std::optional<T> waitPop(std::deque<T>& queue, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!waitFor([&] { return !queue.empty(); }, timeout, lock))
            return std::nullopt;
        T v = std::move(queue.front());
        queue.pop_front();
        return v;
    }

    Mode mode;
    std::unique_ptr<TestCertificate> certificate;
    std::optional<asio::ssl::context> tls;
    asio::io_context io;
    tcp::acceptor acceptor;
    unsigned short port = 0;
    std::thread thread;

    std::function<void()> pump; // set before use by the test thread
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<HttpExchange> requests;
    std::deque<Answer> answers;
    std::deque<std::string> accepted;
    std::deque<Bytes> frames;
    bool currentGone = true;

    // Io thread only.
    std::deque<std::weak_ptr<HttpWaiter>> parked;
    std::vector<std::weak_ptr<HttpWaiter>> sessions; // every accepted connection
    std::shared_ptr<WsPeerConn> current;
};

// Starts serving one accepted connection (io thread); the peer keeps the result weakly.
std::shared_ptr<HttpWaiter> startPlainSession(ScriptedPeer::Impl& peer, tcp::socket socket);
std::shared_ptr<HttpWaiter> startTlsSession(ScriptedPeer::Impl& peer, tcp::socket socket);

} // namespace testsupport
