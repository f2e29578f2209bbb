// Reading map files: the shape of the JSON, the repository's maps, and the client's
// compiled-in copy of them.
#include "server/room/MapFile.h"

#include "rules/BuiltinMaps.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace server;

TEST(MapFile, MalformedMapsAreRefusedWithTheReason)
{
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
            mapFromJson(nlohmann::json::parse(c.json), "case");
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const MapError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(loadMap("/nonexistent/maze.json"), MapError);
    EXPECT_THROW(loadMaps("/nonexistent"), MapError);
}

TEST(MapFile, TheRepositoryMapsLoad)
{
    MapSet maps = loadMaps("maps");
    EXPECT_EQ(maps.count(), 4);
    EXPECT_TRUE(maps.get(0).isMaze());
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(maps.get(i).isMaze());
}

// The client predicts on its compiled-in maps: they must be the very fields the
// server reads from the files.
TEST(MapFile, TheCompiledInMapsAreTheFiles)
{
    MapSet files = loadMaps("maps");
    const MapSet& built = rules::builtinMaps();
    ASSERT_EQ(built.count(), files.count());
    for (int t = 0; t < files.count(); ++t) {
        const GameMap& a = files.get(t);
        const GameMap& b = built.get(t);
        EXPECT_EQ(a.name(), b.name());
        ASSERT_EQ(a.roads().size(), b.roads().size());
        for (std::size_t i = 0; i < a.roads().size(); ++i) {
            EXPECT_EQ(a.roads()[i].x1, b.roads()[i].x1);
            EXPECT_EQ(a.roads()[i].y2, b.roads()[i].y2);
        }
        ASSERT_EQ(a.spawns().size(), b.spawns().size());
        for (std::size_t i = 0; i < a.spawns().size(); ++i) {
            EXPECT_EQ(a.spawns()[i].x, b.spawns()[i].x);
            EXPECT_EQ(a.spawns()[i].y, b.spawns()[i].y);
        }
        EXPECT_EQ(a.lionSpawn().x, b.lionSpawn().x);
        // Bounds and obstacles, by what they block.
        for (float x = 0; x <= 1440; x += 20)
            for (float y = 0; y <= 2272; y += 20)
                ASSERT_EQ(a.blocked({x, y}), b.blocked({x, y})) << t << " " << x << "," << y;
    }
}
