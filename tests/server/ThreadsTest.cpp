// A server with several event loops: rooms made from different addresses spread
// over the loops, players reach their room whichever loop accepted them, public
// matchmaking finds a free seat on any loop, and /health and /metrics count every
// loop.
#include "tests/server/RawWsClient.h"
#include "tests/server/ServerThread.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <thread>

using namespace server;
using nlohmann::json;
using testserver::ServerThread;
using wstest::RawWsClient;

namespace {

struct Seat {
    std::string roomId, target;
};

Seat matchmake(unsigned short port, const std::string& source, const std::string& path, const std::string& body = "{}")
{
    RawWsClient http(port, source);
    std::string answer;
    EXPECT_EQ(http.post(path, body, &answer), 200) << answer;
    auto j = json::parse(answer);
    return {j["room"]["roomId"], "/" + j["room"]["processId"].get<std::string>() + "/" +
                                     j["room"]["roomId"].get<std::string>() +
                                     "?sessionId=" + j["sessionId"].get<std::string>()};
}

// Joins and waits for the first full state.
bool joins(RawWsClient& c, const std::string& target)
{
    if (!c.upgrade(target))
        return false;
    auto f = c.frame();
    if (!f || f->payload != std::string("\x0a\x00", 2))
        return false;
    auto code = c.frame();
    auto state = c.frame();
    return code && code->payload == "\x0e" && state && !state->payload.empty();
}

} // namespace

TEST(Threads, RoomsSpreadAndPlayersFollowThem)
{
    ServerOptions o;
    o.threads = 3;
    o.room.bots = false;
    ServerThread srv(o);

    std::vector<std::unique_ptr<RawWsClient>> sockets;
    std::set<std::string> rooms;
    for (int i = 0; i < 6; ++i) {
        // The owner creates a private room from one address, a guest joins by id
        // from another.
        Seat owner = matchmake(srv.port(), "127.0.1." + std::to_string(i + 1), "/matchmake/create/state_handler",
                               R"(["private"])");
        Seat guest = matchmake(srv.port(), "127.0.2." + std::to_string(i + 1), "/matchmake/joinById/" + owner.roomId);
        EXPECT_EQ(guest.roomId, owner.roomId);
        for (const Seat& s : {owner, guest}) {
            sockets.push_back(std::make_unique<RawWsClient>(srv.port(), "127.0.3." + std::to_string(i + 1)));
            EXPECT_TRUE(joins(*sockets.back(), s.target)) << i;
        }
        rooms.insert(owner.roomId);
    }
    EXPECT_EQ(rooms.size(), 6u);

    // Two strangers meet through public matchmaking, whichever loops they land on.
    Seat a = matchmake(srv.port(), "127.0.4.1", "/matchmake/joinOrCreate/state_handler");
    RawWsClient ca(srv.port(), "127.0.4.1");
    ASSERT_TRUE(joins(ca, a.target));
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the loops publish their free seats
    Seat b = matchmake(srv.port(), "127.0.4.2", "/matchmake/joinOrCreate/state_handler");
    EXPECT_EQ(a.roomId, b.roomId);

    // Health and metrics add up every loop (published a few times a second).
    json h;
    for (int i = 0; i < 50; ++i) {
        h = json::parse(testclient::request(srv.port(), testclient::http::verb::get, "/health", "").body);
        if (h["rooms"] == 7 && h["clients"] == 13)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(h["status"], "ok");
    EXPECT_EQ(h["threads"], 3);
    EXPECT_EQ(h["rooms"], 7);
    EXPECT_EQ(h["clients"], 13);
    std::string metrics = testclient::request(srv.port(), testclient::http::verb::get, "/metrics", "").body;
    EXPECT_NE(metrics.find("burrow_rooms 7"), std::string::npos) << metrics;
}

// The totals are one budget for the whole server however many loops it runs: rooms,
// unclaimed seats, the join-by-id misses and connections; refused connections are
// counted in /metrics over every loop.
TEST(Threads, TotalsHoldForTheWholeServer)
{
    auto post = [](unsigned short port, const std::string& source, const std::string& path, const std::string& body) {
        RawWsClient http(port, source);
        std::string answer;
        int status = http.post(path, body, &answer);
        auto j = json::parse(answer, nullptr, false);
        return std::pair<int, int>(status, j.is_object() && j.contains("code") ? j["code"].get<int>() : 0);
    };
    {
        ServerOptions o;
        o.threads = 4;
        o.limits.maxRooms = 1;
        ServerThread srv(o);
        int made = 0, full = 0;
        for (int i = 0; i < 12; ++i) {
            auto [status, code] = post(srv.port(), "127.0.5." + std::to_string(i + 1),
                                       "/matchmake/create/state_handler", R"(["private"])");
            if (status == 200)
                ++made;
            if (status == 503 && code == 5030)
                ++full;
        }
        EXPECT_EQ(made, 1);
        EXPECT_EQ(full, 11);
    }
    {
        ServerOptions o;
        o.threads = 4;
        o.limits.maxUnclaimed = 3;
        ServerThread srv(o);
        int seated = 0, busy = 0;
        for (int i = 0; i < 12; ++i) {
            auto [status, code] = post(srv.port(), "127.0.6." + std::to_string(i + 1),
                                       "/matchmake/create/state_handler", R"(["private"])");
            if (status == 200)
                ++seated;
            if (status == 503 && code == 5036)
                ++busy;
        }
        EXPECT_EQ(seated, 3);
        EXPECT_EQ(busy, 9);
    }
    {
        ServerOptions o;
        o.threads = 4;
        o.limits.joinByIdFailureBurst = 4;
        o.limits.joinByIdFailuresPerSecond = 0.01;
        ServerThread srv(o);
        int missed = 0, paused = 0;
        for (int i = 0; i < 12; ++i) {
            auto [status, code] =
                post(srv.port(), "127.0.7." + std::to_string(i + 1), "/matchmake/joinById/ZZZZZZ", "{}");
            if (status == 404)
                ++missed;
            if (status == 429 && code == 4294)
                ++paused;
        }
        EXPECT_EQ(missed, 4);
        EXPECT_EQ(paused, 8);
    }
    {
        ServerOptions o;
        o.threads = 4;
        o.limits.maxConnections = 6;
        ServerThread srv(o);
        // Six seated players hold every place (their matchmaking connections closed).
        std::vector<std::unique_ptr<RawWsClient>> held;
        for (int i = 0; i < 6; ++i) {
            const std::string source = "127.0.8." + std::to_string(i + 1);
            Seat seat = matchmake(srv.port(), source, "/matchmake/create/state_handler", R"(["private"])");
            // The matchmaking socket's close must be seen before the room socket opens:
            // with both counted, the sixth room socket would be one over the total.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            held.push_back(std::make_unique<RawWsClient>(srv.port(), source));
            EXPECT_TRUE(joins(*held.back(), seat.target)) << i;
        }
        int refused = 0;
        for (int i = 0; i < 5; ++i) {
            RawWsClient over(srv.port(), "127.0.9." + std::to_string(i + 1));
            if (over.post("/health", "", nullptr) == 503)
                ++refused;
        }
        EXPECT_EQ(refused, 5);
        held.pop_back();
        // Every refusal counts, those of a /metrics request that came before the
        // freed place too.
        std::string metrics, expected;
        for (int i = 0; i < 200; ++i) {
            auto r = testclient::request(srv.port(), testclient::http::verb::get, "/metrics", "");
            if (r.status != 200)
                ++refused; // refused at accept (a 503, or a reset before it is read)
            metrics = r.body;
            expected = "burrow_connections_refused_total " + std::to_string(refused) + "\n";
            if (metrics.find(expected) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(metrics.find(expected), std::string::npos) << metrics;
    }
}

// One address squats public seats on every loop; two honest players who ask one
// after the other still meet: the room (and the loop) with the most connected
// players wins, and reservations nobody claimed weigh nothing.
TEST(Threads, TwoPlayersMeetWhileOneAddressSquatsPublicSeats)
{
    for (int run = 0; run < 4; ++run) {
        ServerOptions o;
        o.threads = 4;
        o.room.bots = false;
        ServerThread srv(o);
        int squatted = 0;
        for (int i = 0; i < 60; ++i) {
            RawWsClient http(srv.port(), "127.0.11.1");
            if (http.post("/matchmake/joinOrCreate/state_handler", "{}", nullptr) == 200)
                ++squatted;
        }
        EXPECT_GT(squatted, 20);
        const std::string a = "127.0.12." + std::to_string(2 * run + 1), b = "127.0.12." + std::to_string(2 * run + 2);
        Seat first = matchmake(srv.port(), a, "/matchmake/joinOrCreate/state_handler");
        RawWsClient ca(srv.port(), a);
        ASSERT_TRUE(joins(ca, first.target));
        Seat second = matchmake(srv.port(), b, "/matchmake/joinOrCreate/state_handler");
        EXPECT_EQ(first.roomId, second.roomId) << run;
    }
}
