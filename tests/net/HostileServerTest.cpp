// The room client against hostile servers: entry floods, oversize and endless
// frames, odd close codes, a server gone silent. Each case must end the room within
// a bounded time, with the state inside the decoder's limits, one clear error line
// and then the leave. Limits and the idle limit are shortened so the cases are fast.
#include "engine/core/Log.h"
#include "net/Client.h"
#include "schema/State.h"

#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

using testsupport::Bytes;
using testsupport::ScriptedPeer;
using namespace std::chrono_literals;

namespace {

bool pumpUntil(const std::function<bool()>& done) { return engine::MainQueue::instance().runUntil(done, 10s); }

void appendNumber(Bytes& b, unsigned n)
{
    if (n < 128) {
        b.push_back(static_cast<std::uint8_t>(n));
    } else {
        b.push_back(0xCD);
        b.push_back(static_cast<std::uint8_t>(n & 0xff));
        b.push_back(static_cast<std::uint8_t>(n >> 8));
    }
}

void appendKey(Bytes& b, const std::string& key)
{
    b.push_back(static_cast<std::uint8_t>(0xA0 | key.size()));
    b.insert(b.end(), key.begin(), key.end());
}

// A patch adding `count` players from number `first` on (key "pN", x = 1).
Bytes addPlayers(unsigned first, unsigned count)
{
    Bytes b{0x00};
    appendNumber(b, count);
    for (unsigned i = 0; i < count; ++i) {
        appendKey(b, "p" + std::to_string(first + i));
        b.insert(b.end(), {0x00, 0x01, 0xC1});
    }
    return b;
}

// A patch removing the `count` oldest players (positions 0.. of the key order).
Bytes removePlayers(unsigned count)
{
    Bytes b{0x00};
    appendNumber(b, count);
    for (unsigned i = 0; i < count; ++i) {
        appendNumber(b, i);
        b.push_back(0xC0);
    }
    return b;
}

// Completes one WebSocket handshake by hand, sends ROOM_JOINED and `then` (raw
// frame bytes), and then stays silent: it sends nothing more and never reads, so it
// answers no ping and no close either.
struct SilentServer {
    int listenFd = -1;
    int port = 0;
    int client = -1;
    std::thread thread;

    explicit SilentServer(std::string then = "")
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd, 4);
        socklen_t n = sizeof a;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        thread = std::thread([this, then] {
            client = ::accept(listenFd, nullptr, nullptr);
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    return;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string name = "Sec-WebSocket-Key: ";
            const auto at = request.find(name);
            if (at == std::string::npos)
                return;
            const auto end = request.find("\r\n", at);
            const std::string key =
                request.substr(at + name.size(), end - at - name.size()) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
            unsigned char digest[SHA_DIGEST_LENGTH];
            SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
            unsigned char accept[64] = {};
            EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
            const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                       "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                       std::string(reinterpret_cast<char*>(accept)) + "\r\n\r\n";
            // ROOM_JOINED (0a 00) as one unmasked binary frame, then silence.
            const std::string joined = answer + std::string("\x82\x02\x0a\x00", 4) + then;
            if (::write(client, joined.data(), joined.size()) != static_cast<ssize_t>(joined.size()))
                return;
        });
    }
    ~SilentServer()
    {
        ::shutdown(listenFd, SHUT_RDWR);
        thread.join();
        if (client >= 0)
            ::close(client);
        ::close(listenFd);
    }
};

// What a room did until it was left.
struct Watched {
    std::vector<std::string> errors;
    bool joined = false;
    bool left = false;
};

void watch(Room<State>& room, Watched& w)
{
    room.joinListener = [&w] { w.joined = true; };
    room.errorListener = [&w](std::string e) { w.errors.push_back(std::move(e)); };
    room.leaveListener = [&w] { w.left = true; };
}

class HostileServer : public ::testing::Test {
protected:
    HostileServer()
    {
        engine::setLogSink([](const std::string&) {});
        peer.setWaitPump([] { engine::MainQueue::instance().runPending(); });
    }
    ~HostileServer() override
    {
        engine::WebSocket::setIdleTimeout(30s);
        engine::MainQueue::instance().runPending();
        engine::setLogSink(nullptr);
    }

    // A joined room on the scripted peer, watched.
    std::unique_ptr<Room<State>> joinedRoom(Watched& w)
    {
        auto room = std::make_unique<Room<State>>("state_handler");
        room->roomId = "r1";
        watch(*room, w);
        room->connect(new Connection(peer.endpoint() + "/p1/r1?sessionId=s1"));
        EXPECT_TRUE(peer.waitWsClient());
        peer.sendJoined();
        EXPECT_TRUE(pumpUntil([&] { return w.joined; }));
        return room;
    }

    ScriptedPeer peer;
};

} // namespace

TEST_F(HostileServer, EachAttackEndsTheRoomWithOneClearError)
{
    const netsync::schema::DecodeLimits limits;
    const std::string where = "127.0.0.1:" + std::to_string(peer.port());
    struct Case {
        const char* name;
        std::function<void(ScriptedPeer&)> attack;
        std::string error; // the start of the one error line
    } cases[] = {
        {"players flood: one patch past the entry limit",
         [&](ScriptedPeer& p) {
             p.sendState(addPlayers(0, 0));
             p.sendPatch(addPlayers(0, static_cast<unsigned>(limits.maxEntries) + 1));
         },
         "PROTOCOL_ERROR: the server sent more state than this client accepts: the map of field 'players' would "
         "hold more than 1024 entries (this client's limit)"},
        {"players flood: many patches, each adding players",
         [&](ScriptedPeer& p) {
             for (unsigned i = 0; i < 40; ++i)
                 p.sendPatch(addPlayers(i * 100, 100));
         },
         "PROTOCOL_ERROR: the server sent more state than this client accepts: the map of field 'players' would "
         "hold more than 1024 entries"},
        {"players churn: added and removed until the state's size limit",
         [&](ScriptedPeer& p) {
             // Removed players stay allocated until the room goes, so churn counts.
             for (unsigned i = 0; i < 20; ++i) {
                 p.sendPatch(addPlayers(i * 1000, 1000));
                 p.sendPatch(removePlayers(1000));
             }
         },
         "PROTOCOL_ERROR: the server sent more state than this client accepts: the state would take more than "
         "16384 KiB"},
        {"a message above 1 MiB",
         [](ScriptedPeer& p) { p.sendFrame(Bytes(engine::WebSocket::kMaxMessageBytes + 1, 0x00)); },
         "UNKNOWN: " + where + " sent a message larger than 1 MiB"},
        {"close code 999", [](ScriptedPeer& p) { p.closeWs(999); },
         "UNKNOWN: " + where + " closed the connection with an invalid close code"},
        {"close code 1001", [](ScriptedPeer& p) { p.closeWs(1001); }, "SERVER_GOING_AWAY: "},
        {"close code 1011", [](ScriptedPeer& p) { p.closeWs(1011); },
         "CLOSED: the server closed the room's connection with code 1011"},
        {"seat taken over", [](ScriptedPeer& p) { p.closeWs(protocol::CLOSE_SEAT_TAKEN_OVER); }, "SEAT_TAKEN_OVER: "},
        {"server killed", [](ScriptedPeer& p) { p.dropWs(); }, "CONNECTION_FAILURE: the connection to 127.0.0.1:"},
    };
    for (const auto& c : cases) {
        Watched w;
        auto room = joinedRoom(w);
        c.attack(peer);
        ASSERT_TRUE(pumpUntil([&] { return w.left; })) << c.name;
        ASSERT_EQ(w.errors.size(), 1u) << c.name << ": " << (w.errors.empty() ? "" : w.errors.back());
        EXPECT_EQ(w.errors[0].rfind(c.error, 0), 0u) << c.name << ": " << w.errors[0];
        const auto& budget = static_cast<SchemaSerializer<State>*>(room->serializer)->budget;
        EXPECT_LE(room->serializer->getState()->players->items.size(), static_cast<std::size_t>(limits.maxEntries))
            << c.name;
        EXPECT_LE(budget.usedBytes, limits.maxStateBytes) << c.name;
        EXPECT_LE(engine::MainQueue::instance().pending(), engine::WebSocket::kMaxQueuedFrames + 8) << c.name;
        EXPECT_TRUE(peer.waitWsGone()) << c.name;
    }
}

TEST_F(HostileServer, AnEndlessStreamOfValidPatchesStaysBoundedAndTheRoomStays)
{
    Watched w;
    auto room = joinedRoom(w);
    peer.sendState(addPlayers(0, 1));
    const int patches = 5000;
    for (int i = 0; i < patches; ++i)
        peer.sendPatch({0x00, 0x01, 0x00, 0x00, static_cast<std::uint8_t>(i & 0x7f), 0xC1});
    int changes = 0;
    room->stateChangeListener = [&](State*) { ++changes; };
    std::size_t mostPending = 0;
    ASSERT_TRUE(pumpUntil([&] {
        mostPending = std::max(mostPending, engine::MainQueue::instance().pending());
        return changes >= patches + 1; // the snapshot, then every patch
    }));
    engine::MainQueue::instance().runUntil([] { return false; }, 20ms);
    EXPECT_EQ(changes, patches + 1);
    EXPECT_LE(mostPending, 2 * engine::WebSocket::kMaxQueuedFrames + 8) << "the socket waits for the main thread";
    EXPECT_TRUE(w.errors.empty());
    EXPECT_FALSE(w.left);
}

TEST_F(HostileServer, AServerGoneSilentIsReportedWithinTheIdleLimit)
{
    // Liveness: the detection bound is the idle limit plus one check interval (a
    // tenth of the limit): 30 s + 1 s with the defaults, 0.2 s + 20 ms here.
    engine::WebSocket::setIdleTimeout(200ms);
    SilentServer silent;
    Watched w;
    Room<State> room("state_handler");
    room.roomId = "r1";
    watch(room, w);
    // The silence starts with the socket's last frame, which the network thread reads
    // before the main thread hears of the join: the time since the connect is the
    // bound that a busy machine cannot make fall short.
    const auto connectedAt = std::chrono::steady_clock::now();
    room.connect(new Connection("ws://127.0.0.1:" + std::to_string(silent.port) + "/p1/r1?sessionId=s1"));
    ASSERT_TRUE(pumpUntil([&] { return w.joined; }));
    ASSERT_TRUE(pumpUntil([&] { return w.left; }));
    EXPECT_GE(std::chrono::steady_clock::now() - connectedAt, 200ms);
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_EQ(w.errors[0], "TIME_OUT: no sign of life from 127.0.0.1:" + std::to_string(silent.port) + " for 0.2 s");
}

TEST_F(HostileServer, ACloseFromTheServerEndsEvenWhenItNeverHangsUp)
{
    // Close frame 1000, then the server neither reads the answer nor ends the TCP
    // connection: the close timeout ends the socket, as an orderly close.
    engine::WebSocket::setCloseTimeout(200ms);
    SilentServer silent(std::string("\x88\x02\x03\xe8", 4));
    Watched w;
    Room<State> room("state_handler");
    room.roomId = "r1";
    watch(room, w);
    room.connect(new Connection("ws://127.0.0.1:" + std::to_string(silent.port) + "/p1/r1?sessionId=s1"));
    ASSERT_TRUE(pumpUntil([&] { return w.left; }));
    engine::WebSocket::setCloseTimeout(5s);
    EXPECT_TRUE(w.joined);
    EXPECT_TRUE(w.errors.empty()) << w.errors.front();
    EXPECT_EQ(room.closeCode, 1000);
}

TEST_F(HostileServer, LeaveEndsEvenWhenTheServerNeverCloses)
{
    Watched w;
    auto room = joinedRoom(w);
    room->leaveGrace = 100ms;
    room->leave();
    auto frame = peer.waitFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(testsupport::toHex(*frame), "91 0c");
    // The peer ignores the leave; the room closes itself after its grace.
    ASSERT_TRUE(pumpUntil([&] { return w.left; }));
    EXPECT_TRUE(w.errors.empty());
}
