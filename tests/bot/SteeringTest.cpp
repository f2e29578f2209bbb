// Steering choices: prey flee the nearest hunter without running into walls, hunters
// close in on the nearest prey, blocked ways are avoided, the current way is kept on
// a near tie.
#include "bot/Steering.h"

#include <gtest/gtest.h>

using namespace burrow::bot;

namespace {
SteeringInput at(float x, float y, bool hunter = false, bool diagonal = false)
{
    SteeringInput in;
    in.self = {x, y};
    in.hunter = hunter;
    in.diagonal = diagonal;
    return in;
}
} // namespace

TEST(SteeringTest, PreyRunsAwayFromTheNearestHunter)
{
    auto in = at(700, 1200);
    in.hunters = {{400, 1200}, {700, 300}}; // the first is nearer
    EXPECT_EQ(chooseHeading(in), (Heading{1, 0}));

    in.diagonal = true;
    in.hunters = {{500, 1000}};
    EXPECT_EQ(chooseHeading(in), (Heading{1, 1}));
}

TEST(SteeringTest, PreyCorneredAtAWallTurnsAlongItInsteadOfIntoIt)
{
    auto in = at(1290, 1200); // against the right fence
    in.hunters = {{1000, 1180}};
    const Heading h = chooseHeading(in);
    EXPECT_NE(h, (Heading{1, 0}));
    EXPECT_EQ(h.x, 0);
}

TEST(SteeringTest, HunterClosesInOnTheNearestPrey)
{
    auto in = at(700, 1200, true);
    in.prey = {{700, 1700}, {100, 100}};
    EXPECT_EQ(chooseHeading(in), (Heading{0, 1}));

    in.diagonal = true;
    in.prey = {{1000, 900}};
    EXPECT_EQ(chooseHeading(in), (Heading{1, -1}));
}

TEST(SteeringTest, BlockedWaysAreAvoidedUnlessEveryWayIsBlocked)
{
    auto in = at(700, 1200, true);
    in.prey = {{700, 1700}};
    in.blocked = {{0, 1}};
    const Heading h = chooseHeading(in);
    EXPECT_NE(h, (Heading{0, 1}));
    EXPECT_FALSE(h.none());

    in.blocked = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    EXPECT_EQ(chooseHeading(in), (Heading{0, 1}));
}

TEST(SteeringTest, KeepsTheCurrentWayOnANearTie)
{
    auto in = at(700, 1200, true);
    in.prey = {{1000, 1510}}; // up is a little better than right
    in.current = {1, 0};
    EXPECT_EQ(chooseHeading(in), (Heading{1, 0}));
    in.current = {};
    EXPECT_EQ(chooseHeading(in), (Heading{0, 1}));
}
