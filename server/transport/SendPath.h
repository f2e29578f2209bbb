// SendPath: how a room connection's bytes reach the kernel. The plain path calls
// send() at once; the batched path (io_uring) collects the sends of one wake-up of
// the event loop and submits them with one system call. Either way the outcome
// reaches WsConnection::onSendDone, and a connection has at most one send started
// at a time, so its bytes leave in order.
//
// One per event loop, created on the loop's thread and used only there.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace server {

class WsConnection;

class SendPath {
public:
    virtual ~SendPath() = default;
    // What the start-up line says about this path.
    virtual const char* name() const = 0;
    // Sends buf[offset, offset + length) on the connection's socket without
    // blocking; the result goes to conn.onSendDone, now or later in this wake-up.
    virtual void send(WsConnection& conn, const std::shared_ptr<const std::string>& buf, std::size_t offset,
                      std::size_t length, double now) = 0;
    // System calls made to send so far (for the benchmarks).
    virtual std::uint64_t sendCalls() const = 0;
    // The connection's descriptor is about to close (no send of it is outstanding).
    virtual void closing(int fd) { (void)fd; }
};

// The plain path: one non-blocking send() per call.
class PlainSendPath : public SendPath {
public:
    const char* name() const override { return "plain send()"; }
    void send(WsConnection& conn, const std::shared_ptr<const std::string>& buf, std::size_t offset, std::size_t length,
              double now) override;
    std::uint64_t sendCalls() const override { return calls_; }

private:
    std::uint64_t calls_ = 0;
};

} // namespace server
