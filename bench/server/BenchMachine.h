// BenchMachine: where the server benchmark runs its parts. The CPUs it may use (its
// affinity mask: `taskset -c 11-14 ./burrow bench server` keeps it on those) are
// split into server loops, one burrow-loadgen per load CPU, and receive packet
// steering; as root the run moves into a private network namespace whose loopback
// steers received packets to those CPUs.
//
// Used by bench-server's main thread (pinServer by the server's thread).
#pragma once

#include <string>
#include <vector>

namespace bench {

struct CoreLayout {
    std::vector<int> serverCpus; // the one-core runs use the first
    std::vector<int> loadCpus, rpsCpus;
};

// The CPUs this process may run on, in order.
std::vector<int> allowedCpus();

// "11", "11-14" or "none".
std::string cpuList(const std::vector<int>& cpus);

int envInt(const char* name, int fallback);
double envDouble(const char* name, double fallback);

// No more server CPUs than this process's descriptors could fill at the one-core
// goal of 8000 clients each; up to five load CPUs; four of the CPUs left over steer
// received packets (with none left over, the load CPUs steer too).
// BURROW_BENCH_THREADS, BURROW_BENCH_LOAD_CPUS and BURROW_BENCH_RPS_CPUS override the
// counts.
CoreLayout coreLayout(int maxClients);

// Pins the calling thread (and the threads it starts) to the first n server CPUs.
void pinServer(const CoreLayout& cores, int n);

// As root: re-runs the benchmark inside a private network namespace (and returns
// only when that could not be made), or, inside it, sets up its loopback's
// steering. The description of the network the run uses.
std::string networkSetup(char** argv, const CoreLayout& cores);

} // namespace bench
