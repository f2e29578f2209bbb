// LoadGenerator: burrow-loadgen's players on one epoll loop, in rooms of five that
// play whole matches. A room's first player creates it through the matchmaker over
// HTTP, the other four join it by its id (or every player opens /ceiling); each
// upgrades its own connection. Once all five are in, the first starts the match; the
// lion and its helpers chase the nearest animal, the others wander, every player
// steering on both axes every 250 ms (open loop: whether its last move was answered
// or not), each move carrying a fresh token in its "name" and timed to the first
// patch that carries the token. When the match ends all five ask to play again and
// the first starts the next match in the same room once they are back (a first
// match cut short by --stagger sends them to a new room instead). The room's first
// player reads the state (MatchView).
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
    int failures = 0;                // never joined, or lost after joining
    std::vector<double> latenciesMs; // measured window only; a move unanswered for 1 s counts 1000
    std::uint64_t lateMoves = 0;     // moves counted as 1000 ms
    std::uint64_t framesIn = 0, bytesIn = 0, framesOut = 0, bytesOut = 0; // messages and payload bytes, window only
    std::uint64_t patches = 0;                            // state patches received by all players, window only
    int matchesStarted = 0, matchesEnded = 0, caught = 0; // window only; caught: animals caught in the ended matches
    int rejoins = 0;        // players who went on to another match (played again, or a new room), window only
    int idle = 0;           // players whose room ran no match at any time of the window
    long long ignored = -1; // the server's ignored messages at the end (/metrics); -1 not known
    double seconds = 0;
    std::string firstProblem; // the first failure's reason, for the report
};

// Runs the whole load (join, optional READY/go handshake on stdio, warm-up, window).
LoadgenResult runLoad(const LoadgenOptions& options);

} // namespace loadgen
