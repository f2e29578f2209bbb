// Whole matches on loopback: the real server and several headless game clients that
// play through their user interface.
#include "tests/e2e/E2eSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace e2e;

namespace {

// Every client ended with status 0 and saw exactly one game-over screen with one result.
void expectOneResultEach(const std::vector<Process*>& clients)
{
    for (Process* c : clients) {
        EXPECT_EQ(c->wait(150s), 0) << tail(*c);
        const std::string who = "BOT " + c->name() + ": ";
        EXPECT_EQ(c->lines(who + "scene GameOver").size(), 1u) << tail(*c);
        EXPECT_EQ(c->lines(who + "result ").size(), 1u) << tail(*c);
        EXPECT_EQ(c->lines(who + "done").size(), 1u) << tail(*c);
    }
}

} // namespace

TEST(MatchTest, PublicMatchOfThreeIsPlayedToTheEnd)
{
    LocalMatch m({.matchSeconds = 12, .lionCountdown = 2});
    ASSERT_EQ(LocalMatch::clientProblem(), "");
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    Process& ann = publicOwner(m, 3);
    ASSERT_NE(LocalMatch::waitLine(ann, "BOT Ann: room "), "") << tail(ann);
    Process& bob = m.client("Bob", bot("Bob", "public"));
    Process& cat = m.client("Cat", bot("Cat", "public"));

    expectOneResultEach({&ann, &bob, &cat});
    EXPECT_EQ(ann.lines("BOT Ann: start with 3 players").size(), 1u) << tail(ann);
    // Everyone played in the one room Ann made.
    for (Process* c : {&bob, &cat})
        EXPECT_EQ(c->lines("BOT " + c->name() + ": scene HelloWorld").size(), 1u) << tail(*c);
}

TEST(MatchTest, PrivateRoomIsJoinedByItsTypedIdAndAWrongIdIsRefused)
{
    LocalMatch m({.matchSeconds = 10, .lionCountdown = 2});
    ASSERT_EQ(LocalMatch::clientProblem(), "");
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    Process& ann = m.client("Ann", bot("Ann", "create-private", {"--bot-players", "2", "--bot-alone", "120"}));
    const std::string roomLine = LocalMatch::waitLine(ann, "BOT Ann: room ");
    ASSERT_NE(roomLine, "") << tail(ann);
    const std::string roomId = roomLine.substr(std::string("BOT Ann: room ").size());

    // A person typing an id that names no room.
    Process& eve = m.client("Eve", {"--size", "360x640", "--script", m.script("wrong-id.script", R"(
wait-scene Home 20
wait 0.5
tap 720 1536
wait-scene JoinGame 20
wait 0.5
tap 720 930
type NOSUCHROOM
tap 720 680
wait 4
quit
)")});
    EXPECT_EQ(eve.wait(60s), 0) << tail(eve);
    EXPECT_EQ(count(eve.log(), "MESSAGE BOX: There is no room with this ID. Check the ID your friend sent you."), 1u)
        << tail(eve);
    EXPECT_EQ(count(eve.log(), "JOIN ERROR! "), 1u) << tail(eve);

    Process& bob = m.client("Bob", bot("Bob", "private:" + roomId));
    expectOneResultEach({&ann, &bob});
    EXPECT_EQ(ann.lines("BOT Ann: start with 2 players").size(), 1u) << tail(ann);
}

namespace {

// Nodes of class `cls` anywhere in a scene dump.
int countClass(const nlohmann::json& node, const std::string& cls)
{
    int n = node.value("class", "") == cls ? 1 : 0;
    for (const auto& child : node.value("children", nlohmann::json::array()))
        n += countClass(child, cls);
    return n;
}

} // namespace

TEST(MatchTest, SettingsOpenedAndClosedMidMatchAndEveryoneGetsAResult)
{
    LocalMatch m({.matchSeconds = 12, .lionCountdown = 2});
    ASSERT_EQ(LocalMatch::clientProblem(), "");
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    Process& ann = publicOwner(m, 2);
    ASSERT_NE(LocalMatch::waitLine(ann, "BOT Ann: room "), "") << tail(ann);
    // Bob plays as a bot; his script dumps the field as the match appears, then opens
    // the settings mid-match (the bot presses their back button).
    const std::string dump = m.script("bob-field.json", "");
    std::vector<std::string> args = bot("Bob", "public");
    args.insert(args.end(), {"--script", m.script("bob.script", "wait-scene HelloWorld 90\ndump " + dump +
                                                                    "\nwait 2\ntap 280 2025\nwait-scene Setting 10\n"
                                                                    "wait-scene HelloWorld 10\nwait-scene GameOver 90\n"
                                                                    "wait 120\n")});
    Process& bob = m.client("Bob", args);
    expectOneResultEach({&ann, &bob});
    EXPECT_EQ(bob.lines("BOT Bob: scene Setting").size(), 1u) << tail(bob);

    // The starting items are on the field from the first frame of the match.
    std::ifstream in(dump);
    ASSERT_TRUE(in) << dump;
    const auto field = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(field.is_discarded()) << dump;
    EXPECT_EQ(field["class"], "HelloWorld");
    EXPECT_GE(countClass(field, "MushroomSprite"), 1);
    EXPECT_GE(countClass(field, "AnimalSprite"), 2);
}
