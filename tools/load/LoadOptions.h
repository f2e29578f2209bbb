// LoadOptions: burrow-load's command line, bounded and loopback only.
//
//   --endpoint ws://HOST:PORT   the game server; HOST must be a loopback address
//                               (127.0.0.0/8, ::1 or localhost)
//   --clients N                 1 to 500 protocol-level clients (default 10)
//   --seconds S                 1 to 600 seconds of moving (default 10)
//   --server-pid PID            the server process to read CPU and memory from
//                               (default: the process listening on the port)
//   --figures                   also print FIGURE lines for the benchmark runner
//   --help
//
// Used by the tool's main and its tests. Pure; no thread affinity.
#pragma once

#include <string>
#include <vector>

namespace load {

struct LoadOptions {
    std::string endpoint = "ws://127.0.0.1:2568";
    std::string host;
    int port = 2568;
    int clients = 10;
    int seconds = 10;
    int serverPid = 0; // 0: find the listener
    bool figures = false;
    bool help = false;
};

constexpr int kMaxClients = 500;
constexpr int kMaxSeconds = 600;

// Empty on success; otherwise a message naming the bad option.
std::string parseOptions(const std::vector<std::string>& args, LoadOptions& options);

// True for 127.0.0.0/8, ::1 and localhost.
bool isLoopbackHost(const std::string& host);

std::string usage();

} // namespace load
