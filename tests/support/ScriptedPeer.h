// ScriptedPeer: a loopback stand-in for the game server, driven step by step by a test.
//
// Used by the network, room-client, account and tool tests, the client benchmark and
// the scene tests. One port serves both halves of the server:
//  - the HTTP matchmaker: every request is recorded; the test scripts each answer
//    (status and body). A request that arrives before its answer waits for it; one
//    that never gets an answer hangs (for timeout tests).
//  - the room WebSocket: the test sees every frame the client sends (bytes) and sends
//    frames of its choice (protocol codes, state payloads, closes, dropped sockets).
// Plain (ws://, http://) or TLS (wss://, https://) with a self-signed certificate for
// "localhost" and 127.0.0.1 made at construction; point SSL_CERT_FILE at
// certificateFile() before the first TLS connection so the client trusts it.
//
// Thread contract: the peer runs on its own thread. Every public member may be called
// from any thread; the wait* members block the caller (up to their timeout). A test
// whose client needs the main queue to make progress while it waits installs a pump
// with setWaitPump (typically running engine::MainQueue's pending work); the wait*
// members then call it between checks, on the waiting thread. Send members queue the
// frame and return at once; frames reach the client in the order they were queued.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// One HTTP request as the peer received it.
struct HttpExchange {
    std::string method;                                       // "POST"
    std::string target;                                       // "/matchmake/create/state_handler"
    std::vector<std::pair<std::string, std::string>> headers; // in arrival order
    std::string body;

    // The first header of that name (case-insensitive), or "".
    std::string header(const std::string& name) const;
};

class ScriptedPeer {
public:
    enum class Mode { Plain, Tls };

    explicit ScriptedPeer(Mode mode = Mode::Plain);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Called repeatedly by the wait* members while they wait (empty: just block).
    void setWaitPump(std::function<void()> pump);

    unsigned short port() const;
    // "ws://127.0.0.1:PORT", or "wss://localhost:PORT" in TLS mode.
    std::string endpoint() const;
    // The PEM certificate to trust (TLS mode; empty otherwise).
    std::string certificateFile() const;

    // --- HTTP ---------------------------------------------------------------------
    // Queues the answer for the next request that has none yet.
    void answerHttp(int status, std::string body, std::string contentType = "application/json");
    // The next request received (in order), or nullopt after the timeout.
    std::optional<HttpExchange> waitHttpRequest(std::chrono::milliseconds timeout = 10s);

    // --- WebSocket ----------------------------------------------------------------
    // The target ("/p1/r1?sessionId=s1") of the next client that completed the
    // WebSocket handshake; that client becomes the current one.
    std::optional<std::string> waitWsClient(std::chrono::milliseconds timeout = 10s);
    // The next frame any client sent, as bytes.
    std::optional<Bytes> waitFrame(std::chrono::milliseconds timeout = 10s);
    // True once the current client's socket has ended (closed or dropped).
    bool waitWsGone(std::chrono::milliseconds timeout = 10s);

    // Frames to the current client.
    void sendFrame(Bytes bytes, bool binary = true);
    void sendCode(std::uint8_t code) { sendFrame({code}); }
    // ROOM_JOINED: code, length byte, text, then optional handshake bytes.
    void sendJoined(const std::string& joinText = "", const Bytes& handshake = {});
    // JOIN_ERROR with its text.
    void sendJoinError(const std::string& text);
    // ROOM_STATE, ROOM_STATE_PATCH or ROOM_DATA: the code frame, then the payload frame.
    void sendState(const Bytes& snapshot) { sendTwo(14, snapshot); }
    void sendPatch(const Bytes& patch) { sendTwo(15, patch); }
    void sendData(const Bytes& msgpackValue) { sendTwo(13, msgpackValue); }
    // Orderly WebSocket close of the current client, with that close code.
    void closeWs(std::uint16_t code = 1000);
    // Ends the current client's TCP connection without a close frame.
    void dropWs();

    struct Impl;

private:
    void sendTwo(std::uint8_t code, const Bytes& payload);
    std::unique_ptr<Impl> impl_;
};

// "01 ab ff" -> bytes; spaces are optional.
Bytes hexBytes(const std::string& hex);
// bytes -> "01 ab ff".
std::string toHex(const Bytes& bytes);

} // namespace testsupport
