// Room sockets under stress, over loopback: the liveness table (a stopped client,
// a client that stops reading, an honest one that answers pings) and the flood
// table (valid moves, 2 KB messages, pings, empty continuation frames, broken
// frames), each with its expected close code, while an honest player in the same
// room keeps playing. The limits are shrunk so each case takes well under a second.
#include "tests/server/RawWsClient.h"
#include "tests/server/ServerThread.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace server;
using namespace testclient;
using testserver::ServerThread;
using wstest::RawWsClient;
using Clock = std::chrono::steady_clock;

namespace {

ServerOptions fastOptions()
{
    ServerOptions o;
    o.room.bots = false;
    o.room.seed = 3;
    o.room.reconnectSeconds = 0.2;
    o.room.waitingLeaveSeconds = 0.1;
    o.socket.pingSeconds = 0.1;
    o.socket.silentSeconds = 0.6;
    o.socket.writeStallSeconds = 0.3;
    o.socket.closeSeconds = 0.3;
    o.socket.budgetWindowSeconds = 0.1;
    o.socket.framesPerWindow = 12;
    o.socket.bytesPerWindow = 3000;
    o.socket.overWindows = 3;
    return o;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A raw client seated in `roomId` (or in a new room), joined and past ROOM_JOINED.
std::unique_ptr<RawWsClient> seated(unsigned short port, const std::string& source, const std::string& roomId = {},
                                    int rcvbuf = 0)
{
    std::string answer;
    RawWsClient http(port, source);
    int status = roomId.empty() ? http.post("/matchmake/create/state_handler", "{}", &answer)
                                : http.post("/matchmake/joinById/" + roomId, "{}", &answer);
    EXPECT_EQ(status, 200) << answer;
    if (status != 200)
        return nullptr;
    auto j = nlohmann::json::parse(answer);
    auto c = std::make_unique<RawWsClient>(port, source, rcvbuf);
    EXPECT_TRUE(c->upgrade("/" + j["room"]["processId"].get<std::string>() + "/" +
                           j["room"]["roomId"].get<std::string>() + "?sessionId=" + j["sessionId"].get<std::string>()));
    auto joined = c->frame();
    EXPECT_TRUE(joined && joined->payload == std::string("\x0a\x00", 2));
    return c;
}

// An honest player that owns a room, reads everything and sends 20 messages a
// second on its own thread until told to stop. In the waiting room moves change
// nothing, so it renames itself after each patch: the rename brings the next patch.
class HonestPlayer {
public:
    explicit HonestPlayer(unsigned short port) : p_(port)
    {
        EXPECT_EQ(p_.matchmake("create", "state_handler", "{}").status, 200);
        p_.connect();
        p_.frame(); // ROOM_JOINED
        roomId = p_.roomId;
        thread_ = std::thread([this] {
            int n = 0, seen = -1;
            p_.readUntil([&] {
                // At most one message per patch, so at most the patch rate.
                if (p_.states != seen) {
                    seen = p_.states;
                    {
                        std::lock_guard<std::mutex> lock(m_);
                        players_ = static_cast<int>(p_.state.players.entries.size());
                    }
                    cv_.notify_all();
                    p_.sendRaw(nameMessage("Honest" + std::to_string(++n % 2)));
                }
                return stop_.load();
            });
        });
    }
    ~HonestPlayer() { finish(); }
    // Stops; true when the socket stayed open all along.
    bool finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return !p_.closed;
    }
    int states() const { return p_.states; }
    // Waits (bounded) until the room's state, as this player sees it, holds `n` players.
    bool waitPlayers(int n, double seconds = 30)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return players_ == n; });
    }
    std::string roomId;

private:
    Player p_;
    std::mutex m_;
    std::condition_variable cv_;
    int players_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(Socket, LivenessTable)
{
    ServerOptions o = fastOptions();
    ServerThread srv(o);

    // A client whose process stopped: it neither reads nor answers the pings.
    {
        auto c = seated(srv.port(), "127.0.0.21");
        ASSERT_TRUE(c);
        auto t = Clock::now();
        EXPECT_TRUE(c->waitEof());
        EXPECT_GE(since(t), o.socket.silentSeconds * 0.8);
    }
    // A client that keeps sending but stopped reading: its writes stall. It has a
    // small receive buffer, and its pings' answers pile up at the server.
    {
        ServerOptions so = fastOptions();
        so.socket.silentSeconds = 30;
        so.socket.sendBufferBytes = 4096;
        so.socket.framesPerWindow = 100000;
        so.socket.bytesPerWindow = 100000000;
        ServerThread stalled(so);
        auto c = seated(stalled.port(), "127.0.0.22", {}, 4096);
        ASSERT_TRUE(c);
        const std::string ping = wstest::clientFrame(0x9, std::string(125, 'p'));
        std::string many;
        for (int i = 0; i < 2000; ++i)
            many += ping;
        c->send(many);
        auto t = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(800)); // never read meanwhile
        EXPECT_TRUE(c->waitEof());
        EXPECT_LT(since(t), so.socket.silentSeconds / 2); // the stall, not the silence, dropped it
    }
    // An honest player answers the pings and stays, well past the silence limit.
    {
        HonestPlayer honest(srv.port());
        std::this_thread::sleep_for(std::chrono::duration<double>(o.socket.silentSeconds * 3));
        EXPECT_TRUE(honest.finish());
        EXPECT_GT(honest.states(), 10);
    }
}

// A seated socket that trickles the bytes of a frame it never finishes, each byte
// well within the silence limit, is dropped once the frame is overdue.
TEST(Socket, AFrameThatNeverFinishesIsDropped)
{
    ServerOptions o = fastOptions();
    o.socket.frameSeconds = 0.5;
    ServerThread srv(o);
    auto c = seated(srv.port(), "127.0.0.23");
    ASSERT_TRUE(c);
    const std::string frame = wstest::clientFrame(0x2, std::string(100, 'x'));
    c->setTimeout(0.2);
    auto t = Clock::now();
    bool dropped = false;
    for (std::size_t i = 0; i < frame.size() - 1 && since(t) < 5; ++i) {
        if (!c->send(frame.substr(i, 1))) {
            dropped = true;
            break;
        }
        while (auto f = c->frame()) {} // pings and patches; returns at the timeout, or at EOF
        if (c->eof()) {
            dropped = true;
            break;
        }
    }
    EXPECT_TRUE(dropped);
    EXPECT_LT(since(t), 3);
}

TEST(Socket, FloodTableClosesTheFloodersOnly)
{
    ServerOptions o = fastOptions();
    ServerThread srv(o);
    HonestPlayer honest(srv.port());

    const std::string move = floatMap("y", 0.2f);
    struct Case {
        const char* what;
        std::string prologue; // sent once
        std::string repeated; // sent again and again until the server closes
        int code;
    };
    const Case cases[] = {
        {"valid moves", "", wstest::clientFrame(0x2, move), 1008},
        {"2 KB messages", "", wstest::clientFrame(0x2, std::string(2000, '\x90')), 1008},
        {"pings", "", wstest::clientFrame(0x9, ""), 1008},
        {"empty continuation frames", wstest::clientFrame(0x2, "", false), wstest::clientFrame(0x0, "", false), 1008},
        {"unmasked frame", wstest::clientFrame(0x2, move, true, false), "", 1002},
        {"message over 2 KB", wstest::clientFrame(0x2, std::string(3000, 'x')), "", 1009},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A closed flooder's seat is kept for a reconnect a while: wait until the room
        // dropped every earlier flooder, or the room has no seat left for the next.
        ASSERT_TRUE(honest.waitPlayers(1)) << c.what;
        auto flooder = seated(srv.port(), "127.0.0." + std::to_string(30 + n++), honest.roomId);
        ASSERT_TRUE(flooder) << c.what;
        flooder->send(c.prologue);
        std::atomic<bool> done{false};
        std::thread sender([&] {
            std::string burst;
            for (int i = 0; i < 50 && !c.repeated.empty(); ++i)
                burst += c.repeated;
            // Bounded: at most 5 s of flooding.
            for (auto t = Clock::now(); !done && !burst.empty() && since(t) < 5;)
                if (!flooder->send(burst))
                    break;
        });
        EXPECT_EQ(flooder->closeCode(), c.code) << c.what;
        done = true;
        sender.join();
    }
    EXPECT_TRUE(honest.finish());
    EXPECT_GT(honest.states(), 5); // its patches kept coming through the floods
}
