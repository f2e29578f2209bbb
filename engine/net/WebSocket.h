// WebSocket: the engine's WebSocket client (ws:// and wss://).
//
// Used by the room client's Connection: one WebSocket per joined room.
//
// Thread contract: create, start, send, close, query and delete a WebSocket on the main
// thread only. The socket itself runs on the network thread; every notification of the
// Listener is delivered on the main thread through engine::MainQueue, in the order the
// events happened. After the closed notification no other notification follows; the
// listener may delete the WebSocket inside onClosed (that is what it is expected to do).
// Deleting a WebSocket at any other time closes the socket quietly: no notification
// reaches the listener afterwards.
//
// Limits: connecting (name lookup, TCP, TLS and the WebSocket handshake) must finish
// within the connect timeout (10 s by default); an incoming message above 1 MiB is an
// error (UNKNOWN), followed by the close. An open socket on which nothing (no message,
// no ping, no pong) has arrived for the idle limit (30 s by default) is an error
// (TIME_OUT), followed by the close; after half that silence the socket sends a ping
// so a quiet but living peer answers in time. Every orderly close ends within the
// close timeout. Frames read but not yet delivered to the main thread are bounded:
// past kMaxQueuedBytes or kMaxQueuedFrames the socket stops reading until the main
// thread has caught up, so a peer that floods cannot grow the main queue without
// bound. wss:// verifies the server's certificate against the system's CA store
// (which honours SSL_CERT_FILE) or the given CA file, and checks that it was issued
// for the URL's host.
//
// After an error, getErrorText() holds a sentence saying what went wrong; after the
// closed notification, getCloseCode() holds the code of the peer's close frame (0
// when none arrived: the connection was dropped or never opened).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class WebSocket {
public:
    enum class ReadyState { CONNECTING, OPEN, CLOSING, CLOSED };

    // Why a socket failed; always followed by the closed notification.
    enum class ErrorKind {
        TIME_OUT,           // connecting or the handshake took too long
        CONNECTION_FAILURE, // refused, unknown host, TLS failure, connection lost
        UNKNOWN,            // anything else (protocol violation, message too large)
    };

    // One received message. The bytes belong to the WebSocket and are valid only during
    // the onFrame call.
    struct Frame {
        const char* bytes = nullptr;
        std::size_t length = 0;
        bool binary = true;
        // When the network thread finished reading the message (for latency figures).
        std::chrono::steady_clock::time_point receivedAt;
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onOpened(WebSocket* socket) = 0;
        virtual void onFrame(WebSocket* socket, const Frame& frame) = 0;
        virtual void onClosed(WebSocket* socket) = 0;
        virtual void onError(WebSocket* socket, const ErrorKind& error) = 0;
    };

    static constexpr std::size_t kMaxMessageBytes = 1 << 20;
    static constexpr std::size_t kMaxQueuedBytes = 2 << 20;
    static constexpr std::size_t kMaxQueuedFrames = 1024;

    WebSocket();
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Starts connecting to url with listener. Answers at once: false (and no
    // notification ever) for a malformed URL, a scheme other than ws/wss, or a second
    // start. protocols may be null; an empty caFile means the system's CA store.
    bool start(Listener* listener, const std::string& url, const std::vector<std::string>* protocols = nullptr,
               const std::string& caFile = "");

    // Sends one binary frame. Dropped without notice unless the socket is open.
    void send(const void* bytes, std::size_t length);

    // Starts an orderly close; the closed notification follows, at the latest
    // after the close timeout when the peer never answers.
    void close();
    // Leaves the peer `grace` to close the socket itself (after a leave request),
    // then starts the orderly close. No effect unless the socket is open.
    void closeAfter(std::chrono::milliseconds grace);

    ReadyState getReadyState() const { return state_; }
    // The peer's close code (0: no close frame arrived). Valid once closed.
    int getCloseCode() const { return closeCode_; }
    // What went wrong, for users and logs (empty unless an error was notified).
    const std::string& getErrorText() const { return errorText_; }

    // Connect timeout for sockets started afterwards (tests shorten it).
    static void setConnectTimeout(std::chrono::milliseconds timeout);
    // How long an orderly close waits for the peer's answer (about 5 s; tests shorten it).
    static void setCloseTimeout(std::chrono::milliseconds timeout);
    // How long an open socket may stay silent (30 s; 0 turns the check off; tests
    // shorten it). Applies to sockets started afterwards.
    static void setIdleTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds idleTimeout();

    struct Impl; // network-thread session (WebSocket.cpp)
    struct Link; // shared with queued notifications

private:
    friend struct Impl;
    void deliverOpened();
    void deliverFrame(const Frame& frame);
    void deliverError(ErrorKind kind, std::string text);
    void deliverClosed(int closeCode);

    ReadyState state_ = ReadyState::CONNECTING;
    int closeCode_ = 0;
    std::string errorText_;
    Listener* listener_ = nullptr;
    std::shared_ptr<Link> link_;
    std::shared_ptr<Impl> impl_;
};

// Text forms used in logs: "TIME_OUT", "CONNECTION_FAILURE", "UNKNOWN".
const char* toString(WebSocket::ErrorKind kind);

} // namespace engine
