// Whole matches of the real game clients through a three-node cluster behind haproxy
// (scripts/cluster, as ./burrow cluster 3 runs it): a public match of three whose
// players come in through whichever node the proxy picks, and at the same time a
// private room joined by its id.
#include "tests/e2e/E2eSupport.h"

#include <gtest/gtest.h>

using namespace e2e;

TEST(ClusterMatchTest, PublicAndPrivateMatchesAcrossThreeNodes)
{
    LocalMatch m({.matchSeconds = 10, .lionCountdown = 2, .bots = true, .clusterNodes = 3});
    ASSERT_EQ(LocalMatch::clientProblem(), "");
    ASSERT_TRUE(m.serverUp()) << tail(m.server());

    Process& ann = publicOwner(m, 3);
    ASSERT_NE(LocalMatch::waitLine(ann, "BOT Ann: room "), "") << tail(ann);
    Process& dan = m.client("Dan", bot("Dan", "create-private", {"--bot-players", "2", "--bot-alone", "120"}));
    const std::string roomLine = LocalMatch::waitLine(dan, "BOT Dan: room ");
    ASSERT_NE(roomLine, "") << tail(dan);
    const std::string roomId = roomLine.substr(std::string("BOT Dan: room ").size());

    Process& bob = m.client("Bob", bot("Bob", "public"));
    Process& eve = m.client("Eve", bot("Eve", "private:" + roomId));
    Process& cat = m.client("Cat", bot("Cat", "public"));
    for (Process* c : {&ann, &bob, &cat, &dan, &eve}) {
        EXPECT_EQ(c->wait(150s), 0) << tail(*c);
        const std::string who = "BOT " + c->name() + ": ";
        EXPECT_EQ(c->lines(who + "scene GameOver").size(), 1u) << tail(*c);
        EXPECT_EQ(c->lines(who + "result ").size(), 1u) << tail(*c);
    }
    EXPECT_EQ(ann.lines("BOT Ann: start with 3 players").size(), 1u) << tail(ann);
    EXPECT_EQ(dan.lines("BOT Dan: start with 2 players").size(), 1u) << tail(dan);
}
