// LoadRun: protocol-level game clients that load a server: no rendering, only the room
// client (matchmaking, room connection, state decoding) and the players' messages.
//
// The clients gather in rooms of five: each room's first client creates a public room
// and the other four join it through the matchmaker (one join at a time, so every
// room fills before the next is made); each sends its name, the owner starts the
// match, and then every client steers in a new random direction about ten times a
// second for the run's length. Measured while moving: the time from a move to the
// first state patch that follows it (the earliest answer that can reflect the move),
// the patches and bytes every client receives, and the server's CPU time and memory.
//
// Used by burrow-load's main. Main thread only: it pumps engine::MainQueue itself,
// where the room client delivers everything.
#pragma once

#include "tools/load/LoadOptions.h"
#include "tools/load/ProcessStats.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace load {

struct LoadReport {
    int clientsWanted = 0;
    int clientsJoined = 0;
    int clientsMoving = 0; // joined, in a started match, and sending moves
    int rooms = 0;
    double seconds = 0; // length of the measured phase
    std::size_t samples = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double patchesPerClientSecond = 0;
    double bytesPerClientSecond = 0;
    int serverPid = 0;
    std::optional<ProcessSample> serverBefore;
    std::optional<ProcessSample> serverAfter;
    std::vector<std::string> problems; // joins refused, rooms that did not start, ...

    double serverCpuPercent() const;
};

LoadReport runLoad(const LoadOptions& options, int serverPid);

// p in [0, 1], nearest rank; 0 for no samples.
double percentile(std::vector<double> samples, double p);

} // namespace load
