// WsConnection: one room socket after the WebSocket handshake. Reads client frames
// with our own parser (one recv() each time the loop's SocketPoller reports the
// socket readable), counts every frame against the socket's budget, answers
// pings, keeps the socket alive with its own pings, and writes each outgoing
// message with one non-blocking send; only what a short or refused send leaves
// over goes to a bounded byte queue, so pings, pongs and close frames (which go
// through the same queue) never interleave with a pending write.
//
// Created by the server when an upgrade request is accepted; owned by the server's
// connection table (and by its own pending handlers while they run). All calls on
// the thread of the io_context it was made with.
#pragma once

#include "protocol/WsFrames.h"
#include "server/Metrics.h"
#include "server/transport/SendPath.h"
#include "server/transport/SocketBudget.h"
#include "server/transport/SocketPoller.h"
#include "server/transport/SocketSettings.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace server {

class Room;
class WsConnection;

// What a connection tells its owner. Called on the connection's thread.
class WsListener {
public:
    virtual ~WsListener() = default;
    // One complete message (text or binary) within the budget; `now` is when it was
    // read, on the steady clock in seconds.
    virtual void onWsMessage(WsConnection& conn, std::string_view payload, double now) = 0;
    // The connection is finished (closed, dropped or failed); called once.
    virtual void onWsEnded(WsConnection& conn) = 0;
};

class WsConnection : public std::enable_shared_from_this<WsConnection>, private SocketPoller::Watcher {
public:
    using tcp = boost::asio::ip::tcp;

    // Takes the socket's descriptor out of the io_context: from here on the poller
    // reports its readiness.
    WsConnection(tcp::socket socket, std::uint64_t id, std::string address, const SocketSettings& settings,
                 Metrics& metrics, WsListener& listener, SendPath& sendPath, SocketPoller& poller);
    ~WsConnection() override;
    WsConnection(const WsConnection&) = delete;
    WsConnection& operator=(const WsConnection&) = delete;

    std::uint64_t id() const { return id_; }
    const std::string& address() const { return address_; }
    bool finished() const { return finished_; }
    bool closing() const { return closeSent_; }
    int fd() const { return fd_; }

    // Sends the handshake answer, takes the bytes that arrived after the upgrade
    // request, and starts reading.
    void start(std::string_view handshakeAnswer, std::string_view earlyBytes, double now);

    // Sends bytes that already hold complete frames (`frames` of them, for the
    // metrics); the buffer is shared with the other receivers.
    void sendWire(const std::shared_ptr<const std::string>& wire, int frames, double now);
    // Frames and sends one binary message.
    void sendBinary(std::string_view payload, double now);
    // Queues a close frame after what is queued; the socket ends when the client
    // answers it, or after closeSeconds.
    void closeWith(std::uint16_t code, std::string_view reason, double now);
    // Pings, silence, stalled writes and close deadlines; the owner calls it a few
    // times per second.
    void sweep(double now);
    // The server did not run for `seconds` (stopped, or starved of CPU): the
    // socket's liveness deadlines move on by as much, as the peer is not to blame.
    void pausedFor(double seconds);
    // Ends the socket at once (server stop).
    void cut();

    // The result of a send started through the SendPath: bytes written, or -errno.
    void onSendDone(const std::shared_ptr<const std::string>& buf, std::size_t offset, std::size_t length, long result,
                    double now);

    // Owner's per-connection data: the room this socket joined.
    struct Seat {
        std::string roomId;
        bool joined = false;
        int badMessages = 0;
        Room* room = nullptr;            // the owner's lookup of roomId, while still valid
        std::uint64_t roomStamp = ~0ull; // the owner's stamp when it looked up
    } seat;

private:
    void onReady(bool readable, bool writable) override;
    void onReadable();
    void handleEvents(double now);
    void queueBytes(std::string_view bytes, double now);
    void sendOrQueue(const std::shared_ptr<const std::string>& buf, std::size_t offset, std::size_t length, double now);
    void doWaitWritable();
    void onWritable();
    void flushQueue(double now);
    void maybeFinish();
    void end(const char* why, bool normal);

    void closeFd();

    // What every send and read touches comes first, so that the tick's sends to
    // thousands of sockets touch as few cache lines of each as they can.
    int fd_ = -1;
    bool inFlight_ = false; // a send started through the SendPath has not finished
    bool waitingWritable_ = false;
    bool closeSent_ = false;
    bool closeReceived_ = false;
    bool halfClosed_ = false; // our write side is shut (after a broken frame)
    bool finished_ = false;
    std::size_t queueOff_ = 0; // bytes of queue_ already sent
    std::string queue_;        // bytes a send could not take yet, oldest first
    double lastProgress_ = 0;  // when queued bytes last moved
    double lastHeard_ = 0;     // when the client last sent anything
    double partialSince_ = -1; // when the unfinished frame the parser holds began (-1: none)
    Metrics& metrics_;
    SendPath& sendPath_;
    SocketPoller& poller_;
    WsListener& listener_;

    std::uint64_t id_;
    std::string address_;
    const SocketSettings& settings_;
    protocol::ws::FrameReader<protocol::ws::Side::Server> parser_; // the client's frames
    SocketBudget budget_;
    double nextPing_ = 0;
    double closeDeadline_ = 0;
};

} // namespace server
