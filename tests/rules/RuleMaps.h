// Small fields for the rules' tests, built in memory (the same layouts as the
// server tests' maps).
#pragma once

#include "rules/GameMap.h"

namespace rulemaps {

// A cross of two roads with a side street: horizontal y=1000 from x=100 to 900,
// vertical x=500 from y=600 to 1400, and a dead end x=900 from y=1000 to 1200.
inline rules::GameMap maze()
{
    rules::MapData d;
    d.name = "test maze";
    d.roads = {{100, 1000, 500, 1000}, {500, 1000, 900, 1000}, {500, 600, 500, 1400}, {900, 1000, 900, 1200}};
    d.spawns = {{100, 1000}, {900, 1200}, {500, 600}, {500, 1400}, {300, 1000}};
    d.lionSpawn = {500, 1000};
    return rules::GameMap(d);
}

// An open field 100..1300 x 600..1800 with one block 600..800 x 1100..1300.
inline rules::GameMap open()
{
    rules::MapData d;
    d.mapType = 1;
    d.name = "test field";
    d.bounds = {100, 600, 1300, 1800};
    d.obstacles = {{600, 1100, 800, 1300}};
    d.spawns = {{200, 700}, {1200, 700}, {200, 1700}, {1200, 1700}, {700, 800}};
    d.lionSpawn = {700, 1600};
    return rules::GameMap(d);
}

} // namespace rulemaps
