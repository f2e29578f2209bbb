// The server over loopback: matchmaking over HTTP, joining a room's WebSocket,
// states and patches, bad input, reconnects, a whole match between two clients,
// and a clean stop.
#include "server/Server.h"
#include "tests/server/ServerThread.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>

#include <thread>

using namespace server;
using namespace testclient;
using testserver::ServerThread;

namespace {

RoomSettings quick()
{
    RoomSettings s;
    s.matchSeconds = 2;
    s.lionCountdown = 1;
    s.bots = false;
    s.seed = 7;
    return s;
}

bool joined(Player& p)
{
    std::string f = p.frame();
    return f == std::string("\x0a\x00", 2);
}

} // namespace

TEST(Protocol, TwoClientsPlayAWholeMatch)
{
    ServerThread srv(quick());
    Player a(srv.port()), b(srv.port());
    ASSERT_EQ(a.matchmake("create", "state_handler", "{}").status, 200);
    a.connect();
    ASSERT_TRUE(joined(a));
    a.sendRaw(nameMessage("Ann"));
    ASSERT_TRUE(a.readUntil([&] { return a.me() && std::get<std::string>(a.me()->at("name")) == "Ann"; }));
    EXPECT_EQ(std::get<float>(a.me()->at("idx")), 0);

    ASSERT_EQ(b.matchmake("joinById", a.roomId, "{}").status, 200);
    b.connect();
    ASSERT_TRUE(joined(b));
    b.sendRaw(nameMessage("Ben"));
    ASSERT_TRUE(a.readUntil([&] { return a.state.players.entries.size() == 2; }));
    ASSERT_TRUE(b.readUntil([&] { return b.me() && std::get<std::string>(b.me()->at("name")) == "Ben"; }));
    EXPECT_EQ(std::get<float>(b.me()->at("idx")), 1);

    a.sendRaw(floatMap("start_game", 1.0f));
    auto started = [](Player& p) { return [&p] { return std::get<bool>(p.state.root.at("startGame")); }; };
    ASSERT_TRUE(a.readUntil(started(a)));
    ASSERT_TRUE(b.readUntil(started(b)));
    a.sendRaw(floatMap("x", 0.2f));
    b.sendRaw(floatMap("y", -0.2f));

    auto over = [](Player& p) { return [&p] { return std::get<bool>(p.state.root.at("gameOver")); }; };
    ASSERT_TRUE(a.readUntil(over(a)));
    ASSERT_TRUE(b.readUntil(over(b)));
    // Both hold the same result, and exactly one side won.
    bool aWins = std::get<bool>(a.me()->at("isWin"));
    bool bWins = std::get<bool>(b.me()->at("isWin"));
    EXPECT_EQ(std::get<bool>(b.state.players.find(a.sessionId)->at("isWin")), aWins);
    EXPECT_NE(aWins, bWins);
    EXPECT_EQ(std::get<float>(a.state.root.at("countdownTime")) == 0,
              !std::get<bool>(a.state.players.find(a.sessionId)->at("isLionHelper")) &&
                  !std::get<bool>(b.state.players.find(b.sessionId)->at("isLionHelper")));

    // Leaving: the server closes the socket.
    a.sendRaw(kLeave);
    EXPECT_TRUE(a.waitClosed());
    b.sendRaw(kLeave);
    EXPECT_TRUE(b.waitClosed());
}

TEST(Protocol, ForgedOrStaleSessionsGetAJoinError)
{
    ServerThread srv(quick());
    Player a(srv.port());
    ASSERT_EQ(a.matchmake("create", "state_handler", "{}").status, 200);
    for (const std::string& target : {"/" + a.processId + "/" + a.roomId + "?sessionId=forged",
                                      "/otherproc/" + a.roomId + "?sessionId=" + a.sessionId,
                                      "/" + a.processId + "/NOROOM?sessionId=" + a.sessionId, std::string("/x")}) {
        Player intruder(srv.port());
        intruder.connect(target);
        std::string f = intruder.frame();
        ASSERT_GE(f.size(), 2u) << target;
        EXPECT_EQ(f[0], 11);
        EXPECT_EQ(static_cast<std::size_t>(f[1]), f.size() - 2);
        EXPECT_TRUE(intruder.waitClosed());
    }
    // The real owner still gets in.
    a.connect();
    EXPECT_TRUE(joined(a));
}

TEST(Protocol, BadInputClosesOnlyThatConnection)
{
    ServerThread srv(quick());
    Player a(srv.port()), b(srv.port());
    ASSERT_EQ(a.matchmake("create", "state_handler", "{}").status, 200);
    a.connect();
    ASSERT_TRUE(joined(a));
    ASSERT_EQ(b.matchmake("joinById", a.roomId, "{}").status, 200);
    b.connect();
    ASSERT_TRUE(joined(b));
    b.sendRaw(std::string(3000, 'x')); // over the frame limit
    EXPECT_TRUE(b.readUntil([] { return false; }) == false && b.closed);
    // A malformed message is ignored; a keeps going.
    a.sendRaw("\xc1\xc1");
    a.sendRaw(nameMessage("Still"));
    EXPECT_TRUE(a.readUntil([&] { return a.me() && std::get<std::string>(a.me()->at("name")) == "Still"; }));
    EXPECT_TRUE(a.readUntil([&] { return std::get<bool>(a.state.players.find(b.sessionId)->at("disconnect")); }));
    // The metrics count it: a load tool tells from them that all of its messages were read.
    const std::string metrics = request(srv.port(), http::verb::get, "/metrics", "").body;
    EXPECT_NE(metrics.find("\nburrow_ignored_messages_total 1\n"), std::string::npos) << metrics;
    // Many malformed messages end that connection.
    for (int i = 0; i < 25 && !a.closed; ++i)
        a.sendRaw("\xc1");
    EXPECT_TRUE(a.readUntil([] { return false; }) == false && a.closed);
}

TEST(Protocol, AReconnectTakesOverTheSeatAndClosesTheOldSocket)
{
    ServerThread srv(quick());
    Player a(srv.port());
    ASSERT_EQ(a.matchmake("create", "state_handler", "{}").status, 200);
    a.connect();
    ASSERT_TRUE(joined(a));
    ASSERT_TRUE(a.readUntil([&] { return a.me() != nullptr; }));

    ASSERT_EQ(a.seatToken.size(), 32u);
    Player again(srv.port());
    HttpResult r = again.matchmake("joinById", a.roomId,
                                   nlohmann::json{{"sessionId", a.sessionId}, {"seatToken", a.seatToken}}.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(again.sessionId, a.sessionId);
    EXPECT_EQ(again.seatToken, a.seatToken);
    again.connect();
    ASSERT_TRUE(joined(again));
    EXPECT_TRUE(a.waitClosed());
    EXPECT_EQ(a.closeCode, 4409); // told that the seat was taken over
    ASSERT_TRUE(again.readUntil([&] { return again.me() != nullptr; }));
    EXPECT_FALSE(std::get<bool>(again.me()->at("disconnect")));
    EXPECT_EQ(std::get<float>(again.me()->at("idx")), 0);
}

TEST(Protocol, HttpErrorsHealthAndStop)
{
    ServerThread srv(quick());
    HttpResult bad = request(srv.port(), http::verb::post, "/matchmake/create/state_handler", "{nope");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(nlohmann::json::parse(bad.body)["code"], 4000);
    HttpResult big = request(srv.port(), http::verb::post, "/matchmake/create/state_handler", std::string(10000, ' '));
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(request(srv.port(), http::verb::get, "/health", "").status, 200);
    HttpResult metrics = request(srv.port(), http::verb::get, "/metrics", "");
    EXPECT_NE(metrics.body.find("burrow_rooms"), std::string::npos);
    // With a room made, both count it.
    ASSERT_EQ(request(srv.port(), http::verb::post, "/matchmake/create/state_handler", "{}").status, 200);
    metrics = request(srv.port(), http::verb::get, "/metrics", "");
    for (const char* name :
         {"\nburrow_rooms 1\n", "\nburrow_clients 0\n", "burrow_messages_in_total", "burrow_bytes_out_total",
          "burrow_patch_encode_seconds_total", "burrow_tick_last_seconds", "# TYPE burrow_rooms gauge"})
        EXPECT_NE(metrics.body.find(name), std::string::npos) << name;
    const auto health = nlohmann::json::parse(request(srv.port(), http::verb::get, "/health", "").body);
    EXPECT_EQ(health["status"], "ok");
    EXPECT_EQ(health["rooms"], 1);
    EXPECT_EQ(health["clients"], 0);

    // Stopping closes the rooms' sockets with "going away".
    Player a(srv.port());
    ASSERT_EQ(a.matchmake("create", "state_handler", "{}").status, 200);
    a.connect();
    ASSERT_TRUE(joined(a));
    srv.requestStop();
    EXPECT_TRUE(a.waitClosed());
    EXPECT_EQ(a.closeCode, 1001);
    srv.stop();
}
