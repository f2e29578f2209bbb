// LoadClients: what the server benchmark's loads report, and its in-process echo
// load (closed-loop WebSocket clients on a few threads) for the per-message cost
// ratio. The players themselves run in burrow-loadgen processes (LoadProcesses).
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

namespace bench {

struct LoadResult {
    int clients = 0;
    int joined = 0;
    std::vector<double> latenciesMs; // move to patch
    std::uint64_t framesIn = 0;      // received by the clients
    std::uint64_t framesOut = 0;     // sent by the clients
    std::uint64_t bytesIn = 0, bytesOut = 0;
    double seconds = 0;                  // measuring window
    double serverCpuSeconds = 0;         // CPU time of the server thread in the window
    std::vector<double> serverThreadCpu; // each server thread's share of a core in the window
    // What the players saw of their matches in the window (see burrow-loadgen).
    std::uint64_t patches = 0; // state patches received, all players
    int matchesStarted = 0, matchesEnded = 0, caught = 0, rejoins = 0;
    int idle = 0;                // players whose room ran no match in the window
    long long ignored = -1;      // messages the server ignored (its /metrics); -1 not known
    bool reportsMissing = false; // a load process gave no report
};

// Closed-loop echo of messages of `size` bytes from `clients` clients.
LoadResult runEchoLoad(unsigned short port, int clients, int threads, std::size_t size, double measureSeconds,
                       clockid_t serverCpu);

} // namespace bench
