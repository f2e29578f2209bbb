// ProcessStats: CPU time and memory of another process, read from /proc, and the
// process that listens on a local TCP port.
//
// Used by burrow-load to report what the game server spent under load. Linux only;
// no thread affinity.
#pragma once

#include <optional>

namespace load {

struct ProcessSample {
    double cpuSeconds = 0; // user + system
    long rssKb = 0;        // resident now
    long peakRssKb = 0;    // resident at most, so far
};

std::optional<ProcessSample> sampleProcess(int pid);

// The process with a listening TCP socket on port (IPv4 or IPv6), or 0 when none is
// found among the processes this user may look into.
int findListener(int port);

} // namespace load
