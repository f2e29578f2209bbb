// ServerLog: the server's diagnostic lines (rooms opening and closing, refused
// joins, dropped connections) on standard output, one flushed line each.
//
// Used by the rooms, the matchmaker and the network layer; benchmarks turn it off.
// Server thread only.
#pragma once

namespace server {

void serverLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setServerLogQuiet(bool quiet);

} // namespace server
