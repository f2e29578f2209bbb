// The matchmaking client and the room over loopback, against the scripted peer.
#include "net/Client.h"
#include "net/ProtocolLog.h"
#include "schema/State.h"

#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testsupport::Bytes;
using testsupport::hexBytes;
using testsupport::ScriptedPeer;
using testsupport::toHex;
using namespace std::chrono_literals;

namespace {

const std::string kAnswer = R"({"room":{"roomId":"r1","processId":"p1","name":"state_handler"},"sessionId":"s1"})";
const Bytes kSnapshot = hexBytes("02 0A 00 01 A2 70 31 00 CA 00 00 C0 3F 03 A3 42 6F 62 05 01 C1 05 01");
const Bytes kPatch = hexBytes("00 01 00 00 CA 00 00 00 40 C1");

bool pumpUntil(const std::function<bool()>& done) { return engine::MainQueue::instance().runUntil(done, 10s); }

struct Outcome {
    int calls = 0;
    std::string error;
    Room<State>* room = nullptr;
};

class ClientOverLoopback : public ::testing::Test {
protected:
    explicit ClientOverLoopback(ScriptedPeer::Mode mode = ScriptedPeer::Mode::Plain) : peer(mode)
    {
        ProtocolLog::setSink([](const std::string&) {});
        peer.setWaitPump([] { engine::MainQueue::instance().runPending(); });
        client = new Client(peer.endpoint());
    }
    ~ClientOverLoopback() override
    {
        delete outcome.room;
        client->release();
        // Rooms whose join failed are released through the main queue once closed.
        engine::MainQueue::instance().runPending();
        ProtocolLog::setSink(nullptr);
    }

    Client::Callback<State> record()
    {
        return [this](std::string error, Room<State>* room) {
            ++outcome.calls;
            outcome.error = error;
            outcome.room = room;
        };
    }

    bool waitOutcome() { return pumpUntil([&] { return outcome.calls > 0; }); }

    // Answers the matchmaker and accepts the room socket; returns the socket's target.
    std::string matchAndConnect(const std::string& answer = kAnswer)
    {
        peer.answerHttp(200, answer);
        auto target = peer.waitWsClient();
        return target ? *target : "";
    }

    std::string nextFrameHex()
    {
        auto f = peer.waitFrame();
        return f ? toHex(*f) : "none";
    }

    ScriptedPeer peer;
    Client* client = nullptr;
    Outcome outcome;
};

class SecureClientOverLoopback : public ClientOverLoopback {
protected:
    SecureClientOverLoopback() : ClientOverLoopback(ScriptedPeer::Mode::Tls) {}
};

} // namespace

TEST(ClientUrls, MatchmakeRequestsAreBuiltFromTheEndpoint)
{
    Client c("ws://host:2568");
    EXPECT_EQ(c.httpBase(), "http://host:2568");
    EXPECT_EQ(c.matchMakeUrl("create", "state_handler"), "http://host:2568/matchmake/create/state_handler");
    EXPECT_EQ(c.matchMakeUrl("joinById", "a b/c?d#é%"), "http://host:2568/matchmake/joinById/a%20b%2Fc%3Fd%23%C3%A9%25");
    EXPECT_EQ(c.matchMakeUrl("joinById", "r1"), "http://host:2568/matchmake/joinById/r1");
    EXPECT_EQ(c.endpoint, "ws://host:2568");
    EXPECT_EQ(Client("wss://host:443").httpBase(), "https://host:443");
    EXPECT_EQ(Client().endpoint, "ws://127.0.0.1:2568");

    EXPECT_EQ(Client::requestBody(nlohmann::json()), "{}");
    EXPECT_EQ(Client::requestBody(nlohmann::json{{"b", 1}, {"a", "é"}}), "{\"a\":\"é\",\"b\":1}");
    EXPECT_EQ(Client::requestBody(nlohmann::json::array({"private"})), "[\"private\"]");
    std::unique_ptr<Connection> conn(c.createConnection("p1/r1?sessionId=s1"));
    EXPECT_EQ(conn->url, "ws://host:2568/p1/r1?sessionId=s1");
}

TEST_F(ClientOverLoopback, WholeJoinFromMatchmakerToPatchesAndLeave)
{
    client->create<State>("state_handler", nlohmann::json{{"a", 1}}, record());
    auto req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "POST");
    EXPECT_EQ(req->target, "/matchmake/create/state_handler");
    EXPECT_EQ(req->body, "{\"a\":1}");
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& h : req->headers)
        if (h.first == "Accept" || h.first == "Content-Type")
            ours.push_back(h);
    EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"},
                                                                      {"Content-Type", "application/json"}}));

    ASSERT_EQ(matchAndConnect(), "/p1/r1?sessionId=s1");
    // Not joined until the server says so.
    engine::MainQueue::instance().runUntil([] { return false; }, 30ms);
    EXPECT_EQ(outcome.calls, 0);

    peer.sendJoined("");
    ASSERT_TRUE(waitOutcome());
    ASSERT_EQ(outcome.error, "");
    Room<State>* room = outcome.room;
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->roomId, "r1");
    EXPECT_EQ(room->sessionId, "s1");
    EXPECT_EQ(room->roomName, "state_handler");
    EXPECT_FALSE(room->errorListener);

    // The scene's listeners, installed after the join.
    std::vector<float> xs;
    bool left = false;
    room->stateChangeListener = [&](State* s) {
        xs.push_back(s->players->items.size() ? s->players->items["p1"]->x : -1);
    };
    room->leaveListener = [&] { left = true; };
    peer.sendState(kSnapshot);
    peer.sendPatch(kPatch);
    ASSERT_TRUE(pumpUntil([&] { return xs.size() == 2; }));
    EXPECT_EQ(xs, (std::vector<float>{1.5f, 2.0f}));

    // What the scenes send, byte for byte.
    room->send(std::map<std::string, std::string>{{"name", "Bob"}});
    room->send(std::map<std::string, float>{{"start_game", 1.0f}});
    room->send(std::map<std::string, float>{{"x", 0.2f}, {"y", -0.2f}});
    room->send(std::map<std::string, float>{{"x", 1.0f}});
    room->leave();
    EXPECT_EQ(nextFrameHex(), "92 0d 81 a4 6e 61 6d 65 a3 42 6f 62");
    EXPECT_EQ(nextFrameHex(), "92 0d 81 aa 73 74 61 72 74 5f 67 61 6d 65 ca 3f 80 00 00");
    EXPECT_EQ(nextFrameHex(), "92 0d 82 a1 78 ca 3e 4c cc cd a1 79 ca be 4c cc cd");
    EXPECT_EQ(nextFrameHex(), "92 0d 81 a1 78 ca 3f 80 00 00");
    EXPECT_EQ(nextFrameHex(), "91 0c");
    EXPECT_FALSE(left) << "leave only asks; the server's close ends the room";

    // The server's LEAVE_ROOM is answered with ours, then it closes.
    peer.sendCode(12);
    EXPECT_EQ(nextFrameHex(), "91 0c");
    peer.closeWs();
    ASSERT_TRUE(pumpUntil([&] { return left; }));
    EXPECT_EQ(outcome.calls, 1);
    room->send(std::map<std::string, float>{{"x", 1.0f}}); // after the close: no effect
}

TEST_F(ClientOverLoopback, HttpFailuresReachTheCallback)
{
    struct Case {
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {404, "not found", "Error 404 in request"},
        {500, kAnswer, "Error 500 in request"},
        {200, "{not json", "Error 200 in request"},
        {200, R"({"room":{"roomId":"r1","processId":"p1"}})", "Error 200 in request"},
        {200, R"({"room":{"roomId":"r1"},"sessionId":"s1"})", "Error 200 in request"},
        {200, R"({"room":{"roomId":7,"processId":"p1"},"sessionId":"s1"})", "Error 200 in request"},
        {200, R"([1,2])", "Error 200 in request"},
    };
    for (const auto& c : cases) {
        outcome = {};
        client->joinOrCreate<State>("state_handler", nlohmann::json(), record());
        peer.answerHttp(c.status, c.body);
        ASSERT_TRUE(waitOutcome()) << c.body;
        EXPECT_EQ(outcome.error, c.error) << c.body;
        EXPECT_EQ(outcome.room, nullptr);
        auto req = peer.waitHttpRequest();
        ASSERT_TRUE(req);
        EXPECT_EQ(req->target, "/matchmake/joinOrCreate/state_handler");
        EXPECT_EQ(req->body, "{}");
    }
    EXPECT_FALSE(peer.waitWsClient(0ms));
}

TEST_F(ClientOverLoopback, JoinByIdSendsTheLettersThatLookAlikeCharactersStandFor)
{
    // Read off a screenshot: G as 6, S as 5, O as 0 or Q.
    client->joinById<State>("6a5 0Q", nlohmann::json(), record());
    auto req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinById/GaS%20OO");
    peer.answerHttp(404, "no such room");
    ASSERT_TRUE(waitOutcome());
    // A rejoin sends the room's own id untouched.
    outcome = {};
    client->reconnect<State>("r0", "s1", record());
    req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinById/r0");
    peer.answerHttp(404, "no such room");
    ASSERT_TRUE(waitOutcome());
}

TEST_F(ClientOverLoopback, NoMatchmakerAnswersWithAClearText)
{
    Client* nobody = new Client("ws://127.0.0.1:1");
    nobody->create<State>("state_handler", nlohmann::json(), record());
    nobody->release(); // the pending request keeps it alive
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(outcome.error, "No response from the matchmaker: connection refused by 127.0.0.1:1");
    EXPECT_EQ(outcome.room, nullptr);
}

TEST_F(ClientOverLoopback, JoinErrorAndSocketErrorsBeforeTheJoin)
{
    client->joinById<State>("r1", nlohmann::json(), record());
    ASSERT_EQ(matchAndConnect(), "/p1/r1?sessionId=s1");
    peer.sendJoinError("room is full");
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(outcome.error, "room is full");
    EXPECT_EQ(outcome.room, nullptr);
    peer.closeWs();
    ASSERT_TRUE(peer.waitWsGone());

    // The socket fails before ROOM_JOINED: the error text, then nothing more.
    outcome = {};
    client->reconnect<State>("r1", "s1", record());
    auto req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinById/r1");
    EXPECT_EQ(req->body, "{\"sessionId\":\"s1\"}");
    ASSERT_FALSE(matchAndConnect().empty());
    peer.dropWs();
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(outcome.error, "CONNECTION_FAILURE");
    EXPECT_EQ(outcome.room, nullptr);
    engine::MainQueue::instance().runUntil([] { return false; }, 30ms);
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(ClientOverLoopback, AfterTheJoinSocketErrorsGoOnlyToTheScene)
{
    client->joinOrCreate<State>("state_handler", nlohmann::json(), record());
    ASSERT_FALSE(matchAndConnect().empty());
    peer.sendJoined("hello");
    ASSERT_TRUE(waitOutcome());
    ASSERT_NE(outcome.room, nullptr);
    EXPECT_EQ(outcome.room->joinText, "hello");
    std::vector<std::string> seen;
    outcome.room->errorListener = [&](std::string e) { seen.push_back("error " + e); };
    outcome.room->leaveListener = [&] { seen.push_back("left"); };
    peer.dropWs();
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"error CONNECTION_FAILURE", "left"}));
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(SecureClientOverLoopback, JoinsOverWss)
{
    ::setenv("SSL_CERT_FILE", peer.certificateFile().c_str(), 1);
    client->create<State>("state_handler", nlohmann::json::array({"private"}), record());
    auto req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->body, "[\"private\"]");
    ASSERT_EQ(matchAndConnect(), "/p1/r1?sessionId=s1");
    peer.sendJoined();
    ASSERT_TRUE(waitOutcome());
    ::unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(outcome.error, "");
    ASSERT_NE(outcome.room, nullptr);
    outcome.room->leave();
    EXPECT_EQ(nextFrameHex(), "91 0c");
}
