// LoadClients: many WebSocket players on a few client threads for the server
// benchmark: they take seats through the matchmaker in rooms of five, start the
// matches, steer several times a second and time each move until the patch that
// carries its effect. Also an echo load for the ceiling.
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
    double seconds = 0;              // measuring window
    double serverCpuSeconds = 0;     // CPU time of the server thread in the window
};

// Players against burrowrun-server's Server on `port`, each from its own source
// address in 127.0.0.0/8 (so per-address limits see many players, as on the
// internet). matchmake false: no matchmaking, every client opens /ceiling (the
// ceiling sender seats them in rooms of five by arrival). The client threads stay
// off CPUs 0 to serverCpus-1, where the server runs; serverCpu is the CPU clock
// of the server's first thread.
LoadResult runGameLoad(unsigned short port, int clients, int threads, double warmupSeconds, double measureSeconds,
                       clockid_t serverCpu, bool matchmake = true, int serverCpus = 1);

// Closed-loop echo of messages of `size` bytes from `clients` clients.
LoadResult runEchoLoad(unsigned short port, int clients, int threads, std::size_t size, double measureSeconds,
                       clockid_t serverCpu);

} // namespace bench
