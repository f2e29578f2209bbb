// The matchmaking client and the room over loopback, against the scripted peer.
#include "net/Client.h"
#include "engine/core/Log.h"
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

// A complete answer. Its ids give the room address /p1/r1?sessionId=s1 that the tests expect. It
// has no seatToken, which the reconnect cases rely on.
const std::string kAnswer = R"({"room":{"roomId":"r1","processId":"p1","name":"state_handler"},"sessionId":"s1"})";
// Applying this state and then kPatch gives player p1 an x of 1.5 and then 2.0, as the whole-join
// test checks.
const Bytes kSnapshot = hexBytes("02 0A 00 01 A2 70 31 00 CA 00 00 C0 3F 03 A3 42 6F 62 05 01 C1 05 01");
const Bytes kPatch = hexBytes("00 01 00 00 CA 00 00 00 40 C1");

// Runs the main queue on the test's own thread until done holds or 10 seconds pass, and returns
// whether it held. The client's callbacks arrive through that queue, so a plain sleep would not
// let them run. A broken test fails after the limit instead of hanging.
bool pumpUntil(const std::function<bool()>& done) { return engine::MainQueue::instance().runUntil(done, 10s); }

// calls tells "not called yet" apart from "called with no error", and lets tests check that the
// callback ran exactly once. The room belongs to the test: the fixture deletes the last one, but
// assigning a fresh Outcome just forgets the pointer, so a joined room must be deleted before
// that.
struct Outcome {
    int calls = 0;
    std::string error;
    Room<State>* room = nullptr;
};

class ClientOverLoopback : public ::testing::Test {
protected:
    explicit ClientOverLoopback(ScriptedPeer::Mode mode = ScriptedPeer::Mode::Plain) : peer(mode)
    {
        engine::setLogSink([](const std::string&) {});
        peer.setWaitPump([] { engine::MainQueue::instance().runPending(); });
        client = new Client(peer.endpoint());
    }
    ~ClientOverLoopback() override
    {
        delete outcome.room;
        client->release();
        // Rooms whose join failed are released through the main queue once closed.
        engine::MainQueue::instance().runPending();
        engine::setLogSink(nullptr);
    }

    // Makes the callback handed to each join. It stores into outcome through this, so a later call
    // overwrites an earlier one and only the count reveals that there were two.
    Client::Callback<State> record()
    {
        return [this](std::string error, Room<State>* room) {
            ++outcome.calls;
            outcome.error = error;
            outcome.room = room;
        };
    }

    bool waitOutcome()
    {
        return pumpUntil([&] { return outcome.calls > 0; });
    }

    // Answers the matchmaker and accepts the room socket; returns the socket's target.
    std::string matchAndConnect(const std::string& answer = kAnswer)
    {
        // Answers without taking the request off the peer's queue. A test that makes several
        // requests must take each one with waitHttpRequest, or it will later look at an old one.
        peer.answerHttp(200, answer);
        auto target = peer.waitWsClient();
        // Empty when no socket arrived in time, so callers compare the target or check that it is
        // not empty.
        return target ? *target : "";
    }

    std::string nextFrameHex()
    {
        auto f = peer.waitFrame();
        // "none" stands for no frame in time, so a failed comparison says so in its message.
        return f ? toHex(*f) : "none";
    }

    ScriptedPeer peer;
    Client* client = nullptr;
    Outcome outcome;
};

// Same fixture with a TLS peer. The mode goes through the constructor because the peer is built in
// the base class's initialiser list.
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
    EXPECT_EQ(c.matchMakeUrl("joinById", "a b/c?d#é%"),
              "http://host:2568/matchmake/joinById/a%20b%2Fc%3Fd%23%C3%A9%25");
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
    // Other headers may be present, so only the two that matter here are picked out. Their order
    // is compared too.
    for (const auto& h : req->headers)
        if (h.first == "Accept" || h.first == "Content-Type")
            ours.push_back(h);
    EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"},
                                                                      {"Content-Type", "application/json"}}));

    ASSERT_EQ(matchAndConnect(), "/p1/r1?sessionId=s1");
    // Not joined until the server says so.
    engine::MainQueue::instance().runUntil([] { return false; }, 30ms);
    // The wait above has a condition that is never true, so it simply runs the queue for 30 ms. An
    // open socket alone must not count as a join.
    EXPECT_EQ(outcome.calls, 0);

    peer.sendJoined("");
    ASSERT_TRUE(waitOutcome());
    ASSERT_EQ(outcome.error, "");
    Room<State>* room = outcome.room;
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->roomId, "r1");
    EXPECT_EQ(room->sessionId, "s1");
    EXPECT_EQ(room->roomName, "state_handler");
    // The room arrives without an error listener, leaving the place free for the scene's own.
    EXPECT_FALSE(room->errorListener);

    // The scene's listeners, installed after the join.
    std::vector<float> xs;
    bool left = false;
    room->stateChangeListener = [&](State* s) {
        // -1 marks a state without players, so a snapshot that failed to load shows up in xs
        // instead of being read as a position.
        xs.push_back(s->players->items.size() ? s->players->items["p1"]->x : -1);
    };
    room->leaveListener = [&] { left = true; };
    peer.sendState(kSnapshot);
    peer.sendPatch(kPatch);
    // Waits for both states before comparing, since each one arrives through the queue on its own.
    ASSERT_TRUE(pumpUntil([&] { return xs.size() == 2; }));
    EXPECT_EQ(xs, (std::vector<float>{1.5f, 2.0f}));

    // What the scenes send, byte for byte.
    room->send(std::map<std::string, std::string>{{"name", "Bob"}});
    room->send(std::map<std::string, float>{{"start_game", 1.0f}});
    room->send(std::map<std::string, float>{{"x", 0.2f}, {"y", -0.2f}});
    room->send(std::map<std::string, float>{{"x", 1.0f}});
    room->leave();
    // The frames are read back in the order they were sent. The keys of a std::map are sorted, so
    // x comes before y in the third frame.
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
    // Leaving goes to leaveListener alone; the join callback is not called a second time.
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
        {404, "not found", "Error 404 in request: the matchmaker refused the request without saying why"},
        {404, R"({"code":4212,"error":"room not found\r\n"})", "Error 404 in request: room not found   (code 4212)"},
        {500, kAnswer, "Error 500 in request: the matchmaker failed without saying why"},
        {302, "",
         "Error 302 in request: the matchmaker redirected the request; this client does not follow "
         "redirects: use the server it names as the endpoint"},
        {200, "{not json", "Error 200 in request: the matchmaker's answer is not JSON"},
        {200, R"({"room":{"roomId":"r1","processId":"p1"}})",
         "Error 200 in request: the matchmaker's answer has no sessionId text"},
        {200, R"({"room":{"roomId":"r1"},"sessionId":"s1"})",
         "Error 200 in request: the matchmaker's answer has no room.processId text"},
        {200, R"({"room":{"roomId":7,"processId":"p1"},"sessionId":"s1"})",
         "Error 200 in request: the matchmaker's answer has no room.roomId text"},
        {200, R"([1,2])", "Error 200 in request: the matchmaker's answer has no room object"},
        {200, R"({"room":{"roomId":"r1","processId":"p1"},"sessionId":"s1\r\nHost: x"})",
         "Error 200 in request: the sessionId in the matchmaker's answer contains control characters (such as CR "
         "or LF)"},
        {200, R"({"room":{"roomId":"r 1","processId":"p1"},"sessionId":"s1"})",
         "Error 200 in request: the room.roomId in the matchmaker's answer contains a character that does not "
         "belong in an address (space, / ? # & or %)"},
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
    // 6 becomes G, 5 becomes S, and both 0 and Q become O, while the letter a stays. The space is
    // kept and escaped as %20, which gives GaS%20OO.
    EXPECT_EQ(req->target, "/matchmake/joinById/GaS%20OO");
    peer.answerHttp(404, "no such room");
    ASSERT_TRUE(waitOutcome());
    // A rejoin sends the room's own id untouched.
    outcome = {};
    client->reconnect<State>("r0", "s1", record());
    req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    // joinById would have turned this id into rO. reconnect must not, because the id came from the
    // server and not from a person typing.
    EXPECT_EQ(req->target, "/matchmake/joinById/r0");
    peer.answerHttp(404, "no such room");
    ASSERT_TRUE(waitOutcome());
}

TEST_F(ClientOverLoopback, NoMatchmakerAnswersWithAClearText)
{
    // A client of its own, pointed at a port where nothing is expected to listen, so the fixture's
    // peer plays no part.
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
    // The first socket must be gone before the second join, so that the peer's next socket is
    // surely the new one.
    ASSERT_TRUE(peer.waitWsGone());

    // The socket fails before ROOM_JOINED: the error text, then nothing more.
    outcome = {};
    client->reconnect<State>("r1", "s1", record());
    // Two requests are waiting by now. The first is the earlier joinById, which matchAndConnect
    // answered without taking; the second is the reconnect's.
    auto req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinById/r1");
    EXPECT_EQ(req->body, "{\"sessionId\":\"s1\"}");
    ASSERT_FALSE(matchAndConnect().empty());
    peer.dropWs();
    ASSERT_TRUE(waitOutcome());
    // rfind with position 0 asks whether the text starts this way. The rest holds the peer's port
    // and the system's reason, which vary.
    EXPECT_EQ(outcome.error.rfind("CONNECTION_FAILURE: the connection to 127.0.0.1:", 0), 0u) << outcome.error;
    EXPECT_EQ(outcome.room, nullptr);
    // Gives a second, wrong callback 30 ms to turn up before the count is checked.
    engine::MainQueue::instance().runUntil([] { return false; }, 30ms);
    EXPECT_EQ(outcome.calls, 1);
}

// Once the join callback has handed over the room, a lost connection is reported through the
// room's listeners, first the error and then the leave. The callback must stay at one call, or the
// scene would handle the same failure twice.
TEST_F(ClientOverLoopback, AfterTheJoinSocketErrorsGoOnlyToTheScene)
{
    client->joinOrCreate<State>("state_handler", nlohmann::json(), record());
    ASSERT_FALSE(matchAndConnect().empty());
    peer.sendJoined("hello");
    ASSERT_TRUE(waitOutcome());
    ASSERT_NE(outcome.room, nullptr);
    // The text that the server sends with its joined message is kept on the room.
    EXPECT_EQ(outcome.room->joinText, "hello");
    std::vector<std::string> seen;
    outcome.room->errorListener = [&](std::string e) { seen.push_back("error " + e); };
    outcome.room->leaveListener = [&] { seen.push_back("left"); };
    peer.dropWs();
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rfind("error CONNECTION_FAILURE: the connection to 127.0.0.1:", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], "left");
    EXPECT_EQ(outcome.calls, 1);
}

// SSL_CERT_FILE names the peer's own certificate as the one to trust. It has to be set before the
// first request and stay set until the join is done, because both the matchmaker request and the
// room socket use TLS.
TEST_F(SecureClientOverLoopback, JoinsOverWss)
{
    ::setenv("SSL_CERT_FILE", peer.certificateFile().c_str(), 1);
    client->create<State>("state_handler", nlohmann::json::array({"private"}), record());
    auto req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    // Options that are a JSON array are sent as an array, not wrapped in an object.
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

TEST_F(ClientOverLoopback, TheSeatTokenIsKeptWithTheRoomAndSentByReconnect)
{
    client->joinOrCreate<State>("state_handler", nlohmann::json(), record());
    ASSERT_EQ(matchAndConnect(R"({"room":{"roomId":"r1","processId":"p1"},"sessionId":"s1","seatToken":"t0k3n"})"),
              "/p1/r1?sessionId=s1")
        << "the token never goes into the room's address";
    peer.sendJoined();
    ASSERT_TRUE(waitOutcome());
    ASSERT_NE(outcome.room, nullptr);
    EXPECT_EQ(outcome.room->seatToken, "t0k3n");
    ASSERT_TRUE(peer.waitHttpRequest());

    struct Case {
        std::string sent, answer, kept;
    } cases[] = {
        // The answer's new token replaces the old one; without one the sent token stays.
        {"t0k3n", R"({"room":{"roomId":"r1","processId":"p1"},"sessionId":"s1","seatToken":"n3w"})", "n3w"},
        {"t0k3n", kAnswer, "t0k3n"},
        // No token at all (a server without them): none is sent, none kept.
        {"", kAnswer, ""},
    };
    for (const auto& c : cases) {
        delete outcome.room;
        outcome = {};
        client->reconnect<State>("r1", "s1", c.sent, record());
        auto req = peer.waitHttpRequest();
        ASSERT_TRUE(req);
        EXPECT_EQ(req->target, "/matchmake/joinById/r1");
        EXPECT_EQ(req->body,
                  c.sent.empty() ? R"({"sessionId":"s1"})" : R"({"seatToken":")" + c.sent + R"(","sessionId":"s1"})");
        ASSERT_EQ(matchAndConnect(c.answer), "/p1/r1?sessionId=s1");
        peer.sendJoined();
        ASSERT_TRUE(waitOutcome());
        ASSERT_NE(outcome.room, nullptr);
        EXPECT_EQ(outcome.room->seatToken, c.kept);
    }
}

TEST_F(ClientOverLoopback, ASilentMatchmakerFailsAtTheDeadline)
{
    // Must be set before the request starts. 200 ms appears as 0.2 s in the error text.
    client->matchMakeTimeout = 200ms;
    client->create<State>("state_handler", nlohmann::json(), record());
    // Seeing the request proves that the connection itself worked, so the failure can only come
    // from the deadline.
    ASSERT_TRUE(peer.waitHttpRequest()); // never answered
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(outcome.error, "No response from the matchmaker: no answer from 127.0.0.1:" +
                                 std::to_string(peer.port()) + " within 0.2 s");
    EXPECT_EQ(outcome.room, nullptr);
}

TEST_F(ClientOverLoopback, CloseCodesOtherThanNormalAreReportedBeforeTheLeave)
{
    struct Case {
        std::uint16_t code;
        std::string error; // "" for none
        bool takenOver;
    } cases[] = {
        {1000, "", false},
        {protocol::CLOSE_SEAT_TAKEN_OVER, Room<State>::kSeatTakenOverText, true},
        {1001,
         "SERVER_GOING_AWAY: the server closed the room's connection because it is shutting down or "
         "restarting (close code 1001)",
         false},
        {4408,
         "ROOM_CLOSED: the server closed the waiting room because nothing happened in it for too long "
         "(close code 4408)",
         false},
        {4321, "CLOSED: the server closed the room's connection with code 4321", false},
    };
    for (const auto& c : cases) {
        delete outcome.room;
        outcome = {};
        client->joinOrCreate<State>("state_handler", nlohmann::json(), record());
        ASSERT_FALSE(matchAndConnect().empty());
        ASSERT_TRUE(peer.waitHttpRequest());
        peer.sendJoined();
        ASSERT_TRUE(waitOutcome());
        ASSERT_NE(outcome.room, nullptr);
        std::vector<std::string> seen;
        outcome.room->errorListener = [&](std::string e) { seen.push_back("error " + e); };
        outcome.room->leaveListener = [&] { seen.push_back("left"); };
        peer.closeWs(c.code);
        ASSERT_TRUE(pumpUntil([&] { return !seen.empty() && seen.back() == "left"; })) << c.code;
        std::vector<std::string> expected;
        if (!c.error.empty())
            expected.push_back("error " + c.error);
        expected.push_back("left");
        EXPECT_EQ(seen, expected) << c.code;
        EXPECT_EQ(outcome.room->closeCode, c.code);
        EXPECT_EQ(outcome.room->seatTakenOver, c.takenOver) << c.code;
    }
}

// After a refusal the client closes the socket itself, so a server that keeps it open cannot hold
// on to the connection. The peer neither closes nor drops here, so waitWsGone can succeed only
// through the client.
TEST_F(ClientOverLoopback, ARefusedJoinsSocketIsClosedEvenWhenTheServerKeepsIt)
{
    client->joinById<State>("r1", nlohmann::json(), record());
    ASSERT_FALSE(matchAndConnect().empty());
    peer.sendJoinError("room is full"); // and the peer never closes
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(outcome.error, "room is full");
    EXPECT_TRUE(peer.waitWsGone()) << "closed from the client's side after its grace";
}
