// Movement on the maze and the open maps, and the checks that make a field usable.
#include "rules/GameMap.h"
#include "tests/rules/RuleMaps.h"

#include <gtest/gtest.h>

#include <string>

using namespace rules;

TEST(GameMap, MazeAnimalsKeepGoingTurnAtJunctionsAndStopWhenBlocked)
{
    GameMap m = rulemaps::maze();
    Vec2 p{300, 1000};
    Dir heading;
    // Steering right: along the road, through the crossing at x=500, up to the end.
    EXPECT_FLOAT_EQ(m.move(p, heading, {1, 0}, 100), 100);
    EXPECT_FLOAT_EQ(p.x, 400);
    EXPECT_EQ(heading, (Dir{1, 0}));
    // Steering up while on the horizontal road: it carries on right and turns up at
    // the crossing (x=500), mid-step.
    m.move(p, heading, {0, 1}, 150);
    EXPECT_FLOAT_EQ(p.x, 500);
    EXPECT_FLOAT_EQ(p.y, 1050);
    EXPECT_EQ(heading, (Dir{0, 1}));
    // Blocked at the top end: it stops there.
    EXPECT_FLOAT_EQ(m.move(p, heading, {0, 1}, 1000), 350);
    EXPECT_FLOAT_EQ(p.y, 1400);
    EXPECT_TRUE(heading.none());
    // A direction with no road does not move it.
    EXPECT_FLOAT_EQ(m.move(p, heading, {1, 0}, 50), 0);
    // Reversing is always possible on a road.
    m.move(p, heading, {0, -1}, 100);
    EXPECT_FLOAT_EQ(p.y, 1300);
}

TEST(GameMap, OpenMapsMoveInEightDirectionsAndSlideAlongObstacles)
{
    GameMap m = rulemaps::open();
    Vec2 p{200, 700};
    Dir heading;
    m.move(p, heading, {1, 1}, 100);
    EXPECT_NEAR(p.x, 200 + 70.71, 0.1);
    EXPECT_NEAR(p.y, 700 + 70.71, 0.1);
    // Heading right into the block (grown by 40: x from 560): stops at its edge.
    Vec2 q{400, 1200};
    m.move(q, heading, {1, 0}, 400);
    EXPECT_LE(q.x, 560);
    EXPECT_GT(q.x, 550);
    // Diagonal into the block's left face: slides upward along it.
    Vec2 r{540, 1200};
    m.move(r, heading, {1, 1}, 100);
    EXPECT_LE(r.x, 560);
    EXPECT_GT(r.y, 1250);
    // Bounds hold.
    Vec2 b{1250, 700};
    m.move(b, heading, {1, 0}, 500);
    EXPECT_LE(b.x, 1300);
    EXPECT_FALSE(m.blocked(b));
}

TEST(GameMap, UnusableFieldsAreRefusedWithTheReason)
{
    auto maze = [](std::vector<Rect> roads, std::vector<Vec2> spawns) {
        MapData d;
        d.roads = std::move(roads);
        d.spawns = std::move(spawns);
        return d;
    };
    MapData field;
    field.mapType = 1;
    field.bounds = {0, 0, 100, 100};
    field.obstacles = {{0, 0, 20, 20}};
    field.spawns = {{10, 10}, {90, 90}, {90, 90}, {90, 90}, {90, 90}};
    MapData emptyBounds = field;
    emptyBounds.bounds = {0, 0, 0, 100};
    MapData badType = maze({{0, 0, 100, 0}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    badType.mapType = 7;
    struct Case {
        MapData data;
        const char* reason;
    } cases[] = {
        {badType, "0 to 3"},
        {maze({{0, 0, 100, 0}}, {{0, 0}}), "at least 5"},
        {maze({}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}), "road segments"},
        {maze({{0, 0, 5, 5}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}), "axis-aligned"},
        {maze({{0, 0, 100, 0}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {50, 50}}), "not on a road"},
        {field, "inside an obstacle"},
        {emptyBounds, "empty"},
    };
    for (const Case& c : cases) {
        try {
            GameMap m(c.data);
            ADD_FAILURE() << c.reason << ": accepted";
        } catch (const MapError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}
