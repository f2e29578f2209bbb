// One animal's tick, items, the clocks, catching and who wins.
#include "rules/Match.h"
#include "tests/rules/RuleMaps.h"

#include <gtest/gtest.h>

using namespace rules;

TEST(MatchRules, MoveMessagesSteerBySign)
{
    struct Case {
        std::optional<float> x, y;
        std::optional<Dir> want;
    } cases[] = {
        {0.2f, std::nullopt, Dir{1, 0}}, {std::nullopt, -0.2f, Dir{0, -1}},          {-0.2f, 0.2f, Dir{-1, 1}},
        {0.0f, 0.0f, Dir{0, 0}},         {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(steering(c.x, c.y), c.want);
}

TEST(MatchRules, TheLionWaitsInItsCountdownAndSetsOffAsSteered)
{
    const GameMap map = rulemaps::maze();
    const MatchSettings s;
    Animal lion;
    lion.lion = true;
    lion.pos = map.lionSpawn();
    lion.wanted = {1, 0};
    lion.heading = {1, 0};
    EXPECT_FALSE(advance(map, s, lion, false, 0.05));
    EXPECT_EQ(lion.pos.x, 500);
    EXPECT_TRUE(lion.heading.none());
    EXPECT_EQ(lion.wanted, (Dir{1, 0}));
    EXPECT_TRUE(advance(map, s, lion, true, 0.1));
    EXPECT_FLOAT_EQ(lion.pos.x, 500 + s.lionSpeed * 0.1f);
}

TEST(MatchRules, ItemsChangeSpeedForAWhileAndPillsAreForPrey)
{
    const MatchSettings s;
    Animal a;
    EXPECT_FLOAT_EQ(speedOf(s, a), s.animalSpeed);
    EXPECT_FALSE(applyItem(s, a, kSpeedUpBig, 10));
    EXPECT_FLOAT_EQ(speedOf(s, a), s.animalSpeed * s.speedUpFactor1);
    endEffects(a, 10 + s.speedUpSeconds - 0.01);
    EXPECT_FLOAT_EQ(a.speedFactor, s.speedUpFactor1);
    endEffects(a, 10 + s.speedUpSeconds);
    EXPECT_FLOAT_EQ(speedOf(s, a), s.animalSpeed);
    EXPECT_FALSE(applyItem(s, a, kSlowDown, 20));
    EXPECT_FLOAT_EQ(a.speedFactor, s.slowDownFactor);
    EXPECT_TRUE(applyItem(s, a, kPill, 21));

    EXPECT_TRUE(mayEat(a, kPill, false));
    EXPECT_FALSE(mayEat(a, kPill, true));
    a.caught = true;
    EXPECT_FALSE(mayEat(a, kPill, false));
    EXPECT_TRUE(mayEat(a, kSlowDown, false));
    EXPECT_FLOAT_EQ(speedOf(s, a), s.lionSpeed * s.slowDownFactor);
    EXPECT_TRUE(touches(s, {0, 0}, {s.pickupRadius, 0}));
    EXPECT_FALSE(touches(s, {0, 0}, {s.pickupRadius + 1, 0}));
}

TEST(MatchRules, ClocksCatchingAndTheEnd)
{
    MatchSettings s;
    s.matchSeconds = 90;
    s.lionCountdown = 5;
    EXPECT_EQ(clockAt(s, 0.99).countdown, 90);
    EXPECT_EQ(clockAt(s, 1.0).countdown, 89);
    EXPECT_FALSE(clockAt(s, 4.9).hunting());
    EXPECT_TRUE(clockAt(s, 5.0).hunting());
    EXPECT_EQ(clockAt(s, 200).countdown, 0);
    EXPECT_TRUE(catches(s, {0, 0}, {s.catchRadius, 0}));
    EXPECT_FALSE(catches(s, {0, 0}, {s.catchRadius, 1}));

    EXPECT_EQ(endOf(true, true, 10), End::None);
    EXPECT_EQ(endOf(true, false, 0), End::AllCaught); // a last catch as time runs out
    EXPECT_EQ(endOf(false, false, 10), End::AllCaught);
    EXPECT_EQ(endOf(false, true, 10), End::LionLeft);
    EXPECT_EQ(endOf(true, true, 0), End::TimeUp);
}

TEST(MatchRules, WhoWins)
{
    Animal lion, prey, helper;
    lion.lion = true;
    helper.caught = true;
    struct Case {
        End why;
        const Animal* a;
        bool left;
        int catches;
        bool win;
    } cases[] = {
        {End::AllCaught, &lion, false, 3, true},    {End::TimeUp, &lion, false, 3, false},
        {End::TimeUp, &prey, false, 0, true},       {End::LionLeft, &prey, false, 0, true},
        {End::TimeUp, &prey, true, 0, false},       {End::AllCaught, &helper, false, 1, true},
        {End::AllCaught, &helper, false, 0, false}, {End::AllCaught, &lion, true, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wins(c.why, *c.a, c.left, c.catches), c.win);
}
