// A room's life around its matches, with scripted clients against the real server:
// playing again in the same room, the public waiting room's countdown to a start by
// itself, and a guest leaving for another public room.
#include "server/Server.h"
#include "tests/server/ServerThread.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace server;
using namespace testclient;
using testserver::ServerThread;

namespace {

RoomSettings quick()
{
    RoomSettings s;
    s.matchSeconds = 1;
    s.lionCountdown = 0;
    s.bots = false;
    s.seed = 11;
    s.rematchSeconds = 2;
    s.autoStartSeconds = 2;
    return s;
}

// A flag of the room record; false (its default) until the server has written it.
bool root(Player& p, const char* field)
{
    auto it = p.state.root.find(field);
    return it != p.state.root.end() && std::get<bool>(it->second);
}
// A number of the room record; 0 (its default) until the server has written it.
float number(Player& p, const char* field)
{
    auto it = p.state.root.find(field);
    return it == p.state.root.end() ? 0.0f : std::get<float>(it->second);
}

// Seats `n` players (one address each) in one room, the first one creating it.
std::vector<std::unique_ptr<Player>> seatPlayers(ServerThread& srv, int n, const std::string& createBody)
{
    std::vector<std::unique_ptr<Player>> ps;
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<Player>(srv.port(), "127.0.0." + std::to_string(i + 2));
        const HttpResult r = i == 0 ? p->matchmake("create", "state_handler", createBody)
                                    : p->matchmake("joinById", ps[0]->roomId, "{}");
        EXPECT_EQ(r.status, 200) << r.body;
        p->connect();
        p->sendRaw(nameMessage("P" + std::to_string(i)));
        ps.push_back(std::move(p));
    }
    for (auto& p : ps)
        EXPECT_TRUE(p->readUntil([&] { return p->state.players.entries.size() == static_cast<std::size_t>(n); }));
    return ps;
}

void playToTheEnd(std::vector<std::unique_ptr<Player>>& ps)
{
    ps[0]->sendRaw(floatMap("start_game", 1.0f));
    for (auto& p : ps)
        ASSERT_TRUE(p->readUntil([&] { return root(*p, "gameOver"); }));
}

} // namespace

TEST(RoomLife, PlayersWhoPlayAgainMeetInTheSameRoomAndTheOthersFreeTheirSeats)
{
    ServerThread srv(quick());
    auto ps = seatPlayers(srv, 3, "[\"private\"]");
    Player& owner = *ps[0];
    Player& guest = *ps[1];
    Player& leaver = *ps[2];
    playToTheEnd(ps);

    // The guest asks first: the room reopens, with only the guest in it; the owner's
    // seat waits for the owner.
    guest.sendRaw(floatMap("play_again", 1.0f));
    ASSERT_TRUE(guest.readUntil([&] { return !root(guest, "gameOver") && guest.me(); }));
    EXPECT_FALSE(root(guest, "startGame"));
    EXPECT_EQ(guest.state.players.entries.size(), 1u);
    EXPECT_EQ(guest.state.mushrooms.entries.size(), 0u);
    EXPECT_EQ(std::get<float>(guest.me()->at("idx")), 1);
    EXPECT_EQ(std::get<std::string>(guest.me()->at("name")), "P1");
    EXPECT_FALSE(std::get<bool>(guest.me()->at("isLionHelper")));

    // A player who leaves frees the seat at once: a newcomer takes it by id.
    leaver.sendRaw(kLeave);
    EXPECT_TRUE(leaver.waitClosed());
    owner.sendRaw(floatMap("play_again", 1.0f));
    ASSERT_TRUE(owner.readUntil([&] { return owner.me() && owner.state.players.entries.size() == 2; }));
    EXPECT_EQ(std::get<float>(owner.me()->at("idx")), 0); // still the owner

    Player newcomer(srv.port(), "127.0.0.9");
    ASSERT_EQ(newcomer.matchmake("joinById", owner.roomId, "{}").status, 200);
    newcomer.connect();
    ASSERT_TRUE(newcomer.readUntil([&] { return newcomer.me() != nullptr; }));
    EXPECT_EQ(std::get<float>(newcomer.me()->at("idx")), 2);

    // The same room plays its next match; the private room did not start by itself.
    EXPECT_EQ(number(owner, "startCountdown"), 0);
    owner.sendRaw(floatMap("start_game", 1.0f));
    ASSERT_TRUE(guest.readUntil([&] { return root(guest, "startGame"); }));
    EXPECT_EQ(guest.state.players.entries.size(), 3u);
}

TEST(RoomLife, AfterTheWindowThoseNotBackLoseTheirSeatAndAnUnwantedRoomCloses)
{
    {
        // Nobody asks: the room closes at the end of the window.
        ServerThread srv(quick());
        auto ps = seatPlayers(srv, 2, "[\"private\"]");
        playToTheEnd(ps);
        for (auto& p : ps)
            EXPECT_TRUE(p->waitClosed());
        Player late(srv.port(), "127.0.0.9");
        EXPECT_EQ(late.matchmake("joinById", ps[0]->roomId, "{}").status, 404);
    }
    {
        // One asks, the owner does not: after the window the owner's socket is closed
        // and the one who came back owns the room.
        ServerThread srv(quick());
        auto ps = seatPlayers(srv, 2, "[\"private\"]");
        playToTheEnd(ps);
        Player& back = *ps[1];
        back.sendRaw(floatMap("play_again", 1.0f));
        EXPECT_TRUE(ps[0]->waitClosed());
        ASSERT_TRUE(back.readUntil([&] { return back.me() && std::get<float>(back.me()->at("idx")) == 0; }));
        EXPECT_EQ(back.state.players.entries.size(), 1u);
    }
}

TEST(RoomLife, APublicRoomStartsByItselfAfterItsCountdownAndAPrivateOneWaits)
{
    ServerThread srv(quick());
    Player a(srv.port(), "127.0.0.2"), b(srv.port(), "127.0.0.3");
    ASSERT_EQ(a.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    a.connect();
    ASSERT_TRUE(a.readUntil([&] { return a.me() != nullptr; }));
    EXPECT_EQ(number(a, "startCountdown"), 0); // alone: no countdown
    ASSERT_EQ(b.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    ASSERT_EQ(b.roomId, a.roomId);
    b.connect();
    // The countdown everyone sees goes 2, 1 and the match starts without start_game.
    std::vector<float> seen;
    ASSERT_TRUE(b.readUntil([&] {
        const float c = number(b, "startCountdown");
        if (c > 0 && (seen.empty() || seen.back() != c))
            seen.push_back(c);
        return root(b, "startGame");
    }));
    EXPECT_EQ(seen, (std::vector<float>{2, 1}));
    EXPECT_EQ(number(b, "startCountdown"), 0);
    ASSERT_TRUE(a.readUntil([&] { return root(a, "startGame"); }));

    // A private room with two players shows no countdown and does not start.
    auto ps = seatPlayers(srv, 2, "[\"private\"]");
    Player probe(srv.port(), "127.0.0.8");
    ASSERT_EQ(probe.matchmake("joinById", ps[0]->roomId, "{}").status, 200);
    probe.connect();
    ASSERT_TRUE(probe.readUntil([&] { return probe.state.players.entries.size() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    probe.sendRaw(nameMessage("Probe"));
    ASSERT_TRUE(probe.readUntil([&] { return std::get<std::string>(probe.me()->at("name")) == "Probe"; }));
    EXPECT_FALSE(root(probe, "startGame"));
    EXPECT_EQ(number(probe, "startCountdown"), 0);
}

TEST(RoomLife, AGuestLeavesForAnotherPublicRoomAndIsNotPutBack)
{
    ServerThread srv(quick());
    Player a(srv.port(), "127.0.0.2"), b(srv.port(), "127.0.0.3");
    ASSERT_EQ(a.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    a.connect();
    ASSERT_TRUE(a.readUntil([&] { return a.me() != nullptr; }));
    ASSERT_EQ(b.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    b.connect();
    ASSERT_TRUE(b.readUntil([&] { return b.state.players.entries.size() == 2; }));
    const std::string first = b.roomId;
    b.sendRaw(floatMap("disconnect", 1.0f));
    b.sendRaw(kLeave);
    EXPECT_TRUE(b.waitClosed());

    Player again(srv.port(), "127.0.0.3");
    ASSERT_EQ(again.matchmake("joinOrCreate", "state_handler", "{\"notRoom\": \"" + first + "\"}").status, 200);
    EXPECT_NE(again.roomId, first);
    // Without the wish the matchmaker would have taken the fuller room.
    Player other(srv.port(), "127.0.0.4");
    ASSERT_EQ(other.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_EQ(other.roomId, first);
}
