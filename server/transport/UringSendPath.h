// UringSendPath: the batched send path. The sends of one wake-up of the event loop
// are queued on an io_uring and submitted together, with one io_uring_enter that
// also collects their results; each result then reaches its connection as a plain
// send's would. The sends are non-blocking (MSG_DONTWAIT), so a full socket answers
// EAGAIN at once and its connection queues the rest as usual.
//
// A submission the kernel refuses, or takes only in part, leaves sends it never ran:
// they go out as plain sends, and their entries in the ring become no-ops, so the
// next submission cannot send those (by then stale) buffers again. Only the results
// of the sends the kernel took are waited for.
//
// Created on the loop's thread (the ring belongs to it) and used only there.
// create() returns null where io_uring is unavailable (old kernel, a sandbox that
// forbids it, no liburing at build time): the server then uses the plain path.
#pragma once

#include "server/transport/SendPath.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server {

// The submission and completion queues under the batched path: io_uring itself, or a
// stand-in a test scripts (a refused or partial submission).
class SendRing {
public:
    virtual ~SendRing() = default;
    // The tag of an entry turned into a no-op by discardQueued().
    static constexpr std::uint64_t kDiscarded = ~0ull;

    // Queues a non-blocking send tagged `tag`; false when the queue is full.
    virtual bool queueSend(int fd, const char* data, std::size_t length, std::uint64_t tag) = 0;
    // Hands the queued entries to the kernel in the order they were queued and waits
    // for up to `wait` results: how many entries the kernel took (always the first
    // ones), or -errno.
    virtual int submitAndWait(unsigned wait) = 0;
    // Calls `result` for each result that has arrived; returns how many.
    virtual std::size_t reap(const std::function<void(std::uint64_t tag, long result)>& result) = 0;
    // Blocks until a result has arrived; false when none can (an error).
    virtual bool waitResult() = 0;
    // Turns the queued entries the kernel has not taken into no-ops tagged
    // kDiscarded: their buffers are not read any more.
    virtual void discardQueued() = 0;
    // The socket's descriptor is about to close, with no send of it outstanding:
    // whatever the ring keeps of it goes.
    virtual void forget(int fd) { (void)fd; }
};

class UringSendPath : public SendPath {
public:
    // `why` receives the reason when the ring cannot be had.
    static std::unique_ptr<UringSendPath> create(boost::asio::io_context& io, std::string& why);
    UringSendPath(boost::asio::io_context& io, std::unique_ptr<SendRing> ring);
    ~UringSendPath() override;
    UringSendPath(const UringSendPath&) = delete;
    UringSendPath& operator=(const UringSendPath&) = delete;

    const char* name() const override { return "io_uring"; }
    void send(WsConnection& conn, const std::shared_ptr<const std::string>& buf, std::size_t offset, std::size_t length,
              double now) override;
    std::uint64_t sendCalls() const override { return calls_; }
    void closing(int fd) override { ring_->forget(fd); }

    // Submits what is queued and hands out the results (also run after each
    // wake-up's handlers by a posted call).
    void flush();

private:
    struct Pending {
        std::shared_ptr<WsConnection> conn;
        std::shared_ptr<const std::string> buf;
        std::size_t offset, length;
        double now;
    };
    void sendPlain(WsConnection& conn, const std::shared_ptr<const std::string>& buf, std::size_t offset,
                   std::size_t length, double now);
    std::uint64_t tag(std::size_t index) const { return (static_cast<std::uint64_t>(round_) << 32) | index; }

    boost::asio::io_context& io_;
    std::unique_ptr<SendRing> ring_;
    std::vector<Pending> pending_;
    std::vector<Pending> spare_; // an empty vector with room, for the next round's sends
    std::vector<long> results_;
    std::size_t discarded_ = 0; // no-ops still queued ahead of the next round's sends
    std::uint32_t round_ = 0;   // the flush whose results are awaited (in each tag's top half)
    bool flushPosted_ = false;
    std::uint64_t calls_ = 0;
};

} // namespace server
