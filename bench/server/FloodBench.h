// FloodBench: what one address's flood does to everyone else. A server with its
// default limits runs on CPU 0; seated players in running matches count the
// intervals between their patches while one address floods it with connections,
// room creations and seat reservations, and a newcomer (from an address of its own)
// creates a room and joins it every 100 ms.
//
// Used by bench-server's main. Runs its own threads; call from the main thread.
#pragma once

#include "server/room/MapFile.h"

namespace bench {

struct FloodResult {
    double newcomerJoinP99Ms = 0; // create request to ROOM_JOINED
    double patchIntervalP99Ms = 0;
    int newcomers = 0, newcomersJoined = 0;
    std::size_t intervals = 0;
    unsigned long long floodAttempts = 0, floodRefused = 0;
    double serverCpuPercent = 0;
};

FloodResult runFlood(const server::MapSet& maps, double seconds);

} // namespace bench
