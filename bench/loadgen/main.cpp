// burrow-loadgen: a lean load generator for the game server (and the server
// benchmark's ceiling sender): one process, one thread, one epoll loop, thousands of
// moving players. Prints one line with the move-to-patch p50/p99 and the failures.
// Several processes run side by side with their own --source-offset and --cpu.
#include "bench/loadgen/LoadGenerator.h"
#include "bench/loadgen/LoadgenOptions.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include <sched.h>
#include <sys/resource.h>

namespace {

// Room for every player's socket plus the ones still joining; as root the hard
// limit is raised too.
void raiseDescriptorLimit(int needed)
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return;
    const auto want = static_cast<rlim_t>(needed);
    if (r.rlim_cur >= want)
        return;
    if (r.rlim_max < want) {
        rlimit raised{want, want};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return;
    }
    r.rlim_cur = std::min(r.rlim_max, want);
    setrlimit(RLIMIT_NOFILE, &r);
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    loadgen::LoadgenOptions o;
    const std::string error = loadgen::parseOptions(std::vector<std::string>(argv + 1, argv + argc), o);
    if (o.help) {
        std::cout << loadgen::usage();
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "burrow-loadgen: " << error << "\n\n" << loadgen::usage();
        return 2;
    }
    if (o.cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(o.cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            std::fprintf(stderr, "burrow-loadgen: cannot pin to CPU %d; running unpinned\n", o.cpu);
    }
    raiseDescriptorLimit(o.clients + o.parallel + 64);

    const loadgen::LoadgenResult r = loadgen::runLoad(o);
    if (!o.latencies.empty()) {
        std::ofstream f(o.latencies);
        for (double ms : r.latenciesMs)
            f << ms << '\n';
        if (!f)
            std::fprintf(stderr, "burrow-loadgen: cannot write %s\n", o.latencies.c_str());
    }
    std::printf(
        "burrow-loadgen: clients %d joined %d failures %d moves %zu late %llu p50 %.2f ms p99 %.2f ms "
        "frames_in %llu bytes_in %llu frames_out %llu bytes_out %llu seconds %.2f patches %llu matches_started %d "
        "matches_ended %d caught %d rejoins %d idle %d ignored %lld\n",
        r.clients, r.joined, r.failures, r.latenciesMs.size(), static_cast<unsigned long long>(r.lateMoves),
        quantile(r.latenciesMs, 0.5), quantile(r.latenciesMs, 0.99), static_cast<unsigned long long>(r.framesIn),
        static_cast<unsigned long long>(r.bytesIn), static_cast<unsigned long long>(r.framesOut),
        static_cast<unsigned long long>(r.bytesOut), r.seconds, static_cast<unsigned long long>(r.patches),
        r.matchesStarted, r.matchesEnded, r.caught, r.rejoins, r.idle, r.ignored);
    if (!r.firstProblem.empty())
        std::printf("burrow-loadgen: first failure: %s\n", r.firstProblem.c_str());
    std::fflush(stdout);
    return r.failures == 0 && !r.latenciesMs.empty() ? 0 : 1;
}
