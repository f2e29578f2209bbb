/*
 * Drives WebSocket over loopback connections and compares the recorded notifications with the
 * exact sequence expected. A scripted peer plays the cooperative server, while two small hand-made
 * servers cover the cases where the other side stays silent before or after the handshake.
 * Notifications arrive only while the main queue is pumped, so each test starts a socket, acts,
 * and then waits through the Recorder. The Recorder deletes the socket when the close is reported,
 * so the socket must not be touched after that. Timeouts are static settings of WebSocket: a test
 * shortens one before it starts a socket and sets a longer value again afterwards.
 */
#include "engine/net/WebSocket.h"

#include "tests/engine/net/NetTestSupport.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using engine::WebSocket;
using nettest::Recorder;
using testsupport::Bytes;
using testsupport::ScriptedPeer;
using namespace std::chrono_literals;

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A listening socket that never accepts: TCP connects, the handshake never completes.
struct SilentListener {
    int fd = -1;
    int port = 0;
    SilentListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which lets the kernel pick a free one;
        // getsockname below reads back which it chose.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd); }
};

// Completes one WebSocket handshake by hand, then never reads again: a close
// frame sent to it is never answered.
struct DeafPeer {
    SilentListener listener;
    int client = -1;
    std::thread thread;
    std::atomic<bool> handshaken{false};

    DeafPeer()
    {
        // Runs on its own thread because accept and read block, while the test thread has to pump
        // the main queue.
        thread = std::thread([this] {
            client = ::accept(listener.fd, nullptr, nullptr);
            std::string request;
            char buffer[1024];
            // A read may return only part of the request, so the pieces are gathered until the
            // blank line that ends the headers.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string name = "Sec-WebSocket-Key: ";
            const auto at = request.find(name);
            if (at == std::string::npos)
                return;
            const auto end = request.find("\r\n", at);
            // The WebSocket standard has the server append this fixed text to the client's key,
            // hash the result with SHA-1 and return it in Base64. A client refuses the handshake
            // if the value differs.
            const std::string key =
                request.substr(at + name.size(), end - at - name.size()) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
            unsigned char digest[SHA_DIGEST_LENGTH];
            SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
            // The 20 digest bytes become 28 Base64 characters plus the terminating zero that
            // EVP_EncodeBlock writes, so 64 bytes are ample and the buffer can be read as a C
            // string.
            unsigned char accept[64] = {};
            EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
            const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                       "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                       std::string(reinterpret_cast<char*>(accept)) + "\r\n\r\n";
            if (::write(client, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()))
                handshaken = true;
        });
    }
    // Shutting the listener down wakes a thread still blocked in accept on Linux. The join comes
    // before client is read, because the thread writes that field.
    ~DeafPeer()
    {
        ::shutdown(listener.fd, SHUT_RDWR);
        thread.join();
        if (client >= 0)
            ::close(client);
    }
};

// A port with nothing listening on it.
int closedPort()
{
    SilentListener l;
    // The port number is copied out before the destructor closes the socket, so a connect to it is
    // then refused.
    return l.port; // closed again when l goes
}

} // namespace

TEST(WebSocket, ExchangesFramesAndReportsThePeersCloseOnTheMainThread)
{
    ScriptedPeer peer;
    Recorder r;
    ASSERT_TRUE(r.start(peer.endpoint() + "/p1/r1?sessionId=s1"));
    EXPECT_EQ(r.socket->getReadyState(), WebSocket::ReadyState::CONNECTING);
    // The handshake result is delivered through the main queue, which has not been pumped yet, so
    // the state is still CONNECTING here.
    r.socket->send("early", 5); // not open yet: dropped
    ASSERT_EQ(peer.waitWsClient(), "/p1/r1?sessionId=s1");
    ASSERT_TRUE(r.waitOpen());
    EXPECT_EQ(r.socket->getReadyState(), WebSocket::ReadyState::OPEN);

    const unsigned char out[] = {0x91, 0x0c};
    r.socket->send(out, sizeof out);
    EXPECT_EQ(peer.waitFrame(), Bytes({0x91, 0x0c}));

    // The frames and the close are sent back to back; the expected list shows that both frames are
    // delivered before the close and that an orderly close brings no error.
    peer.sendFrame(bytesOf("bin"), true);
    peer.sendFrame(bytesOf("txt"), false);
    peer.closeWs();
    ASSERT_TRUE(r.waitClosed());
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "frame b bin", "frame t txt", "close"}));
    EXPECT_FALSE(r.offMainThread);
    EXPECT_FALSE(peer.waitFrame(0ms)) << "the early frame must have been dropped";
}

TEST(WebSocket, CloseAndDeleteEndTheSocket)
{
    ScriptedPeer peer;
    {
        Recorder r;
        ASSERT_TRUE(r.start(peer.endpoint()));
        ASSERT_TRUE(peer.waitWsClient());
        ASSERT_TRUE(r.waitOpen());
        r.socket->close();
        // The socket still exists at this point, because it is deleted in onClosed, which runs
        // only once waitClosed pumps the queue.
        EXPECT_EQ(r.socket->getReadyState(), WebSocket::ReadyState::CLOSING);
        ASSERT_TRUE(r.waitClosed());
        EXPECT_EQ(r.events.back(), "close");
        EXPECT_TRUE(peer.waitWsGone());
    }
    {
        // Deleting an open socket closes it quietly: no notification afterwards.
        Recorder r;
        ASSERT_TRUE(r.start(peer.endpoint()));
        ASSERT_TRUE(peer.waitWsClient());
        ASSERT_TRUE(r.waitOpen());
        delete r.socket;
        // The Recorder's destructor deletes whatever socket still points to, so it is cleared to
        // prevent a second delete.
        r.socket = nullptr;
        peer.sendFrame(bytesOf("late"));
        EXPECT_TRUE(peer.waitWsGone());
        // The condition is never true, so this simply pumps for 50 ms and gives a stray
        // notification the chance to show up.
        engine::MainQueue::instance().runUntil([] { return false; }, 50ms);
        EXPECT_EQ(r.events, std::vector<std::string>{"open"});
    }
}

TEST(WebSocket, CloseEndsEvenWhenThePeerNeverAnswers)
{
    // Declared before the Recorder so that it is destroyed after it: the socket is gone by the
    // time this peer joins its thread.
    DeafPeer deaf;
    WebSocket::setCloseTimeout(300ms);
    Recorder r;
    ASSERT_TRUE(r.start("ws://127.0.0.1:" + std::to_string(deaf.listener.port) + "/"));
    ASSERT_TRUE(r.waitOpen());
    r.socket->close();
    // The wait allows 10 s, far more than the 300 ms close timeout, so it is the socket's own
    // timeout that ends it.
    EXPECT_TRUE(r.waitClosed());
    WebSocket::setCloseTimeout(5s);
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "close"}));
}

TEST(WebSocket, RefusesMalformedUrlsAtStart)
{
    for (const char* url : {"http://127.0.0.1:1/", "127.0.0.1:2568", "ws://", "ws://h:99999/"}) {
        // This socket lives on the stack, and Recorder::onClosed deletes the socket it is given,
        // so a refused start must not be followed by a close notification.
        WebSocket ws;
        Recorder r;
        EXPECT_FALSE(ws.start(&r, url)) << url;
    }
}

TEST(WebSocket, FailuresAreAnErrorThenTheClose)
{
    ScriptedPeer peer;
    {
        Recorder r;
        ASSERT_TRUE(r.start("ws://127.0.0.1:" + std::to_string(closedPort()) + "/"));
        ASSERT_TRUE(r.waitClosed());
        EXPECT_EQ(r.events, (std::vector<std::string>{"error CONNECTION_FAILURE", "close"}));
    }
    {
        // The connection is lost after the open.
        Recorder r;
        ASSERT_TRUE(r.start(peer.endpoint()));
        ASSERT_TRUE(peer.waitWsClient());
        ASSERT_TRUE(r.waitOpen());
        peer.dropWs();
        ASSERT_TRUE(r.waitClosed());
        EXPECT_EQ(r.events, (std::vector<std::string>{"open", "error CONNECTION_FAILURE", "close"}));
    }
    {
        // A message above 1 MiB is refused.
        Recorder r;
        ASSERT_TRUE(r.start(peer.endpoint()));
        ASSERT_TRUE(peer.waitWsClient());
        ASSERT_TRUE(r.waitOpen());
        // One byte above the limit is the smallest message that gets refused.
        peer.sendFrame(Bytes(WebSocket::kMaxMessageBytes + 1, 0x42));
        ASSERT_TRUE(r.waitClosed());
        EXPECT_EQ(r.events, (std::vector<std::string>{"open", "error UNKNOWN", "close"}));
    }
    {
        // The server never completes the handshake.
        SilentListener silent;
        WebSocket::setConnectTimeout(300ms);
        Recorder r;
        ASSERT_TRUE(r.start("ws://127.0.0.1:" + std::to_string(silent.port) + "/"));
        ASSERT_TRUE(r.waitClosed());
        WebSocket::setConnectTimeout(10s);
        EXPECT_EQ(r.events, (std::vector<std::string>{"error TIME_OUT", "close"}));
    }
}

TEST(WebSocket, SecureSocketVerifiesTheCertificate)
{
    ScriptedPeer peer(ScriptedPeer::Mode::Tls);
    ScriptedPeer other(ScriptedPeer::Mode::Tls);
    {
        // Trusted through the CA file: opens, and frames flow.
        Recorder r;
        ASSERT_TRUE(r.start(peer.endpoint() + "/x", peer.certificateFile()));
        ASSERT_EQ(peer.waitWsClient(), "/x");
        ASSERT_TRUE(r.waitOpen());
        peer.sendFrame(bytesOf("hi"));
        // Two events are awaited because the first is "open" and the second is the frame.
        ASSERT_TRUE(nettest::pumpUntil([&] { return r.events.size() == 2; }));
        EXPECT_EQ(r.events[1], "frame b hi");
    }
    {
        // Signed by someone else: refused.
        Recorder r;
        ASSERT_TRUE(r.start(peer.endpoint(), other.certificateFile()));
        ASSERT_TRUE(r.waitClosed());
        // There is no "open" in the list: the certificate is checked before the socket counts as
        // open.
        EXPECT_EQ(r.events, (std::vector<std::string>{"error CONNECTION_FAILURE", "close"}));
    }
}

TEST(WebSocket, SilencePastTheIdleLimitIsATimeOutButAQuietLivingPeerIsNot)
{
    // The same 200 ms limit applies to both halves, so the only difference between them is whether
    // the peer answers pings.
    WebSocket::setIdleTimeout(200ms);
    {
        // The deaf peer never sends anything and never answers a ping.
        DeafPeer deaf;
        struct TextRecorder : Recorder {
            std::string text;
            void onError(engine::WebSocket* ws, const engine::WebSocket::ErrorKind& k) override
            {
                // The text is fetched inside onError, since the close that follows deletes the
                // socket.
                text = ws->getErrorText();
                Recorder::onError(ws, k);
            }
        } r;
        ASSERT_TRUE(r.start("ws://127.0.0.1:" + std::to_string(deaf.listener.port) + "/"));
        ASSERT_TRUE(r.waitOpen());
        ASSERT_TRUE(r.waitClosed());
        EXPECT_EQ(r.events, (std::vector<std::string>{"open", "error TIME_OUT", "close"}));
        // The limit is printed in seconds, so 200 ms reads as 0.2 s.
        EXPECT_EQ(r.text, "no sign of life from 127.0.0.1:" + std::to_string(deaf.listener.port) + " for 0.2 s");
    }
    {
        // The scripted peer sends nothing either, but answers the socket's pings.
        ScriptedPeer peer;
        Recorder r;
        ASSERT_TRUE(r.start(peer.endpoint()));
        ASSERT_TRUE(peer.waitWsClient());
        ASSERT_TRUE(r.waitOpen());
        // 700 ms spans the 200 ms limit more than three times, so the socket survives only if the
        // answers to its pings count as life.
        engine::MainQueue::instance().runUntil([] { return false; }, 700ms);
        EXPECT_EQ(r.events, std::vector<std::string>{"open"});
    }
    WebSocket::setIdleTimeout(30s);
}

TEST(WebSocket, ThePeersCloseCodeIsKeptAndCloseAfterEndsASocketThePeerKeeps)
{
    ScriptedPeer peer;
    {
        // Starts at -1, so a callback that never ran cannot be mistaken for a received code.
        int code = -1;
        struct CodeRecorder : Recorder {
            int* code;
            void onClosed(engine::WebSocket* ws) override
            {
                *code = ws->getCloseCode();
                // The base handler deletes ws, so the close code has to be read before this call.
                Recorder::onClosed(ws);
            }
        } r;
        r.code = &code;
        ASSERT_TRUE(r.start(peer.endpoint()));
        ASSERT_TRUE(peer.waitWsClient());
        ASSERT_TRUE(r.waitOpen());
        peer.closeWs(4001);
        ASSERT_TRUE(r.waitClosed());
        EXPECT_EQ(code, 4001);
        EXPECT_EQ(r.events, (std::vector<std::string>{"open", "close"}));
    }
    {
        // The peer never closes: closeAfter closes from this side after the grace.
        Recorder r;
        ASSERT_TRUE(r.start(peer.endpoint()));
        ASSERT_TRUE(peer.waitWsClient());
        ASSERT_TRUE(r.waitOpen());
        r.socket->closeAfter(100ms);
        ASSERT_TRUE(r.waitClosed());
        EXPECT_EQ(r.events, (std::vector<std::string>{"open", "close"}));
        EXPECT_TRUE(peer.waitWsGone());
    }
}

TEST(WebSocket, AFloodWaitsForTheMainThreadInsteadOfFillingItsQueue)
{
    ScriptedPeer peer;
    Recorder r;
    ASSERT_TRUE(r.start(peer.endpoint()));
    ASSERT_TRUE(peer.waitWsClient());
    ASSERT_TRUE(r.waitOpen());
    // Three times the queue limit guarantees that the backlog cannot fit, so the socket has to
    // hold back and resume.
    const int frames = 3 * static_cast<int>(WebSocket::kMaxQueuedFrames);
    for (int i = 0; i < frames; ++i)
        peer.sendFrame(bytesOf("f"));
    // The main thread sleeps meanwhile: the socket stops reading at its backlog limit.
    std::this_thread::sleep_for(300ms);
    // Nothing has been pumped since the open, so the pending count shows the backlog itself; the
    // check leaves room for two entries beyond the frame limit.
    EXPECT_LE(engine::MainQueue::instance().pending(), WebSocket::kMaxQueuedFrames + 2);
    // The extra one is the "open" recorded before the frames.
    ASSERT_TRUE(nettest::pumpUntil([&] { return static_cast<int>(r.events.size()) == frames + 1; }));
    EXPECT_EQ(r.events.back(), "frame b f") << "every frame arrives, in order, once the main thread catches up";
}
