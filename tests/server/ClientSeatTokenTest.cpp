// Our room client against the real server: the seat token from the matchmaking
// answer is what takes a seat back. A reconnect with a wrong token is refused with a
// clear text; one with the right token takes the seat over, and the socket it replaces
// reports the takeover (close code 4409). Stopping the server reads as a restart (1001).
#include "engine/core/Log.h"
#include "net/Client.h"
#include "schema/State.h"
#include "server/Server.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

bool pumpUntil(const std::function<bool()>& done) { return engine::MainQueue::instance().runUntil(done, 10s); }

struct Joined {
    std::string error;
    Room<State>* room = nullptr;
    bool done = false;
    std::vector<std::string> events; // after the join: "error TEXT", "left"

    Client::Callback<State> callback()
    {
        return [this](std::string e, Room<State>* r) {
            done = true;
            error = e;
            room = r;
            if (!r)
                return;
            r->errorListener = [this](std::string text) { events.push_back("error " + text); };
            r->leaveListener = [this] { events.push_back("left"); };
        };
    }
};

} // namespace

TEST(ServerSeat, TheSeatTokenTakesTheSeatBackAndTheReplacedSocketIsToldSo)
{
    engine::setLogSink([](const std::string&) {});
    server::MapSet maps = server::loadMaps("maps");
    server::ServerOptions o;
    o.port = 0;
    o.quiet = true;
    server::Server srv(o, maps);
    std::thread serverThread([&] { srv.run(); });
    const std::string endpoint = "ws://127.0.0.1:" + std::to_string(srv.port());

    Client* first = new Client(endpoint);
    Joined a;
    first->create<State>("state_handler", nlohmann::json(), a.callback());
    ASSERT_TRUE(pumpUntil([&] { return a.done; }));
    ASSERT_EQ(a.error, "");
    ASSERT_NE(a.room, nullptr);
    EXPECT_EQ(a.room->seatToken.size(), 32u) << "128 random bits as hex";

    // Someone who read the session id from the state, without the token.
    Client* other = new Client(endpoint);
    Joined thief;
    other->reconnect<State>(a.room->roomId, a.room->sessionId, "00000000000000000000000000000000", thief.callback());
    ASSERT_TRUE(pumpUntil([&] { return thief.done; }));
    EXPECT_EQ(thief.room, nullptr);
    EXPECT_EQ(thief.error.rfind("Error 403 in request: ", 0), 0u) << thief.error;
    EXPECT_NE(thief.error.find("(code 4216)"), std::string::npos) << thief.error;
    EXPECT_TRUE(a.events.empty()) << "the refused reconnect leaves the seat alone";

    // The player's own other device, with the token.
    Joined b;
    other->reconnect<State>(a.room->roomId, a.room->sessionId, a.room->seatToken, b.callback());
    ASSERT_TRUE(pumpUntil([&] { return b.done && a.events.size() == 2; }));
    ASSERT_EQ(b.error, "");
    ASSERT_NE(b.room, nullptr);
    EXPECT_EQ(b.room->seatToken, a.room->seatToken);
    EXPECT_EQ(a.events, (std::vector<std::string>{std::string("error ") + Room<State>::kSeatTakenOverText, "left"}));
    EXPECT_TRUE(a.room->seatTakenOver);
    EXPECT_EQ(a.room->closeCode, protocol::CLOSE_SEAT_TAKEN_OVER);

    srv.stop();
    ASSERT_TRUE(pumpUntil([&] { return !b.events.empty() && b.events.back() == "left"; }));
    ASSERT_EQ(b.events.size(), 2u);
    EXPECT_EQ(b.events[0].rfind("error SERVER_GOING_AWAY: ", 0), 0u) << b.events[0];
    serverThread.join();

    delete a.room;
    delete b.room;
    first->release();
    other->release();
    engine::MainQueue::instance().runPending();
    engine::setLogSink(nullptr);
}
