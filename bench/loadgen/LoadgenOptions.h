// LoadgenOptions: burrow-loadgen's command line, parsed into one struct.
//
// Used by burrow-loadgen's main and its tests. Plain data; any thread.
#pragma once

#include "protocol/Matchmaking.h"

#include <string>
#include <vector>

namespace loadgen {

struct LoadgenOptions {
    std::string host = "127.0.0.1"; // from --endpoint ws://HOST:PORT
    int port = 2568;
    int clients = 100;
    double seconds = 10;  // measuring window
    double warmup = 1;    // moving before the window opens
    bool ceiling = false; // open /ceiling directly instead of matchmaking
    std::string roomName = protocol::kRoomType;
    int sourceOffset = 0;      // first client's index into the source addresses
    bool spreadSources = true; // each client from its own 127.x address (loopback endpoints only)
    int cpu = -1;              // pin to this CPU
    bool sync = false;         // print READY once joined, wait for a line on stdin
    std::string latencies;     // write every move-to-patch latency (ms), one per line
    int moveMs = 250;          // steering period per client, open loop (a move on every period)
    double stagger = 0;        // each room's first match is cut short within this many seconds of the start
    bool metrics = true;       // read the server's ignored-message count from /metrics at the end
    int parallel = 64;         // clients joining at the same time
    double joinTimeout = 60;
    bool help = false;
};

// Parses the arguments (without the program name); an error text, empty on success.
std::string parseOptions(const std::vector<std::string>& args, LoadgenOptions& out);
std::string usage();

} // namespace loadgen
