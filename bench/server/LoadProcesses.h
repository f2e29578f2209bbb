// LoadProcesses: the server benchmark's players, run out of its own process by
// burrow-loadgen: one single-threaded process per load CPU, each pinned to its CPU
// with its own range of source addresses. They all join, then start together on a
// "go" line, so their measuring windows line up with the server's CPU reading.
//
// Called from the benchmark's main thread; blocks until the processes are done.
#pragma once

#include "bench/server/LoadClients.h"

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct LoadPlan {
    std::vector<int> cpus;      // one burrow-loadgen per CPU
    double warmupSeconds = 2.5; // moving before the window
    double measureSeconds = 30; // the window: the level's hold
    double staggerSeconds = 0;  // each room's first match is cut short within this (see burrow-loadgen --stagger)
    bool ceiling = false;       // open /ceiling instead of matchmaking
    std::function<void()> atWindowStart; // called as the window opens (e.g. to start perf)
};

// CPU seconds used so far by each server thread (the first is the first loop's).
using CpuTimes = std::function<std::vector<double>()>;

// `clients` players against 127.0.0.1:`port`; the server's CPU is read at both ends
// of the window (LoadResult::serverCpuSeconds for the first thread, serverThreadCpu
// for each). Latencies of every process are merged; `failures` counts players that
// never joined or were lost.
LoadResult runLoadProcesses(unsigned short port, int clients, const LoadPlan& plan, const CpuTimes& serverCpu,
                            int* failures = nullptr);

// CPU seconds a thread of this process has run, by its thread id.
double threadCpuSeconds(int tid);
// The thread ids of this process.
std::vector<int> threadIds();

// The folder of this executable (build/bin/), where burrow-loadgen lives too.
std::string binDir();

} // namespace bench
