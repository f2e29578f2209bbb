// Clients and the server coming and going around a match: background and foreground,
// a killed server, a killed client.
#include "tests/e2e/E2eSupport.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace e2e;

TEST(LifecycleTest, BackgroundAndForegroundRejoinAndKeepTheSeat)
{
    // The lion hunts only after the rejoin during the match, so the match cannot end before it.
    LocalMatch m({.matchSeconds = 14, .lionCountdown = 6});
    ASSERT_EQ(LocalMatch::clientProblem(), "");
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    Process& ann = publicOwner(m, 3);
    ASSERT_NE(LocalMatch::waitLine(ann, "BOT Ann: room "), "") << tail(ann);

    // Bob plays as a bot while his script sends the program to the background and back,
    // once in the waiting room and once during the match.
    std::vector<std::string> args = bot("Bob", "public");
    args.insert(args.end(), {"--script", m.script("bob.script", R"(
wait-scene GameRoom 60
wait 1
background
wait 1
foreground
wait-scene HelloWorld 90
wait 2
background
wait 1
foreground
wait-scene GameOver 90
wait 120
)")});
    Process& bob = m.client("Bob", args);
    // The third player comes only after Bob has rejoined the waiting room.
    ASSERT_TRUE(LocalMatch::until([&] { return bob.lines("BOT Bob: seat ").size() >= 2 || !bob.running(); }))
        << tail(bob);
    Process& cat = m.client("Cat", bot("Cat", "public"));

    for (Process* c : {&ann, &bob, &cat})
        EXPECT_EQ(c->wait(150s), 0) << tail(*c);
    EXPECT_EQ(count(bob.log(), "Connecting..."), 2u) << tail(bob);
    const auto seats = bob.lines("BOT Bob: seat ");
    ASSERT_GE(seats.size(), 4u) << tail(bob); // waiting room, its rejoin, the match, its rejoin
    const std::string first = seats.front().substr(0, std::string("BOT Bob: seat N").size());
    for (const auto& s : seats)
        EXPECT_EQ(s.rfind(first, 0), 0u) << s << "\n" << tail(bob);
    EXPECT_EQ(bob.lines("BOT Bob: result ").size(), 1u) << tail(bob);
    EXPECT_EQ(ann.lines("BOT Ann: start with 3 players").size(), 1u) << tail(ann);
}

TEST(LifecycleTest, ServerKilledMidMatchLeavesEveryClientRunningAndUsable)
{
    // The lion never hunts before the server goes, so the match is still on then.
    LocalMatch m({.matchSeconds = 90, .lionCountdown = 80});
    ASSERT_EQ(LocalMatch::clientProblem(), "");
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    Process& ann = publicOwner(m, 2);
    ASSERT_NE(LocalMatch::waitLine(ann, "BOT Ann: room "), "") << tail(ann);
    Process& bob = m.client("Bob", bot("Bob", "public"));
    for (Process* c : {&ann, &bob})
        ASSERT_NE(LocalMatch::waitLine(*c, "BOT " + c->name() + ": clock "), "") << tail(*c);

    // Cat waits alone in a room of her own when the server goes: the notice takes her
    // home; a join then finds no server and says so, and she goes back home.
    Process& cat = m.client("Cat", {"--size", "360x640", "--script", m.script("cat.script", R"(
wait-scene Home 20
wait 0.5
tap 720 1536
wait-scene JoinGame 20
wait 0.5
tap 720 1400
wait-scene GameRoom 30
press-ok 60
wait-scene Home 20
wait 0.5
tap 720 1536
wait-scene JoinGame 20
wait 0.5
tap 720 1400
press-ok 20
tap 148 2316
wait-scene Home 20
quit
)")});
    ASSERT_TRUE(LocalMatch::until([&] { return count(cat.log(), "Room: ROOM_STATE") > 0 || !cat.running(); }))
        << tail(cat);

    m.server().kill(SIGKILL);
    for (Process* c : {&ann, &bob}) {
        // The rejoins find no server until the seat's window ends; the notice takes the bot home, where it stops
        // (exit status 3 is the bot's, not a crash).
        EXPECT_EQ(c->wait(60s), 3) << tail(*c);
        const std::string log = c->log();
        EXPECT_GT(count(log, "ROOM ERROR => ") + count(log, "LEFT ROOM"), 0u) << tail(*c);
        const std::string who = "BOT " + c->name() + ": ";
        EXPECT_EQ(c->lines(who + "message box: Connection to the game was lost").size(), 1u) << tail(*c);
        const auto notice = log.find(who + "message box: Connection to the game was lost");
        EXPECT_NE(log.find(who + "scene Home", notice == std::string::npos ? 0 : notice), std::string::npos)
            << tail(*c);
        EXPECT_EQ(c->lines(who + "gave up: the connection to the game was lost").size(), 1u) << tail(*c);
    }
    EXPECT_EQ(cat.wait(60s), 0) << tail(cat);
    EXPECT_GE(count(cat.log(), "MESSAGE BOX: Connection to the game was lost"), 1u) << tail(cat);
    EXPECT_GE(count(cat.log(), "MESSAGE BOX: The game server cannot be reached"), 1u) << tail(cat);
    EXPECT_GE(count(cat.log(), "JOIN ERROR! "), 1u) << tail(cat);
}

TEST(LifecycleTest, ClientKilledMidMatchVanishesForTheOthersAndTheMatchStillEnds)
{
    // Long enough for the server's reconnect window (20 s) to close during the match.
    LocalMatch m({.matchSeconds = 40, .lionCountdown = 3});
    ASSERT_EQ(LocalMatch::clientProblem(), "");
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    Process& ann = publicOwner(m, 3);
    ASSERT_NE(LocalMatch::waitLine(ann, "BOT Ann: room "), "") << tail(ann);
    Process& bob = m.client("Bob", bot("Bob", "public"));
    Process& cat = m.client("Cat", bot("Cat", "public"));
    std::vector<Process*> all = {&ann, &bob, &cat};
    // In the match every bot names its role: "seat N (hunter)" or "seat N (prey)".
    const auto role = [](Process& c) {
        for (const auto& line : c.lines("BOT " + c.name() + ": seat "))
            if (line.find('(') != std::string::npos)
                return line.substr(line.find('('));
        return std::string();
    };
    for (Process* c : all)
        ASSERT_TRUE(LocalMatch::until([&] { return !role(*c).empty() || !c->running(); })) << tail(*c);

    // The lion goes, before its countdown ends: nobody can be caught, so the match goes
    // on until the lion's seat is given up, and it ends then (or on the clock).
    Process* lion = nullptr;
    for (Process* c : all)
        if (role(*c) == "(hunter)")
            lion = c;
    ASSERT_NE(lion, nullptr);
    lion->kill(SIGKILL);
    for (Process* c : all) {
        if (c == lion)
            continue;
        EXPECT_EQ(c->wait(150s), 0) << tail(*c);
        EXPECT_EQ(c->lines("BOT " + c->name() + ": gone " + lion->name()).size(), 1u) << tail(*c);
        EXPECT_EQ(c->lines("BOT " + c->name() + ": result ").size(), 1u) << tail(*c);
    }
}
