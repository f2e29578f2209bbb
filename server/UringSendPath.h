// UringSendPath: the batched send path. The sends of one wake-up of the event loop
// are queued on an io_uring and submitted together, with one io_uring_enter that
// also collects their results; each result then reaches its connection as a plain
// send's would. The sends are non-blocking (MSG_DONTWAIT), so a full socket answers
// EAGAIN at once and its connection queues the rest as usual.
//
// Created on the loop's thread (the ring belongs to it) and used only there.
// create() returns null where io_uring is unavailable (old kernel, a sandbox that
// forbids it, no liburing at build time): the server then uses the plain path.
#pragma once

#include "server/SendPath.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <vector>

namespace server {

class UringSendPath : public SendPath {
public:
    // `why` receives the reason when the ring cannot be had.
    static std::unique_ptr<UringSendPath> create(boost::asio::io_context& io, std::string& why);
    ~UringSendPath() override;
    UringSendPath(const UringSendPath&) = delete;
    UringSendPath& operator=(const UringSendPath&) = delete;

    const char* name() const override { return "io_uring"; }
    void send(WsConnection& conn, const std::shared_ptr<const std::string>& buf, std::size_t offset,
              std::size_t length, double now) override;
    std::uint64_t sendCalls() const override { return calls_; }

    // Submits what is queued and hands out the results (also run after each
    // wake-up's handlers by a posted call).
    void flush();

private:
    struct Ring;
    struct Pending {
        std::shared_ptr<WsConnection> conn;
        std::shared_ptr<const std::string> buf;
        std::size_t offset, length;
        double now;
    };
    UringSendPath(boost::asio::io_context& io, std::unique_ptr<Ring> ring);

    boost::asio::io_context& io_;
    std::unique_ptr<Ring> ring_;
    std::vector<Pending> pending_;
    std::vector<long> results_;
    bool flushPosted_ = false;
    std::uint64_t calls_ = 0;
};

} // namespace server
