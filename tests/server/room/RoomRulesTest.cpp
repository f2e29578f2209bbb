// Match rules on a small maze with a fixed seed and a fake clock: starting,
// clocks, catching, items and the pill, leaving, reconnecting, closing.
#include "server/room/Bot.h"
#include "server/room/Room.h"
#include "server/room/StateEncoder.h"
#include "tests/server/FakeHost.h"
#include "tests/server/ReferenceDecoder.h"
#include "tests/server/TestMaps.h"
#include "tests/server/room/RoomStage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace server;

namespace {

struct Fixture {
    explicit Fixture(RoomSettings s = defaults()) : maps(make()), room("ROOM01", false, maps, s, 42, host, nullptr, 0)
    {
    }

    static RoomSettings defaults()
    {
        RoomSettings s;
        s.matchSeconds = 10;
        s.lionCountdown = 2;
        s.bots = false;
        s.items = 0;
        return s;
    }
    static MapSet make() { return MapSet({testmaps::maze()}); }

    // Reserves and claims seats A, B, ... on connections 1, 2, ...
    void seat(int n)
    {
        for (int i = 0; i < n; ++i) {
            std::string id(1, static_cast<char>('A' + i));
            ASSERT_EQ(room.reserve(id, now), ReserveResult::Ok);
            ASSERT_EQ(room.claim(id, static_cast<ConnId>(i + 1), now), "");
        }
        advance(0.05);
    }
    void command(ConnId c, ClientCommand cmd) { room.onCommand(c, cmd, now); }
    void start(ConnId c = 1)
    {
        ClientCommand cmd;
        cmd.startGame = true;
        command(c, cmd);
        advance(0.05);
    }
    void advance(double seconds)
    {
        for (double end = now + seconds - 1e-9; now < end;) {
            now += 0.05;
            room.tick(now);
        }
    }
    const PlayerRecord& player(const std::string& id) { return *room.state().players.find(id); }
    RoomStage::SeatView view(const std::string& id)
    {
        for (auto& v : RoomStage(room).seats())
            if (v.sessionId == id)
                return v;
        return {};
    }
    std::string lion()
    {
        for (auto& v : RoomStage(room).seats())
            if (v.lion)
                return v.sessionId;
        return {};
    }
    std::string prey()
    {
        for (auto& v : RoomStage(room).seats())
            if (!v.lion)
                return v.sessionId;
        return {};
    }

    FakeHost host;
    MapSet maps;
    Room room;
    double now = 0;
};

ClientCommand move(float x, float y)
{
    ClientCommand c;
    if (x)
        c.moveX = x;
    if (y)
        c.moveY = y;
    return c;
}

} // namespace

TEST(RoomRules, StartingNeedsTheOwnerAndTwoPlayersOrBots)
{
    struct Case {
        bool bots;
        int players;
        ConnId starter;
        bool started;
        int seats;
    } cases[] = {
        {false, 1, 1, false, 1}, {false, 2, 2, false, 2}, {false, 2, 1, true, 2},
        {true, 1, 1, true, 5},   {true, 3, 1, true, 3},
    };
    for (const Case& c : cases) {
        RoomSettings s = Fixture::defaults();
        s.bots = c.bots;
        Fixture f(s);
        f.seat(c.players);
        f.start(c.starter);
        EXPECT_EQ(f.room.state().startGame(), c.started) << c.bots << c.players << c.starter;
        EXPECT_EQ(f.room.seatsTaken(), c.seats);
        if (c.started) {
            int lions = 0;
            std::set<float> animals;
            for (const auto& e : f.room.state().players.entries()) {
                if (e.record->cha() == 4)
                    ++lions;
                else
                    animals.insert(e.record->cha());
            }
            EXPECT_EQ(lions, 1);
            EXPECT_EQ(animals.size(), static_cast<std::size_t>(c.seats - 1)); // all different
        }
    }
}

TEST(RoomRules, ClocksCountWholeSecondsAndTimeUpMeansTheAnimalsWin)
{
    RoomSettings s = Fixture::defaults();
    s.matchSeconds = 3;
    Fixture f(s);
    f.seat(2);
    EXPECT_EQ(f.room.state().lionCatchCountdownTime(), -1);
    f.start();
    std::vector<float> clock, lion;
    while (!f.room.state().gameOver() && f.now < 10) {
        if (clock.empty() || clock.back() != f.room.state().countdownTime())
            clock.push_back(f.room.state().countdownTime());
        if (lion.empty() || lion.back() != f.room.state().lionCatchCountdownTime())
            lion.push_back(f.room.state().lionCatchCountdownTime());
        f.advance(0.05);
    }
    EXPECT_EQ(clock, (std::vector<float>{3, 2, 1}));
    EXPECT_EQ(lion, (std::vector<float>{2, 1, 0}));
    EXPECT_EQ(f.room.state().countdownTime(), 0);
    EXPECT_TRUE(f.player(f.prey()).isWin());
    EXPECT_FALSE(f.player(f.lion()).isWin());
    // The room closes a little later and closes its sockets.
    f.advance(s.rematchSeconds + 0.1);
    EXPECT_EQ(f.room.phase(), Phase::Closed);
    EXPECT_EQ(f.host.closed, (std::set<ConnId>{1, 2}));
}

TEST(RoomRules, TheLionCatchesOnlyAfterItsCountdownAndCatchingEveryoneWins)
{
    Fixture f;
    f.seat(3);
    f.start();
    std::string lion = f.lion();
    Vec2 at = f.view(lion).pos;
    std::vector<std::string> preys;
    for (auto& v : RoomStage(f.room).seats())
        if (!v.lion)
            preys.push_back(v.sessionId);
    RoomStage(f.room).place(preys[0], at);
    f.advance(1);
    EXPECT_FALSE(f.player(preys[0]).isLionHelper()); // countdown still running
    f.advance(1.1);
    EXPECT_TRUE(f.player(preys[0]).isLionHelper());
    EXPECT_FALSE(f.room.state().gameOver());
    // The helper hunts too: the last prey is caught by it.
    RoomStage(f.room).place(preys[1], f.view(preys[0]).pos);
    f.advance(0.1);
    EXPECT_TRUE(f.room.state().gameOver());
    EXPECT_TRUE(f.player(lion).isWin());
    EXPECT_TRUE(f.player(preys[0]).isWin());  // caught, but caught another as a helper
    EXPECT_FALSE(f.player(preys[1]).isWin()); // caught last: lost
}

TEST(RoomRules, ALastCatchAsTheClockRunsOutIsTheHuntersWin)
{
    // The lion may first catch in the very tick the match clock reaches 0.
    RoomSettings s = Fixture::defaults();
    s.matchSeconds = 3;
    s.lionCountdown = 3;
    Fixture f(s);
    f.seat(2);
    f.start();
    const std::string lion = f.lion(), prey = f.prey();
    RoomStage(f.room).place(prey, f.view(lion).pos);
    while (!f.room.state().gameOver() && f.now < 10)
        f.advance(0.05);
    EXPECT_EQ(f.room.state().countdownTime(), 0);
    EXPECT_TRUE(f.player(prey).isLionHelper());
    EXPECT_TRUE(f.player(lion).isWin());
    EXPECT_FALSE(f.player(prey).isWin());
}

TEST(RoomRules, PillsProtectAndItemsAreEatenRemovedAndRespawned)
{
    RoomSettings s = Fixture::defaults();
    s.items = 1;
    Fixture f(s);
    f.seat(2);
    f.start();
    std::string lion = f.lion(), prey = f.prey();
    Vec2 p = f.view(prey).pos;
    RoomStage(f.room).placeItem(p, 4);
    f.advance(0.05);
    EXPECT_TRUE(f.player(prey).havePill());
    std::size_t items = f.room.state().mushrooms.size();
    f.advance(s.eatenVisibleSeconds + 0.1);
    EXPECT_EQ(f.room.state().mushrooms.size(), items - 1);
    f.advance(s.respawnSeconds);
    EXPECT_EQ(f.room.state().mushrooms.size(), items);

    ClientCommand pill;
    pill.usePill = true;
    f.command(2, pill);
    f.command(1, pill);
    const PlayerRecord& pr = f.player(prey);
    EXPECT_TRUE(pr.usingPill() && !pr.havePill());
    RoomStage(f.room).place(lion, f.view(prey).pos);
    f.advance(2.1); // the lion's countdown is over, the pill still on
    EXPECT_FALSE(pr.isLionHelper());
    f.advance(s.pillSeconds);
    EXPECT_FALSE(pr.usingPill());
    RoomStage(f.room).place(lion, f.view(prey).pos);
    f.advance(0.1);
    EXPECT_TRUE(pr.isLionHelper());
}

TEST(RoomRules, MushroomsChangeSpeedForAWhile)
{
    // Distance an animal covers in one second on the long road after eating.
    auto covered = [](int type) {
        RoomSettings s = Fixture::defaults();
        s.matchSeconds = 60;
        Fixture f(s);
        f.seat(2);
        f.start();
        std::string prey = f.prey();
        RoomStage(f.room).place(f.lion(), {500, 1400});
        RoomStage(f.room).place(prey, {100, 1000});
        if (type)
            RoomStage(f.room).placeItem({100, 1000}, type);
        f.advance(0.05);
        f.command(prey == "A" ? 1 : 2, move(0.2f, 0));
        float x0 = f.view(prey).pos.x;
        f.advance(1);
        return f.view(prey).pos.x - x0;
    };
    float normal = covered(0);
    EXPECT_NEAR(normal, 260, 15);
    EXPECT_GT(covered(1), normal * 1.4f);
    EXPECT_GT(covered(2), normal * 1.2f);
    EXPECT_LT(covered(3), normal * 0.6f);
}

TEST(RoomRules, MovesSteerAndTheAnimalKeepsGoingWithoutFurtherMessages)
{
    Fixture f;
    f.seat(2);
    f.start();
    std::string prey = f.prey();
    ConnId conn = prey == "A" ? 1 : 2;
    RoomStage(f.room).place(prey, {100, 1000});
    f.command(conn, move(0.2f, 0));
    f.advance(1);
    float x1 = f.player(prey).x();
    f.advance(1);
    EXPECT_GT(f.player(prey).x(), x1 + 200);
    EXPECT_EQ(f.player(prey).y(), 1000);
}

TEST(RoomRules, LeavingTheWaitingRoomHandsTheRoomOnAndClosesWhenEmpty)
{
    Fixture f;
    f.seat(3);
    const float animalB = f.player("B").cha();
    f.room.onSocketClosed(1, f.now); // the owner's socket closes
    f.advance(0.05);
    EXPECT_TRUE(f.player("A").disconnect());
    // The lowest guest is the new owner: clients first see it leave its guest seat,
    // then a new entry at seat 0 (clients draw a seat only when an entry is added).
    EXPECT_TRUE(f.player("B").disconnect());
    f.advance(0.05);
    EXPECT_EQ(f.player("B").idx(), 0);
    EXPECT_FALSE(f.player("B").disconnect());
    EXPECT_EQ(f.player("B").cha(), animalB);
    EXPECT_EQ(f.player("B").sessionId(), "B");
    EXPECT_EQ(f.room.state().players.entries().back().key, "B");
    // A dropped socket keeps its seat for the reconnect window, then the entry goes.
    f.advance(2.1);
    EXPECT_NE(f.room.state().players.find("A"), nullptr);
    f.advance(Fixture::defaults().reconnectSeconds - 2);
    EXPECT_EQ(f.room.state().players.find("A"), nullptr);
    // The new owner can start.
    f.start(2);
    EXPECT_TRUE(f.room.state().startGame());

    Fixture g;
    g.seat(1);
    ClientCommand leave;
    leave.kind = ClientCommand::Kind::Leave;
    g.command(1, leave);
    EXPECT_TRUE(g.host.closed.count(1));
    g.advance(2.1);
    EXPECT_EQ(g.room.phase(), Phase::Closed);
}

TEST(RoomRules, WaitingRoomEdgesKeepOneOwnerAndPendingGuests)
{
    // A start refused for want of players keeps the seat of a guest still on its way.
    Fixture f;
    f.seat(1);
    ASSERT_EQ(f.room.reserve("B", f.now), ReserveResult::Ok);
    f.start();
    EXPECT_FALSE(f.room.state().startGame());
    EXPECT_EQ(f.room.claim("B", 2, f.now), "");
    f.start();
    EXPECT_TRUE(f.room.state().startGame());

    // An owner who left and comes back after handing the room on is a guest.
    Fixture g;
    g.seat(2);
    g.room.onSocketClosed(1, g.now);
    g.advance(0.1);
    ASSERT_EQ(g.player("B").idx(), 0);
    g.room.allowReconnect("A", g.now);
    EXPECT_EQ(g.room.claim("A", 7, g.now), "");
    g.advance(0.05);
    EXPECT_FALSE(g.player("A").disconnect());
    EXPECT_EQ(g.player("A").idx(), 1);
    EXPECT_EQ(g.room.state().players.entries().back().key, "A"); // drawn anew at its guest seat
    EXPECT_EQ(g.view("A").idx, 1);
    g.advance(3);
    EXPECT_NE(g.room.state().players.find("A"), nullptr);

    // A guest whose socket dropped comes back within the window: same seat, drawn anew.
    Fixture h;
    h.seat(3);
    h.room.onSocketClosed(3, h.now);
    h.advance(5);
    ASSERT_TRUE(h.player("C").disconnect());
    h.room.allowReconnect("C", h.now);
    EXPECT_EQ(h.room.claim("C", 9, h.now), "");
    h.advance(0.05);
    EXPECT_FALSE(h.player("C").disconnect());
    EXPECT_EQ(h.player("C").idx(), 2);
    EXPECT_EQ(h.room.state().players.entries().back().key, "C");
    // A goodbye followed by the socket's close frees the seat soon.
    ClientCommand bye;
    bye.disconnect = true;
    h.command(2, bye);
    h.room.onSocketClosed(2, h.now);
    h.advance(2.1);
    EXPECT_EQ(h.room.state().players.find("B"), nullptr);
}

TEST(RoomRules, InAMatchADroppedPlayerIsMarkedAfterTheReconnectWindow)
{
    RoomSettings s = Fixture::defaults();
    s.matchSeconds = 60;
    Fixture f(s);
    f.seat(3);
    f.start();
    std::string prey = f.prey();
    ConnId conn = prey == "A" ? 1 : prey == "B" ? 2 : 3;
    f.room.onSocketClosed(conn, f.now);
    f.advance(f.room.settings().reconnectSeconds - 1);
    EXPECT_FALSE(f.player(prey).disconnect());
    f.advance(1.1);
    EXPECT_TRUE(f.player(prey).disconnect());
}

TEST(RoomRules, AReconnectGetsTheSameSeatAndClosesTheOldSocket)
{
    Fixture f;
    f.seat(2);
    f.start();
    // Without a fresh reservation from the matchmaker the session cannot connect again.
    EXPECT_NE(f.room.claim("B", 9, f.now), "");
    EXPECT_TRUE(f.room.hasSeat("B"));
    f.room.allowReconnect("B", f.now);
    EXPECT_EQ(f.room.claim("B", 9, f.now), "");
    EXPECT_TRUE(f.host.closed.count(2));
    f.room.onSocketClosed(2, f.now); // the old socket's close changes nothing
    f.advance(0.05);
    EXPECT_FALSE(f.player("B").disconnect());
    const auto& frames = f.host.frames[9];
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], std::string("\x0a\x00", 2));
    EXPECT_EQ(frames[1], "\x0e");
    testdec::Mirror m;
    testdec::apply(m, frames[2]);
    EXPECT_TRUE(m == testdec::mirrorOf(f.room.state()));
}

TEST(RoomRules, ReservationsExpireAndUnknownSessionsAreRefused)
{
    Fixture f;
    ASSERT_EQ(f.room.reserve("A", 0), ReserveResult::Ok);
    ASSERT_EQ(f.room.reserve("B", 0), ReserveResult::Ok);
    EXPECT_EQ(f.room.claim("A", 1, 0.1), "");
    EXPECT_NE(f.room.claim("Z", 2, 0.1), "");
    f.advance(f.room.settings().claimSeconds + 0.5);
    EXPECT_NE(f.room.claim("B", 2, f.now), "");
    EXPECT_EQ(f.room.seatsTaken(), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.room.reserve("R" + std::to_string(i), f.now), ReserveResult::Ok);
    EXPECT_EQ(f.room.reserve("full", f.now), ReserveResult::Full);
}

TEST(RoomRules, FramesFollowTheJoinAndPatchOrder)
{
    Fixture f;
    f.seat(1);
    ClientCommand name;
    name.name = "Ann";
    f.command(1, name);
    f.advance(0.05);
    f.advance(0.05); // nothing changed: no patch
    const auto& fr = f.host.frames[1];
    ASSERT_EQ(fr.size(), 5u);
    EXPECT_EQ(fr[0], std::string("\x0a\x00", 2));
    EXPECT_EQ(fr[1], "\x0e");
    EXPECT_EQ(fr[3], "\x0f");
    testdec::Mirror m;
    testdec::apply(m, fr[2]);
    testdec::apply(m, fr[4]);
    EXPECT_TRUE(m == testdec::mirrorOf(f.room.state()));
    EXPECT_EQ(std::get<std::string>(m.players.find("A")->at("name")), "Ann");
}

TEST(RoomRules, BotsPlayAWholeMatchToTheEnd)
{
    RoomSettings s = Fixture::defaults();
    s.bots = true;
    s.items = 4;
    s.matchSeconds = 30;
    Fixture f(s);
    f.seat(1);
    f.start();
    Vec2 start = f.view("bot1ROOM01").pos;
    f.advance(2);
    Vec2 later = f.view("bot1ROOM01").pos;
    EXPECT_TRUE(start.x != later.x || start.y != later.y);
    f.advance(31);
    EXPECT_TRUE(f.room.state().gameOver());
}

TEST(RoomRules, AFloodBeyondTheMessageRateIsDropped)
{
    Fixture f;
    f.seat(2);
    const int burst = 2 * f.room.settings().messagesPerSecond;
    for (int i = 1; i <= burst + 5; ++i) {
        ClientCommand c;
        c.name = "n" + std::to_string(i);
        f.command(2, c);
    }
    EXPECT_EQ(f.player("B").name(), "n" + std::to_string(burst)); // the rest came too fast
    EXPECT_EQ(f.player("A").name(), "");                          // nobody else is touched
    f.advance(1);
    ClientCommand later;
    later.name = "calm";
    f.command(2, later);
    EXPECT_EQ(f.player("B").name(), "calm");
}

TEST(RoomRules, TheAnimalsWinWhenTheLionLeavesTheMatch)
{
    RoomSettings s = Fixture::defaults();
    s.matchSeconds = 60;
    Fixture f(s);
    f.seat(3);
    f.start();
    const std::string lion = f.lion();
    ClientCommand bye;
    bye.kind = ClientCommand::Kind::Leave;
    f.command(lion == "A" ? 1 : lion == "B" ? 2 : 3, bye);
    f.advance(0.1);
    ASSERT_TRUE(f.room.state().gameOver());
    for (auto& v : RoomStage(f.room).seats())
        EXPECT_EQ(f.player(v.sessionId).isWin(), !v.lion) << v.sessionId;
}

TEST(RoomRules, EachRoomPicksItsMapAtRandom)
{
    RoomSettings s = Fixture::defaults();
    std::set<float> seen;
    MapSet maps = loadMaps("maps"); // the maze and the three open maps
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        FakeHost host;
        Room room("ROOM01", false, maps, s, seed, host, nullptr, 0);
        for (const char* id : {"A", "B"}) {
            ASSERT_EQ(room.reserve(id, 0), ReserveResult::Ok);
            ASSERT_EQ(room.claim(id, id[0] == 'A' ? 1 : 2, 0), "");
        }
        ClientCommand start;
        start.startGame = true;
        room.onCommand(1, start, 0.05);
        ASSERT_TRUE(room.state().startGame());
        seen.insert(room.state().mapType());
    }
    EXPECT_EQ(seen, (std::set<float>{0, 1, 2, 3}));
}

TEST(RoomRules, BotsChaseOrFleeOnTheOpenField)
{
    const server::GameMap field = testmaps::open();
    std::mt19937 rng(7);
    const Vec2 self{300, 900}, other{900, 900};
    for (int i = 0; i < 20; ++i) {
        EXPECT_GT(chooseBotDirection(field, self, {}, true, {other}, rng).x, 0) << "a hunter heads for the prey";
        EXPECT_LT(chooseBotDirection(field, self, {}, false, {other}, rng).x, 0) << "a prey runs from the hunter";
    }
}

namespace {

ConnId connOf(const std::string& id) { return static_cast<ConnId>(id[0] - 'A' + 1); }

} // namespace

TEST(RoomRules, ResultsFollowWhoCaughtWhomAndWhyTheMatchEnded)
{
    // Three players on a fixed seed: the lion L and the animals P (first) and Q.
    // Each case scripts catches and leaves, then runs to the end.
    enum Step { LionCatchesP, PCatchesQ, LionCatchesQ, LionLeaves, QLeaves };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool lionWins, pWins, qWins;
    } cases[] = {
        {"time up, nobody caught", {}, false, true, true},
        {"time up, P caught", {LionCatchesP}, false, false, true},
        {"all caught, P as a helper caught Q", {LionCatchesP, PCatchesQ}, true, true, false},
        {"all caught by the lion", {LionCatchesP, LionCatchesQ}, true, false, false},
        {"the lion left after catching P", {LionCatchesP, LionLeaves}, false, false, true},
        {"Q left, then time up", {QLeaves}, false, true, false},
    };
    for (const Case& c : cases) {
        RoomSettings s = Fixture::defaults();
        s.matchSeconds = 8;
        Fixture f(s);
        f.seat(3);
        f.start();
        const std::string lion = f.lion();
        std::vector<std::string> animals;
        for (auto& v : RoomStage(f.room).seats())
            if (!v.lion)
                animals.push_back(v.sessionId);
        const std::string p = animals[0], q = animals[1];
        // Keep everyone apart on the long road until a step brings two together.
        RoomStage(f.room).place(lion, {500, 1400});
        RoomStage(f.room).place(p, {100, 1000});
        RoomStage(f.room).place(q, {900, 1200});
        f.advance(s.lionCountdown + 0.1);
        ClientCommand bye;
        bye.kind = ClientCommand::Kind::Leave;
        for (Step step : c.steps) {
            switch (step) {
            case LionCatchesP:
                RoomStage(f.room).place(p, f.view(lion).pos);
                break;
            case PCatchesQ:
                RoomStage(f.room).place(q, f.view(p).pos);
                break;
            case LionCatchesQ:
                RoomStage(f.room).place(q, f.view(lion).pos);
                break;
            case LionLeaves:
                f.command(connOf(lion), bye);
                break;
            case QLeaves:
                f.command(connOf(q), bye);
                break;
            }
            f.advance(0.1);
            // Who was brought together is parted again, so only the scripted catches happen.
            if (!f.room.state().gameOver()) {
                RoomStage(f.room).place(lion, {500, 1400});
                RoomStage(f.room).place(p, {100, 1000});
                RoomStage(f.room).place(q, {900, 1200});
            }
        }
        while (!f.room.state().gameOver() && f.now < 20)
            f.advance(0.05);
        ASSERT_TRUE(f.room.state().gameOver()) << c.name;
        EXPECT_EQ(f.player(lion).isWin(), c.lionWins) << c.name;
        EXPECT_EQ(f.player(p).isWin(), c.pWins) << c.name;
        EXPECT_EQ(f.player(q).isWin(), c.qWins) << c.name;
    }
}

TEST(RoomRules, EveryBotMatchHasAWinnerAndALoser)
{
    // Whole matches of five on the real maps: whatever happens, someone wins and
    // someone loses.
    MapSet maps = loadMaps("maps");
    RoomSettings s = Fixture::defaults();
    s.bots = true;
    s.matchSeconds = 25;
    s.lionCountdown = 3;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        FakeHost host;
        Room room("ROOM01", false, maps, s, seed, host, nullptr, 0);
        ASSERT_EQ(room.reserve("A", 0), ReserveResult::Ok);
        ASSERT_EQ(room.claim("A", 1, 0), "");
        ClientCommand start;
        start.startGame = true;
        room.onCommand(1, start, 0.05);
        double now = 0.05;
        while (!room.state().gameOver() && now < 40) {
            now += 0.05;
            room.tick(now);
        }
        ASSERT_TRUE(room.state().gameOver()) << seed;
        int winners = 0, losers = 0;
        for (const auto& e : room.state().players.entries())
            (e.record->isWin() ? winners : losers) += 1;
        EXPECT_GE(winners, 1) << seed;
        EXPECT_GE(losers, 1) << seed;
    }
}

TEST(RoomRules, TheLionWaitsAtItsSpawnDuringItsCountdown)
{
    RoomSettings s = Fixture::defaults();
    s.lionCountdown = 3;
    Fixture f(s);
    f.seat(2);
    f.start();
    const std::string lion = f.lion();
    const Vec2 spawn = f.view(lion).pos;
    EXPECT_EQ(spawn.x, 500);
    EXPECT_EQ(spawn.y, 1000);
    f.command(connOf(lion), move(0.2f, 0));
    f.advance(2.9);
    EXPECT_EQ(f.player(lion).x(), spawn.x); // steered, but frozen
    EXPECT_EQ(f.player(lion).y(), spawn.y);
    f.advance(0.5); // the hunt began: off it goes the way it was steered
    EXPECT_GT(f.player(lion).x(), spawn.x + 50);
}

TEST(RoomRules, AnimalsStartAwayFromTheLion)
{
    // The real maps each have spawn points close to the lion's; with five players
    // none of the animals starts on one.
    MapSet maps = loadMaps("maps");
    RoomSettings s = Fixture::defaults();
    s.bots = true;
    std::set<int> mapsSeen;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        FakeHost host;
        Room room("ROOM01", false, maps, s, seed, host, nullptr, 0);
        ASSERT_EQ(room.reserve("A", 0), ReserveResult::Ok);
        ASSERT_EQ(room.claim("A", 1, 0), "");
        ClientCommand start;
        start.startGame = true;
        room.onCommand(1, start, 0.05);
        mapsSeen.insert(room.state().mapType());
        Vec2 lionAt;
        for (auto& v : RoomStage(room).seats())
            if (v.lion)
                lionAt = v.pos;
        for (auto& v : RoomStage(room).seats()) {
            if (v.lion)
                continue;
            EXPECT_GE(std::hypot(v.pos.x - lionAt.x, v.pos.y - lionAt.y), s.lionSpawnClearance)
                << "seed " << seed << " map " << room.state().mapType() << " " << v.sessionId;
        }
    }
    EXPECT_EQ(mapsSeen.size(), 4u);
}

TEST(RoomRules, AWaitingRoomWhoseSocketsSaySomethingStaysAndASilentOneCloses)
{
    RoomSettings s = Fixture::defaults();
    s.autoStartSeconds = 1e6; // this public room must not start by itself here
    Fixture f(s);
    f.seat(2);
    const double limit = f.room.settings().waitingIdleSeconds;
    ClientCommand name;
    name.name = "Ann";
    // A message now and then keeps the room.
    for (double t = 0; t < 2 * limit; t += limit / 2) {
        f.advance(limit / 2);
        f.command(1, name);
    }
    EXPECT_EQ(f.room.phase(), Phase::Waiting);
    f.advance(limit + 1);
    EXPECT_EQ(f.room.phase(), Phase::Closed);
    EXPECT_EQ(f.host.closeCodes[1], protocol::CLOSE_IDLE_ROOM);
    EXPECT_EQ(f.host.closeCodes[2], protocol::CLOSE_IDLE_ROOM);
}

TEST(RoomRules, OnlyTheRightSeatTokenMatchesAndAGrantedReconnectIsBoundToItsAddress)
{
    Fixture f;
    ASSERT_EQ(f.room.reserve("A", f.now, "0123456789abcdef0123456789abcdef", "10.0.0.1"), ReserveResult::Ok);
    ASSERT_EQ(f.room.claim("A", 1, f.now, "10.0.0.1"), "");
    EXPECT_TRUE(f.room.tokenMatches("A", "0123456789abcdef0123456789abcdef"));
    for (const char* wrong : {"", "0123456789abcdef0123456789abcdee", "0123456789abcdef", "B"})
        EXPECT_FALSE(f.room.tokenMatches("A", wrong)) << wrong;
    EXPECT_FALSE(f.room.tokenMatches("nobody", "0123456789abcdef0123456789abcdef"));
    f.room.allowReconnect("A", f.now, "10.0.0.9");
    EXPECT_NE(f.room.claim("A", 2, f.now, "10.0.0.1"), "");
    EXPECT_EQ(f.room.claim("A", 3, f.now, "10.0.0.9"), "");
    EXPECT_EQ(f.host.closeCodes[1], protocol::CLOSE_SEAT_TAKEN_OVER);
}

TEST(RoomRules, ItemsKeepApartFromEachOtherAndFromTheSpawns)
{
    MapSet maps = loadMaps("maps");
    RoomSettings s = Fixture::defaults();
    s.bots = true;
    s.items = 6;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        FakeHost host;
        Room room("ROOM01", false, maps, s, seed, host, nullptr, 0);
        ASSERT_EQ(room.reserve("A", 0), ReserveResult::Ok);
        ASSERT_EQ(room.claim("A", 1, 0), "");
        ClientCommand start;
        start.startGame = true;
        room.onCommand(1, start, 0.05);
        const GameMap& map = maps.get(room.state().mapType());
        std::vector<Vec2> spawns = map.spawns();
        spawns.push_back(map.lionSpawn());
        const auto& items = room.state().mushrooms.entries();
        ASSERT_EQ(items.size(), 6u);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Vec2 a{items[i].record->x(), items[i].record->y()};
            for (std::size_t j = i + 1; j < items.size(); ++j)
                EXPECT_GE(std::hypot(a.x - items[j].record->x(), a.y - items[j].record->y()), s.itemSpacing)
                    << "seed " << seed << " map " << room.state().mapType();
            for (Vec2 p : spawns)
                EXPECT_GE(std::hypot(a.x - p.x, a.y - p.y), s.itemSpawnClearance)
                    << "seed " << seed << " map " << room.state().mapType();
        }
    }
}

TEST(RoomRules, APublicRoomsCountdownRunsOnlyWhileTwoAreIn)
{
    RoomSettings s = Fixture::defaults();
    s.autoStartSeconds = 3;
    Fixture f(s);
    f.seat(2);
    EXPECT_EQ(f.room.state().startCountdown(), 3);
    f.advance(1.5);
    EXPECT_EQ(f.room.state().startCountdown(), 2);
    // Down to one player: the countdown stops; a new second player starts it afresh.
    ClientCommand bye;
    bye.disconnect = true;
    f.command(2, bye);
    f.advance(0.1);
    EXPECT_EQ(f.room.state().startCountdown(), 0);
    ASSERT_EQ(f.room.reserve("C", f.now), ReserveResult::Ok);
    ASSERT_EQ(f.room.claim("C", 3, f.now), "");
    f.advance(2.8);
    EXPECT_EQ(f.room.phase(), Phase::Waiting);
    EXPECT_EQ(f.room.state().startCountdown(), 1);
    f.advance(0.3);
    EXPECT_EQ(f.room.phase(), Phase::Playing);
    EXPECT_EQ(f.room.state().startCountdown(), 0);
}

// An owner waiting alone whose socket drops keeps the room and stays its owner for
// the reconnect window; friends who join meanwhile get seats. Without a reconnect
// the room closes once the window is over.
TEST(RoomRules, ALoneOwnersDropKeepsTheRoomForTheReconnectWindow)
{
    Fixture f;
    f.seat(1);
    f.room.onSocketClosed(1, f.now);
    f.advance(Fixture::defaults().reconnectSeconds / 2);
    ASSERT_NE(f.room.phase(), Phase::Closed);
    ASSERT_EQ(f.room.reserve("B", f.now), ReserveResult::Ok);
    ASSERT_EQ(f.room.claim("B", 2, f.now), "");
    f.advance(0.1);
    EXPECT_EQ(f.player("B").idx(), 1); // the room is still A's
    f.room.allowReconnect("A", f.now);
    ASSERT_EQ(f.room.claim("A", 3, f.now), "");
    f.advance(0.1);
    EXPECT_EQ(f.player("A").idx(), 0);
    EXPECT_FALSE(f.player("A").disconnect());
    EXPECT_EQ(f.room.id(), "ROOM01");
    f.start(3);
    EXPECT_TRUE(f.room.state().startGame());

    Fixture g;
    g.seat(1);
    g.room.onSocketClosed(1, g.now);
    g.advance(Fixture::defaults().reconnectSeconds - 0.5);
    EXPECT_NE(g.room.phase(), Phase::Closed);
    g.advance(1);
    EXPECT_EQ(g.room.phase(), Phase::Closed);
}

// A goodbye during the match is final: the player stays out (and loses), and its
// seat token no longer brings it back, whichever goodbye it sent.
TEST(RoomRules, AGoodbyeDuringTheMatchIsFinal)
{
    for (bool viaLeave : {false, true}) {
        RoomSettings s = Fixture::defaults();
        s.matchSeconds = 4;
        Fixture f(s);
        f.seat(3);
        f.start();
        const std::string prey = f.prey();
        const ConnId conn = static_cast<ConnId>(prey[0] - 'A' + 1);
        ClientCommand bye;
        if (viaLeave)
            bye.kind = ClientCommand::Kind::Leave;
        else
            bye.disconnect = true;
        f.command(conn, bye);
        f.room.onSocketClosed(conn, f.now);
        f.advance(1);
        EXPECT_FALSE(f.room.hasSeat(prey)) << viaLeave;
        f.room.allowReconnect(prey, f.now);
        EXPECT_NE(f.room.claim(prey, 9, f.now), "") << viaLeave;
        f.advance(5);
        ASSERT_TRUE(f.room.state().gameOver());
        EXPECT_TRUE(f.player(prey).disconnect()) << viaLeave;
        EXPECT_FALSE(f.player(prey).isWin()) << viaLeave;
    }
}

// A steered animal's acknowledgement rides in the same batch (one send) as the tick's
// patch, after it: whatever a tick sends a player leaves in one batch.
TEST(RoomRules, AMovesAcknowledgementLeavesWithTheTicksPatch)
{
    Fixture f;
    f.seat(2);
    f.start();
    f.advance(2.5); // past the lion's countdown: both animals may walk
    const std::string prey = f.prey();
    const ConnId preyConn = static_cast<ConnId>(prey[0] - 'A' + 1); // seat() puts A on 1, B on 2
    const char patchCode = static_cast<char>(protocol::ROOM_STATE_PATCH),
               dataCode = static_cast<char>(protocol::ROOM_DATA);
    int together = 0;
    for (int tick = 0; tick < 40; ++tick) {
        // Each way in turn: some lead along a road from wherever the animal stands.
        const ClientCommand ways[] = {move(1, 0), move(0, 1), move(-1, 0), move(0, -1)};
        if (tick % 5 == 0)
            f.command(preyConn, ways[tick / 5 % 4]);
        const std::size_t before = f.host.batches[preyConn].size();
        f.advance(0.05);
        const auto& batches = f.host.batches[preyConn];
        ASSERT_LE(batches.size(), before + 1) << "tick " << tick << " sent the player more than one batch";
        if (batches.size() == before)
            continue;
        const std::string& b = batches.back();
        if (b.size() == 4 && b[0] == patchCode && b[2] == dataCode)
            ++together;
        else
            EXPECT_TRUE((b.size() == 2 && (b[0] == patchCode || b[0] == dataCode))) << "tick " << tick;
    }
    EXPECT_GT(together, 0);
}
