// The matchmaker's answers: seats in new and existing rooms, private rooms, the
// errors, rate limits and reconnects.
#include "server/matchmaking/Matchmaker.h"
#include "server/matchmaking/AddressKey.h"
#include "server/matchmaking/Ids.h"
#include "tests/server/FakeHost.h"
#include "tests/server/TestMaps.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <thread>

using namespace server;
using nlohmann::json;

namespace {

// Limits loose enough for tests that make many seats from one address.
Limits roomy()
{
    Limits l;
    l.createBurst = 1000;
    l.maxUnclaimedPerAddress = 1000;
    l.maxRoomsPerAddress = 1000;
    l.seatTokenRequired = true;
    return l;
}

struct Mm {
    explicit Mm(const Limits& limits = roomy())
        : maps({testmaps::maze()}), mm(maps, RoomSettings{}, host, metrics, "proc1", 0.05, limits)
    {
    }
    HttpAnswer post(const std::string& path, const std::string& body, const std::string& addr = "10.0.0.1")
    {
        return mm.handle("POST", path, body, addr, now);
    }
    // A successful request from a player of its own (its own address).
    json ok(const std::string& path, const std::string& body)
    {
        HttpAnswer a = post(path, body, "10.0.1." + std::to_string(++players));
        EXPECT_EQ(a.status, 200) << path << " " << a.body;
        return json::parse(a.body);
    }
    FakeHost host;
    Metrics metrics;
    MapSet maps;
    Matchmaker mm;
    double now = 0;
    int players = 0;
};

int code(const HttpAnswer& a) { return json::parse(a.body).at("code").get<int>(); }

} // namespace

TEST(Matchmaker, CreateAndJoinOrCreateHandOutSeats)
{
    Mm m;
    json a = m.ok("/matchmake/create/state_handler", "{}");
    std::string roomId = a["room"]["roomId"];
    EXPECT_EQ(roomId.size(), 6u);
    EXPECT_EQ(roomId.find_first_not_of(protocol::kRoomIdAlphabet), std::string::npos);
    EXPECT_EQ(a["room"]["processId"], "proc1");
    EXPECT_EQ(a["room"]["name"], "state_handler");
    EXPECT_EQ(a["room"]["clients"], 1);
    EXPECT_TRUE(a["sessionId"].is_string());

    // A public room with a free seat is joined; the session ids differ.
    json b = m.ok("/matchmake/joinOrCreate/state_handler", "{}");
    EXPECT_EQ(b["room"]["roomId"], roomId);
    EXPECT_NE(b["sessionId"], a["sessionId"]);

    // A private room is never picked by joinOrCreate, but reached by its id (typed
    // in lower case).
    json p = m.ok("/matchmake/create/state_handler", R"(["private"])");
    std::string priv = p["room"]["roomId"];
    EXPECT_TRUE(m.mm.room(priv)->isPrivate());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.ok("/matchmake/joinOrCreate/state_handler", "{}")["room"]["roomId"], roomId);
    // The public room is now full (5 seats): joinOrCreate makes a new one.
    json c = m.ok("/matchmake/joinOrCreate/state_handler", "");
    EXPECT_NE(c["room"]["roomId"], roomId);
    EXPECT_NE(c["room"]["roomId"], priv);
    std::string lower = priv;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(m.ok("/matchmake/joinById/" + lower, "{}")["room"]["roomId"], priv);
}

TEST(Matchmaker, FailuresAreJsonWithACode)
{
    Mm m;
    std::string full = m.ok("/matchmake/create/state_handler", "{}")["room"]["roomId"];
    for (int i = 0; i < 4; ++i)
        m.ok("/matchmake/joinById/" + full, "{}");

    struct Case {
        std::string path, body;
        int status, code;
    } cases[] = {
        {"/matchmake/create/other_room", "{}", 404, 4210},
        {"/matchmake/joinById/ZZZZZZ", "{}", 404, 4212},
        {"/matchmake/joinById/" + full, "{}", 409, 4213},
        {"/matchmake/create/state_handler", "{bad", 400, 4000},
        {"/matchmake/create/state_handler", "42", 400, 4000},
        {"/matchmake/create/state_handler", std::string(5000, ' '), 413, 4130},
        {"/matchmake/joinById/" + full, R"({"sessionId": 7})", 400, 4000},
        {"/matchmake/joinById/" + full, R"({"sessionId": "nosuchsession"})", 404, 4215},
        {"/matchmake/frobnicate/state_handler", "{}", 404, 4040},
        // Names that are not UTF-8 are still answered in JSON.
        {"/matchmake/create/%FF%C3", "{}", 404, 4210},
        {"/matchmake/joinById/%FE%80", "{}", 404, 4212},
    };
    for (const Case& c : cases) {
        HttpAnswer a = m.post(c.path, c.body, "10.9.9." + std::to_string(&c - cases));
        EXPECT_EQ(a.status, c.status) << c.path << " " << a.body;
        EXPECT_EQ(code(a), c.code) << c.path;
        EXPECT_FALSE(json::parse(a.body).at("error").get<std::string>().empty());
    }
    EXPECT_EQ(m.mm.handle("GET", "/matchmake/create/state_handler", "", "a", 0).status, 405);
}

TEST(Matchmaker, AStartedMatchTakesNoNewPlayers)
{
    Mm m;
    json a = m.ok("/matchmake/create/state_handler", "{}");
    std::string id = a["room"]["roomId"];
    Room* r = m.mm.room(id);
    ASSERT_EQ(r->claim(a["sessionId"], 1, 0), "");
    ClientCommand start;
    start.startGame = true;
    r->onCommand(1, start, 0); // alone, bots on: the match starts with bots
    ASSERT_EQ(r->phase(), Phase::Playing);
    HttpAnswer late = m.post("/matchmake/joinById/" + id, "{}");
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(code(late), 4214);
    EXPECT_EQ(m.ok("/matchmake/joinOrCreate/state_handler", "{}")["room"]["roomId"] == id, false);
}

TEST(Matchmaker, JoinByIdAndReconnectAreRateLimitedPerAddress)
{
    Mm m;
    int limited = 0;
    for (int i = 0; i < 30; ++i)
        if (m.post("/matchmake/joinById/AAAAA" + std::to_string(i % 10), "{}", "6.6.6.6").status == 429)
            ++limited;
    EXPECT_GE(limited, 15);
    // Another address is not affected.
    EXPECT_EQ(m.post("/matchmake/joinById/AAAAAA", "{}", "7.7.7.7").status, 404);

    json a = m.ok("/matchmake/create/state_handler", "{}");
    std::string id = a["room"]["roomId"], session = a["sessionId"], token = a["seatToken"];
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_EQ(m.mm.room(id)->claim(session, 1, 0), "");
    const std::string right = json{{"sessionId", session}, {"seatToken", token}}.dump();
    json again = m.ok("/matchmake/joinById/" + id, right);
    EXPECT_EQ(again["sessionId"], session);
    EXPECT_EQ(again["seatToken"], token);

    // Without the token, or with a wrong one, the seat is refused; those failures
    // count against the session and the address, never against the right token.
    std::string wrong = token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    const std::vector<std::string> attempts = {json{{"sessionId", session}}.dump(),
                                               json{{"sessionId", session}, {"seatToken", wrong}}.dump(),
                                               json{{"sessionId", session}, {"seatToken", ""}}.dump()};
    int refused = 0;
    limited = 0;
    for (int i = 0; i < 12; ++i) {
        HttpAnswer r = m.post("/matchmake/joinById/" + id, attempts[i % 3], "8.8.8." + std::to_string(i));
        if (r.status == 403 && code(r) == 4216)
            ++refused;
        if (r.status == 429)
            ++limited;
        EXPECT_TRUE(r.status == 403 || r.status == 429) << r.body;
    }
    EXPECT_GE(refused, 5);
    EXPECT_GE(limited, 5); // the per-session limit holds across addresses
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(m.post("/matchmake/joinById/" + id, right).status, 200);
}

TEST(Matchmaker, AnswersOnlyMatchmakingPaths)
{
    // /health and /metrics are the server's, over every loop; the matchmaker knows
    // only its own paths.
    Mm m;
    for (const char* path : {"/health", "/metrics", "/", "/matchmake"})
        EXPECT_EQ(m.mm.handle("GET", path, "", "a", 0).status, 404) << path;
    EXPECT_EQ(m.mm.handle("GET", "/matchmake/create/state_handler", "", "a", 0).status, 405);
}

TEST(Matchmaker, BodiesAndTargets)
{
    EXPECT_TRUE(parseMatchmakeBody("").options);
    EXPECT_TRUE(parseMatchmakeBody("null").options);
    EXPECT_TRUE(parseMatchmakeBody(R"(["private"])").options->isPrivate);
    EXPECT_FALSE(parseMatchmakeBody("{}").options->isPrivate);
    EXPECT_EQ(*parseMatchmakeBody(R"({"sessionId":"s1"})").options->sessionId, "s1");
    EXPECT_FALSE(parseMatchmakeBody(R"({"sessionId":""})").options);
    EXPECT_FALSE(parseMatchmakeBody("\"text\"").options);

    auto t = parseRoomTarget("/p1/r1?sessionId=s%31");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->processId, "p1");
    EXPECT_EQ(t->roomId, "r1");
    EXPECT_EQ(t->sessionId, "s1");
    for (const char* bad : {"", "/p1/r1", "/p1?sessionId=s", "/p1/r1?x=1", "/p1/r1/x?sessionId=s", "//r?sessionId=s",
                            "/p/r?sessionId=%4"})
        EXPECT_FALSE(parseRoomTarget(bad)) << bad;
    EXPECT_FALSE(percentDecode("%G1"));
    EXPECT_EQ(*percentDecode("a%20b"), "a b");
}

TEST(Matchmaker, AddressKeysAndBoundedLimiters)
{
    for (auto [in, out] :
         std::vector<std::pair<const char*, const char*>>{{"203.0.113.7", "203.0.113.7"},
                                                          {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
                                                          {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
                                                          {"::ffff:10.1.2.3", "10.1.2.3"},
                                                          {"unknown", "unknown"}})
        EXPECT_EQ(addressKey(in), out) << in;

    // Past its capacity a limiter forgets the least recently used key, in constant
    // time: an address that keeps asking stays limited while fresh keys pour in.
    RateLimiter l(0.001, 2, 100);
    EXPECT_TRUE(l.allow("busy", 0));
    EXPECT_TRUE(l.allow("busy", 0));
    for (int i = 0; i < 100000; ++i) {
        l.allow("k" + std::to_string(i), 0);
        if (i % 50 == 0) {
            EXPECT_FALSE(l.allow("busy", 0));
        }
    }
    EXPECT_LE(l.size(), 100u);
    EXPECT_TRUE(l.exhausted("busy", 0));
}

TEST(Matchmaker, LimitsOnCreatesSeatsRoomsAndLookups)
{
    const std::string create = "/matchmake/create/state_handler",
                      joinOrCreate = "/matchmake/joinOrCreate/state_handler";
    {
        // Creates per address: a burst, then the rate.
        Limits l;
        l.maxUnclaimedPerAddress = l.maxRoomsPerAddress = 1000;
        Mm m(l);
        for (int i = 0; i < static_cast<int>(l.createBurst); ++i)
            EXPECT_EQ(m.post(create, "{}").status, 200) << i;
        HttpAnswer over = m.post(create, "{}");
        EXPECT_EQ(over.status, 429);
        EXPECT_EQ(code(over), 4291);
        EXPECT_EQ(m.post(create, "{}", "10.0.0.2").status, 200); // another address
        m.now += 1 / l.createsPerSecond;
        EXPECT_EQ(m.post(create, "{}").status, 200);
    }
    {
        // Unclaimed seats per address: freed by a claim or by their expiry.
        Mm m(Limits{});
        std::vector<json> seats;
        for (int i = 0; i < Limits{}.maxUnclaimedPerAddress; ++i) {
            HttpAnswer a = m.post(i % 2 ? create : joinOrCreate, "{}");
            ASSERT_EQ(a.status, 200) << a.body;
            seats.push_back(json::parse(a.body));
        }
        HttpAnswer over = m.post(create, "{}");
        EXPECT_EQ(code(over), 4292);
        // One address's seats are spread out: at most two of them wait in one room.
        std::map<std::string, int> perRoom;
        for (const json& s : seats)
            ++perRoom[s["room"]["roomId"]];
        for (const auto& [room, n] : perRoom)
            EXPECT_LE(n, 2) << room;
        std::string roomId;
        const json& first = seats.front();
        EXPECT_EQ(m.mm.claim("/proc1/" + first["room"]["roomId"].get<std::string>() +
                                 "?sessionId=" + first["sessionId"].get<std::string>(),
                             1, "10.0.0.1", m.now, roomId),
                  "");
        EXPECT_EQ(m.post(create, "{}").status, 200);
        EXPECT_EQ(code(m.post(create, "{}")), 4292);
        // Expired: their seats go, and so do the rooms they alone held.
        m.now += RoomSettings{}.claimSeconds + 0.1;
        for (int i = 0; i < 20; ++i)
            m.mm.tick(m.now += 0.01);
        HttpAnswer again = m.post(create, "{}");
        EXPECT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(m.mm.unclaimed(), 1u);
    }
    {
        // Totals: rooms and unclaimed seats, whatever the address.
        Limits l;
        l.maxRooms = 3;
        l.maxUnclaimed = 5;
        Mm m(l);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(m.post(create, R"(["private"])", "10.1.0." + std::to_string(i)).status, 200);
        HttpAnswer full = m.post(create, "{}", "10.1.1.1");
        EXPECT_EQ(full.status, 503);
        EXPECT_EQ(code(full), 5030);
        json priv = json::parse(m.post(create, "{}", "10.1.1.2").body); // still full
        EXPECT_EQ(priv["code"], 5030);
    }
    {
        // The whole server's budget of unknown ids: spent by misses from many
        // addresses, it pauses further misses, while the right id still gets in.
        Limits l;
        l.joinByIdFailureBurst = 3;
        l.joinByIdFailuresPerSecond = 0.5;
        Mm m(l);
        json room = m.ok(create, R"(["private"])");
        const std::string right = "/matchmake/joinById/" + room["room"]["roomId"].get<std::string>();
        auto guess = [&](int i) {
            return m.post("/matchmake/joinById/ZZZZZ" + std::string(1, static_cast<char>('A' + i % 20)), "{}",
                          "10.2.0." + std::to_string(i));
        };
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(guess(i).status, 404);
        HttpAnswer paused = guess(3);
        EXPECT_EQ(paused.status, 429);
        EXPECT_EQ(code(paused), 4294);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m.post(right, "{}", "10.2.1." + std::to_string(i)).status, 200) << i;
            EXPECT_EQ(code(guess(10 + i)), 4294);
        }
        m.now += 2 / l.joinByIdFailuresPerSecond;
        EXPECT_EQ(guess(20).status, 404);
    }
    {
        // One address's misses: its own budget, which never refuses its right ids.
        Mm m;
        json room = m.ok(create, R"(["private"])");
        int refused = 0;
        for (int i = 0; i < 100; ++i) {
            HttpAnswer a = m.post("/matchmake/joinById/ZZZZ" + std::string(1, static_cast<char>('A' + i / 20)) +
                                      std::string(1, static_cast<char>('A' + i % 20)),
                                  "{}", "10.3.0.1");
            if (a.status == 429) {
                EXPECT_TRUE(code(a) == 4290 || code(a) == 4294) << a.body;
                ++refused;
            }
        }
        EXPECT_GT(refused, 0);
        EXPECT_EQ(m.post("/matchmake/joinById/" + room["room"]["roomId"].get<std::string>(), "{}", "10.3.0.1").status,
                  200);
    }
}

// A join-only public request (another loop asks on the player's behalf) takes a
// free seat in a waiting room, or does nothing and says so; the other requests
// are not changed by it.
TEST(Matchmaker, JoinOnlyRequestsNeverMakeARoom)
{
    Mm m;
    const std::string joc = "/matchmake/joinOrCreate/state_handler";
    auto joinOnly = [&](const std::string& path, const std::string& body, const std::string& addr) {
        return m.mm.handle("POST", path, body, addr, m.now, false);
    };
    HttpAnswer none = joinOnly(joc, "{}", "10.0.2.1");
    EXPECT_EQ(none.status, Matchmaker::kNoWaitingRoom);
    EXPECT_EQ(m.mm.roomCount(), 0u);
    EXPECT_EQ(m.metrics.matchmakeRequests, 0u); // the loop that answers in the end counts it

    // A private room is no waiting room for strangers.
    m.ok("/matchmake/create/state_handler", R"(["private"])");
    EXPECT_EQ(joinOnly(joc, "{}", "10.0.2.2").status, Matchmaker::kNoWaitingRoom);
    EXPECT_EQ(m.mm.roomCount(), 1u);

    // A public waiting room with a free seat is joined; when it is full, nothing.
    std::string roomId = m.ok(joc, "{}")["room"]["roomId"];
    for (int i = 0; i < 4; ++i) {
        HttpAnswer a = joinOnly(joc, "{}", "10.0.3." + std::to_string(i + 1));
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(json::parse(a.body)["room"]["roomId"], roomId);
    }
    EXPECT_EQ(joinOnly(joc, "{}", "10.0.3.9").status, Matchmaker::kNoWaitingRoom);
    EXPECT_EQ(m.mm.roomCount(), 2u);

    // create still creates, and errors are still errors.
    EXPECT_EQ(joinOnly("/matchmake/create/state_handler", "{}", "10.0.4.1").status, 200);
    EXPECT_EQ(m.mm.roomCount(), 3u);
    EXPECT_EQ(joinOnly("/matchmake/joinOrCreate/no_such_room", "{}", "10.0.4.2").status, 404);
}

// Below the pressure mark (three quarters of a total) one address may hold many
// rooms; above it each address holds its fair share of what is left, so the last
// quarter goes to other addresses, one room each.
TEST(Matchmaker, PastThePressureMarkEachAddressGetsItsShare)
{
    Limits l = roomy();
    l.maxRoomsPerAddress = 64;
    l.maxRooms = 16;
    Mm m(l);
    const std::string create = "/matchmake/create/state_handler";
    int mine = 0;
    HttpAnswer last;
    for (int i = 0; i < 20; ++i) {
        last = m.post(create, R"(["private"])", "10.5.0.1");
        if (last.status != 200)
            break;
        ++mine;
    }
    EXPECT_EQ(mine, 12);
    EXPECT_EQ(code(last), 4293);
    EXPECT_NE(json::parse(last.body)["error"].get<std::string>().find("try again"), std::string::npos);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m.post(create, R"(["private"])", "10.5.1." + std::to_string(i)).status, 200);
    HttpAnswer full = m.post(create, R"(["private"])", "10.5.2.1");
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(code(full), 5030);

    struct Case {
        long long used, total;
        int expected;
    };
    for (const Case& c : std::vector<Case>{{0, 1000, 64},
                                           {749, 1000, 64},
                                           {750, 1000, 31},
                                           {990, 1000, 1},
                                           {999, 1000, 1},
                                           {1000, 1000, 0},
                                           {10, 12, 1}})
        EXPECT_EQ(fairShare(c.used, c.total, 64), c.expected) << c.used << " of " << c.total;
}

// The matchmaker and its rooms belong to one event loop: a request handed to it from
// another thread stops a build with assertions.
TEST(MatchmakerDeathTest, CallFromAnotherLoopIsCaught)
{
#ifdef NDEBUG
    GTEST_SKIP() << "thread contracts are checked in builds with assertions";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Mm m;
    m.ok("/matchmake/create/state_handler", "{}");
    m.mm.tick(m.now);
    const char* broken = "Matchmaker \\(loop thread only\\) called from another thread";
    EXPECT_DEATH(std::thread([&] { m.post("/matchmake/joinOrCreate/state_handler", "{}"); }).join(), broken);
    EXPECT_DEATH(std::thread([&] { m.mm.tick(m.now); }).join(), broken);
#endif
}
