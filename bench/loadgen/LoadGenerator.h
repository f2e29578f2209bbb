// LoadGenerator: burrow-loadgen's players on one epoll loop. Each player takes a
// seat through the matchmaker over HTTP (or opens /ceiling), upgrades its own
// connection, starts the match (only a room's owner is heard), steers several times
// a second with a move whose "name" is a fresh token, and times each move until the
// patch that carries the token.
//
// Runs on the thread that calls run(); one process holds one generator. No locks.
#pragma once

#include "bench/loadgen/LoadgenOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace loadgen {

struct LoadgenResult {
    int clients = 0;
    int joined = 0;
    int failures = 0;           // never joined, or lost after joining
    std::vector<double> latenciesMs; // measured window only; a move unanswered for 1 s counts 1000
    std::uint64_t lateMoves = 0; // moves counted as 1000 ms
    std::uint64_t framesIn = 0, bytesIn = 0, framesOut = 0, bytesOut = 0; // messages and payload bytes, window only
    double seconds = 0;
    std::string firstProblem;   // the first failure's reason, for the report
};

// Runs the whole load (join, optional READY/go handshake on stdio, warm-up, window).
LoadgenResult runLoad(const LoadgenOptions& options);

} // namespace loadgen
