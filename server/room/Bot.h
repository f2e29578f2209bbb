// Bot: steering for server-controlled animals that fill empty seats.
//
// A hunter (the lion or a helper) heads for the nearest prey, a prey runs from the
// nearest hunter; each tries every direction a short way ahead on the map and takes
// the best, with a little noise so bots do not move in lockstep, and keeps away from
// `mates` (the other bots on its side) so bots spread out. Used by Room on the
// server thread.
#pragma once

#include "server/room/MapFile.h"

#include <random>
#include <vector>

namespace server {

Dir chooseBotDirection(const GameMap& map, Vec2 self, Dir heading, bool hunter, const std::vector<Vec2>& others,
                       std::mt19937& rng, const std::vector<Vec2>& mates = {});

} // namespace server
