// The server under the attacks it must hold: one address hoarding connections,
// rooms and seat reservations, squatting that keeps honest players apart, a seat
// stolen with a public session id, a victim locked out by someone else's failed
// attempts, forged upgrades that keep their socket, malformed HTTP. Each case
// expects its refusal (HTTP status and code) or close code, with the server's
// default limits. Every client address is a loopback address of its own.
#include "server/matchmaking/Limits.h"
#include "tests/server/ServerThread.h"
#include "tests/server/TestClient.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace server;
using namespace testclient;
using nlohmann::json;
using testserver::ServerThread;

namespace {

RoomSettings settings()
{
    RoomSettings r;
    r.bots = false;
    return r;
}

// The default limits.
ServerOptions strict() { return ServerOptions{}; }

int codeOf(const HttpResult& r)
{
    auto j = json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("code") ? j["code"].get<int>() : 0;
}

bool joined(Player& p)
{
    std::string f = p.frame();
    return f.size() == 2 && f[0] == 10;
}

// A raw TCP client: sends bytes, reads everything until the server closes (or 10 s
// pass), for answers that are not well-formed HTTP exchanges.
struct Raw {
    Raw(unsigned short port, const std::string& source) : sock(io)
    {
        connectFrom(sock, source, port);
        setTimeout(sock, 10);
    }
    void send(const std::string& bytes)
    {
        beast::error_code ec;
        asio::write(sock, asio::buffer(bytes), ec);
    }
    // Everything until the server closes; `ended` tells whether it did.
    std::string readAll()
    {
        std::string out;
        char buf[4096];
        for (;;) {
            beast::error_code ec;
            std::size_t n = sock.read_some(asio::buffer(buf), ec);
            out.append(buf, n);
            if (ec) {
                ended = ec == asio::error::eof || ec == asio::error::connection_reset;
                return out;
            }
        }
    }
    asio::io_context io;
    tcp::socket sock;
    bool ended = false;
};

std::string status(const std::string& answer) { return answer.substr(0, std::min<std::size_t>(12, answer.size())); }

} // namespace

TEST(Attack, ConnectionsPerAddressAreCappedAndRefusedAtOnce)
{
    ServerThread srv(settings(), strict());
    const int cap = Limits{}.maxConnectionsPerAddress;
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < cap; ++i)
        held.push_back(std::make_unique<Raw>(srv.port(), "127.0.1.1"));
    // Each held socket is admitted: a request on the last one is answered.
    held.back()->send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    {
        char buf[12];
        EXPECT_EQ(asio::read(held.back()->sock, asio::buffer(buf)), sizeof buf);
        EXPECT_EQ(std::string(buf, sizeof buf), "HTTP/1.1 200");
    }
    // One more from the same address: 503 and closed, without a request.
    Raw over(srv.port(), "127.0.1.1");
    std::string answer = over.readAll();
    EXPECT_EQ(status(answer), "HTTP/1.1 503") << answer;
    EXPECT_TRUE(over.ended);
    // A newcomer from another address is seated meanwhile.
    Player newcomer(srv.port(), "127.0.1.2");
    EXPECT_EQ(newcomer.matchmake("create", "state_handler", "{}").status, 200);
    newcomer.connect();
    EXPECT_TRUE(joined(newcomer));
    // Freed places are admitted again.
    held.clear();
    for (int tries = 0; tries < 100; ++tries) {
        if (request(srv.port(), http::verb::get, "/health", "", "127.0.1.1").status == 200)
            break;
    }
    EXPECT_EQ(request(srv.port(), http::verb::get, "/health", "", "127.0.1.1").status, 200);
}

TEST(Attack, RoomsAndReservationsPerAddressAreCapped)
{
    ServerThread srv(settings(), strict());
    const Limits limits;
    struct Case {
        const char* what;
        bool claim; // connect to each seat first
        int status, code;
    };
    const std::vector<Case> cases = {
        {"unclaimed reservations", false, 429, 4292},
        {"open rooms", true, 429, 4293},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string source = "127.0.2." + std::to_string(++n);
        std::vector<std::unique_ptr<Player>> seats;
        const int cap = c.claim ? limits.maxRoomsPerAddress : limits.maxUnclaimedPerAddress;
        for (int i = 0; i < cap; ++i) {
            seats.push_back(std::make_unique<Player>(srv.port(), source));
            ASSERT_EQ(seats.back()->matchmake("create", "state_handler", R"(["private"])").status, 200) << c.what;
            if (c.claim) {
                seats.back()->connect();
                ASSERT_TRUE(joined(*seats.back())) << c.what;
            }
        }
        Player more(srv.port(), source);
        HttpResult r = more.matchmake("create", "state_handler", R"(["private"])");
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(codeOf(r), c.code) << c.what;
        // Another address is not affected.
        Player other(srv.port(), "127.0.3." + std::to_string(n));
        EXPECT_EQ(other.matchmake("create", "state_handler", "{}").status, 200) << c.what;
    }
}

TEST(Attack, AnHonestPairMeetsWhileOneAddressSquatsSeats)
{
    ServerThread srv(settings(), strict());
    // The squatter asks for public seats as fast as it can and never connects.
    int squatted = 0;
    for (int i = 0; i < 20; ++i) {
        Player s(srv.port(), "127.0.4.1");
        if (s.matchmake("joinOrCreate", "state_handler", "{}").status == 200)
            ++squatted;
    }
    EXPECT_LE(squatted, Limits{}.maxUnclaimedPerAddress);
    Player ann(srv.port(), "127.0.4.2"), ben(srv.port(), "127.0.4.3");
    ASSERT_EQ(ann.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    ann.connect();
    ASSERT_TRUE(joined(ann));
    ASSERT_EQ(ben.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_EQ(ben.roomId, ann.roomId);
    ben.connect();
    ASSERT_TRUE(joined(ben));
    ASSERT_TRUE(ann.readUntil([&] { return ann.state.players.find(ben.sessionId) != nullptr; }));
}

TEST(Attack, AStolenSessionIdTakesNoSeatAndTheVictimIsNotLockedOut)
{
    ServerThread srv(settings(), strict());
    Player victim(srv.port(), "127.0.5.1");
    ASSERT_EQ(victim.matchmake("create", "state_handler", "{}").status, 200);
    victim.connect();
    ASSERT_TRUE(joined(victim));
    // The thief sits in the same room and reads the victim's session id from the state.
    Player thief(srv.port(), "127.0.5.2");
    ASSERT_EQ(thief.matchmake("joinById", victim.roomId, "{}").status, 200);
    thief.connect();
    ASSERT_TRUE(joined(thief));
    ASSERT_TRUE(thief.readUntil([&] { return thief.state.players.find(victim.sessionId) != nullptr; }));
    ASSERT_EQ(thief.state.players.entries.size(), 2u);
    for (const auto& e : thief.state.players.entries) {
        for (const auto& [field, value] : e.second) {
            if (auto* text = std::get_if<std::string>(&value)) {
                EXPECT_NE(*text, victim.seatToken) << field;
            }
        }
    }

    struct Case {
        std::string body;
        int status, code;
    };
    const std::vector<Case> cases = {
        {json{{"sessionId", victim.sessionId}}.dump(), 403, 4216},
        {json{{"sessionId", victim.sessionId}, {"seatToken", std::string(32, '0')}}.dump(), 403, 4216},
        {json{{"sessionId", victim.sessionId}, {"seatToken", victim.seatToken.substr(0, 31)}}.dump(), 403, 4216},
        {json{{"sessionId", victim.sessionId}, {"seatToken", 12}}.dump(), 400, 4000},
    };
    for (const Case& c : cases) {
        HttpResult r =
            request(srv.port(), http::verb::post, "/matchmake/joinById/" + victim.roomId, c.body, "127.0.5.3");
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(codeOf(r), c.code) << c.body;
    }
    // Many more failures, from many addresses: they end in 429, the victim's
    // socket stays open and nobody else holds the seat.
    int limited = 0;
    for (int i = 0; i < 20; ++i) {
        HttpResult r = request(srv.port(), http::verb::post, "/matchmake/joinById/" + victim.roomId,
                               json{{"sessionId", victim.sessionId}}.dump(), "127.0.6." + std::to_string(i % 4));
        if (r.status == 429)
            ++limited;
    }
    EXPECT_GT(limited, 0);
    Player grab(srv.port(), "127.0.5.3");
    grab.roomId = victim.roomId;
    grab.processId = victim.processId;
    grab.sessionId = victim.sessionId;
    grab.connect();
    EXPECT_EQ(grab.frame()[0], 11); // JOIN_ERROR: no reconnect was granted
    EXPECT_TRUE(grab.waitClosed());

    // The victim, from its new address, gets its seat back with its token; the old
    // socket is told that its seat was taken over.
    Player back(srv.port(), "127.0.5.4");
    for (int i = 0; i < 10; ++i) {
        HttpResult r = back.matchmake("joinById", victim.roomId,
                                      json{{"sessionId", victim.sessionId}, {"seatToken", victim.seatToken}}.dump());
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // The thief cannot ride on the reconnect the token earned: it is bound to the
    // victim's address.
    Player ride(srv.port(), "127.0.5.3");
    ride.roomId = victim.roomId;
    ride.processId = victim.processId;
    ride.sessionId = victim.sessionId;
    ride.connect();
    EXPECT_EQ(ride.frame()[0], 11);
    back.connect();
    ASSERT_TRUE(joined(back));
    EXPECT_TRUE(victim.waitClosed());
    EXPECT_EQ(victim.closeCode, 4409);
}

TEST(Attack, AForgedUpgradeLosesItsSocketAfterTheJoinError)
{
    ServerThread srv(settings(), strict());
    // A hand-made upgrade that never answers the server's close frame.
    Raw forged(srv.port(), "127.0.7.1");
    forged.send(
        "GET /nosuchproc/ROOM?sessionId=forged HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string all = forged.readAll(); // the socket's read timeout is 10 s; the server cuts it long before
    EXPECT_EQ(status(all), "HTTP/1.1 101");
    EXPECT_TRUE(forged.ended) << "the server kept the forged socket";
}

TEST(Attack, MalformedHttpIsAnsweredWithItsStatus)
{
    ServerThread srv(settings(), strict());
    const std::string body = "{}";
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"unknown transfer coding",
         "POST /matchmake/create/state_handler HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 400"},
        {"chunked then length",
         "POST /matchmake/create/state_handler HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: "
         "2\r\n\r\n{}",
         "HTTP/1.1 400"},
        {"length then chunked",
         "POST /matchmake/create/state_handler HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nTransfer-Encoding: "
         "chunked\r\n\r\n{}",
         "HTTP/1.1 400"},
        {"length then gzip",
         "POST /matchmake/create/state_handler HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nTransfer-Encoding: "
         "gzip\r\n\r\n{}",
         "HTTP/1.1 400"},
        {"chunked twice",
         "POST /matchmake/create/state_handler HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, "
         "chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400"},
        {"huge request line", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
        {"long target", "GET /" + std::string(3000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
        {"huge header", "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n",
         "HTTP/1.1 431"},
        {"many headers",
         "GET /health HTTP/1.1\r\nHost: x\r\n" +
             [] {
                 std::string h;
                 for (int i = 0; i < 400; ++i)
                     h += "X-H" + std::to_string(i) + ": vvvvvvvvvvvvvvvvvvvvvvvv\r\n";
                 return h;
             }() +
             "\r\n",
         "HTTP/1.1 431"},
        {"chunked is fine",
         "POST /matchmake/create/state_handler HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: "
         "close\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         "HTTP/1.1 200"},
    };
    int n = 0;
    for (const Case& c : cases) {
        Raw raw(srv.port(), "127.0.8." + std::to_string(++n));
        raw.send(c.request);
        std::string answer = raw.readAll();
        EXPECT_EQ(status(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        EXPECT_TRUE(raw.ended) << c.what;
    }
}

// Behind a trusted proxy that appends its own X-Forwarded-For line, the client's
// own lines above it change nothing: the right-most entry over all lines counts.
TEST(Attack, AForgedForwardedForLineDoesNotDodgeTheCaps)
{
    ServerOptions o;
    o.trustedProxies = {"127.0.0.1"};
    o.limits.maxRoomsPerAddress = 2;
    ServerThread srv(settings(), o);
    int made = 0, capped = 0;
    for (int i = 0; i < 6; ++i) {
        Raw raw(srv.port(), "127.0.0.1");
        raw.send("POST /matchmake/create/state_handler HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                 "X-Forwarded-For: 198.51.100." +
                 std::to_string(i + 1) +
                 "\r\n"
                 "X-Forwarded-For: 203.0.113.9\r\nContent-Length: 13\r\n\r\n[\"private\"]\r\n");
        std::string answer = raw.readAll();
        if (status(answer) == "HTTP/1.1 200")
            ++made;
        if (answer.find("\"code\":4293") != std::string::npos)
            ++capped;
    }
    EXPECT_EQ(made, 2);
    EXPECT_EQ(capped, 4);
}

// Slow connections that trickle their request header fill the server's total; a
// newcomer's connection makes the oldest of them go, so its request is read and it
// is seated (before, it got 503 code 5033 until they timed out).
TEST(Attack, SlowConnectionsMakeRoomForANewcomer)
{
    ServerOptions o;
    o.limits.maxConnections = 40;
    ServerThread srv(settings(), o);
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 60; ++i) {
        slow.push_back(std::make_unique<Raw>(srv.port(), "127.0.20." + std::to_string(i % 12 + 1)));
        slow.back()->send("P");
    }
    for (int round = 0; round < 2; ++round) {
        Player newcomer(srv.port(), "127.0.21." + std::to_string(round + 1));
        HttpResult r = newcomer.matchmake("create", "state_handler", "{}");
        ASSERT_EQ(r.status, 200) << r.body;
        newcomer.connect();
        EXPECT_TRUE(joined(newcomer)) << round;
        // The slow ones keep coming back.
        for (int i = 0; i < 20; ++i) {
            slow.push_back(std::make_unique<Raw>(srv.port(), "127.0.20." + std::to_string(i % 12 + 1)));
            slow.back()->send("P");
        }
    }
}

// A connection refused at accept still reads why, with what to do about it, even
// when its request had already arrived.
TEST(Attack, ARefusedConnectionReadsWhy)
{
    ServerOptions o;
    o.limits.maxConnections = 3;
    ServerThread srv(settings(), o);
    std::vector<std::unique_ptr<Player>> seated;
    for (int i = 0; i < 3; ++i) {
        seated.push_back(std::make_unique<Player>(srv.port(), "127.0.22." + std::to_string(i + 1)));
        ASSERT_EQ(seated.back()->matchmake("create", "state_handler", "{}").status, 200);
        seated.back()->connect();
        ASSERT_TRUE(joined(*seated.back()));
    }
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
        HttpResult r = request(srv.port(), http::verb::post, "/matchmake/create/state_handler", "{}", "127.0.23.1");
        if (r.status == 503 && codeOf(r) == 5033 && r.body.find("try again") != std::string::npos)
            ++answered;
    }
    EXPECT_EQ(answered, 10);
}

// Past the connections' pressure mark a request must arrive sooner: a slow one is
// cut after a few seconds instead of the usual request time.
TEST(Attack, UnderPressureASlowRequestHasLessTime)
{
    ServerOptions o;
    o.limits.maxConnections = 8;
    o.requestSeconds = 30;
    ServerThread srv(settings(), o);
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 6; ++i) {
        slow.push_back(std::make_unique<Raw>(srv.port(), "127.0.24." + std::to_string(i + 1)));
        slow.back()->send("P");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Raw late(srv.port(), "127.0.25.1");
    late.send("P");
    const auto t0 = std::chrono::steady_clock::now();
    late.readAll(); // the socket's own timeout is 10 s
    EXPECT_TRUE(late.ended);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 8);
}
