// ServerLog: the server's diagnostic lines (rooms opening and closing, refused
// joins, dropped connections, the cluster's state) on standard output. Each line
// carries the UTC time, a level and the node's process id, as text
//   2026-12-31T18:40:01.123Z info node1 room ABCDEF created (public)
// or, with the JSON format, as one object per line
//   {"time":"2026-12-31T18:40:01.123Z","level":"info","node":"node1","msg":"..."}
// The lines go through the one log of the tree (engine/core/Log.h): its queue and
// writer thread put each line out whole in one write(2), so lines of several
// threads never splice and a loop never waits for the output. setServerLogSettings
// installs this format as the log's formatter.
// Players' addresses are written through logAddress(): a salted hash ("addr-" and
// 12 hex digits, the same for one address during one run) unless the server was
// told to log them as they are.
//
// Used by the rooms, the matchmaker, the network layer and the cluster node, from
// any thread; benchmarks turn it off. The settings are set once at start.
#pragma once

#include "engine/core/Log.h"

#include <string>
#include <string_view>

namespace server {

using LogLevel = engine::LogLevel;

void serverLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void serverLogAt(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setServerLogQuiet(bool quiet);

struct ServerLogSettings {
    bool json = false;           // --log-format json
    bool plainAddresses = false; // --log-addresses
    std::string node;            // the process id on every line
};
void setServerLogSettings(const ServerLogSettings& settings);

// How a player's address appears in the log.
std::string logAddress(const std::string& address);

// The whole line serverLog writes for `message` at `unixMillis` (tests, and the
// one place the format lives).
std::string formatLogLine(LogLevel level, std::string_view message, long long unixMillis);

} // namespace server
