// Map loading and movement on the maze and the open maps.
#include "server/GameMap.h"
#include "tests/server/TestMaps.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace server;

TEST(GameMap, MazeAnimalsKeepGoingTurnAtJunctionsAndStopWhenBlocked) {
    GameMap m = testmaps::maze();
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

TEST(GameMap, OpenMapsMoveInEightDirectionsAndSlideAlongObstacles) {
    GameMap m = testmaps::open();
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

TEST(GameMap, MalformedMapsAreRefusedWithTheReason) {
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {"[]", "top level"},
        {R"({"mapType": 7})", "0 to 3"},
        {R"({"mapType": 0, "spawns": [[1,1]]})", "at least 5"},
        {R"({"mapType": 0, "spawns": [[0,0],[0,0],[0,0],[0,0],[0,0]], "lionSpawn": [0,0], "roads": [[0,0,5,5]]})",
         "axis-aligned"},
        {R"({"mapType": 0, "spawns": [[0,0],[0,0],[0,0],[0,0],[50,50]], "lionSpawn": [0,0], "roads": [[0,0,100,0]]})",
         "not on a road"},
        {R"({"mapType": 1, "spawns": [[10,10],[10,10],[10,10],[10,10],[10,10]], "lionSpawn": [10,10], "bounds": [0,0,100,100], "obstacles": [[0,0,20,20]]})",
         "inside an obstacle"},
    };
    for (const Case& c : cases) {
        try {
            GameMap::fromJson(nlohmann::json::parse(c.json), "case");
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const MapError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(GameMap::load("/nonexistent/maze.json"), MapError);
    EXPECT_THROW(MapSet::loadDir("/nonexistent"), MapError);
}

TEST(GameMap, TheRepositoryMapsLoad) {
    MapSet maps = MapSet::loadDir("maps");
    EXPECT_EQ(maps.count(), 4);
    EXPECT_TRUE(maps.get(0).isMaze());
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(maps.get(i).isMaze());
}
