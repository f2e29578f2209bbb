// Small maps for the server tests, built in memory.
#pragma once

#include "server/room/MapFile.h"

#include <nlohmann/json.hpp>

namespace testmaps {

// A cross of two roads with a side street: horizontal y=1000 from x=100 to 900,
// vertical x=500 from y=600 to 1400, and a dead end x=900 from y=1000 to 1200.
inline server::GameMap maze()
{
    nlohmann::json j = {
        {"mapType", 0},
        {"name", "test maze"},
        {"width", 1440},
        {"height", 2272},
        {"roads", {{100, 1000, 500, 1000}, {500, 1000, 900, 1000}, {500, 600, 500, 1400}, {900, 1000, 900, 1200}}},
        {"spawns", {{100, 1000}, {900, 1200}, {500, 600}, {500, 1400}, {300, 1000}}},
        {"lionSpawn", {500, 1000}},
    };
    return server::mapFromJson(j, "test maze");
}

// An open field 100..1300 x 600..1800 with one block 600..800 x 1100..1300.
inline server::GameMap open()
{
    nlohmann::json j = {
        {"mapType", 1},
        {"name", "test field"},
        {"width", 1440},
        {"height", 2272},
        {"bounds", {100, 600, 1300, 1800}},
        {"obstacles", {{600, 1100, 800, 1300}}},
        {"spawns", {{200, 700}, {1200, 700}, {200, 1700}, {1200, 1700}, {700, 800}}},
        {"lionSpawn", {700, 1600}},
    };
    return server::mapFromJson(j, "test field");
}

} // namespace testmaps
