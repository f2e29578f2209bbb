#include "bench/server/BenchMachine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace bench {

std::vector<int> allowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cpus.push_back(c);
    if (cpus.empty())
        for (int c = 0; c < static_cast<int>(std::thread::hardware_concurrency()); ++c)
            cpus.push_back(c);
    return cpus;
}

std::string cpuList(const std::vector<int>& cpus)
{
    if (cpus.empty())
        return "none";
    // Runs of consecutive CPUs as "a-b", the runs joined by commas.
    std::string out;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        if (!out.empty())
            out += ",";
        out += std::to_string(cpus[i]);
        if (j > i)
            out += "-" + std::to_string(cpus[j]);
        i = j + 1;
    }
    return out;
}

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

double envDouble(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

CoreLayout coreLayout(int maxClients)
{
    const std::vector<int> cpus = allowedCpus();
    const int cores = static_cast<int>(cpus.size());
    CoreLayout l;
    const int byCores = std::clamp((cores - 3) / 3, 1, 4);
    const int servers = std::clamp(envInt("BURROW_BENCH_THREADS", std::min(byCores, std::max(2, maxClients / 8000))), 1,
                                   std::max(1, cores - 1));
    const int rest = cores - servers;
    const int load = std::clamp(envInt("BURROW_BENCH_LOAD_CPUS", std::min(5, (rest + 1) / 2)), 1, std::max(1, rest));
    // Four steering CPUs: a packet handed to an idle steering CPU costs the sender an
    // interrupt to wake it (measured: with eight instead of four the server's core did
    // a fifth more work per player), and four keep up with the loads measured here.
    const int rps = envInt("BURROW_BENCH_RPS_CPUS", 4);
    for (int i = 0; i < cores; ++i) {
        const int c = cpus[static_cast<std::size_t>(i)];
        if (i < servers)
            l.serverCpus.push_back(c);
        else if (i < servers + load)
            l.loadCpus.push_back(c);
        else if (static_cast<int>(l.rpsCpus.size()) < rps)
            l.rpsCpus.push_back(c);
    }
    if (l.loadCpus.empty())
        l.loadCpus.push_back(cpus.back());
    if (l.rpsCpus.empty() && rps > 0)
        l.rpsCpus = l.loadCpus; // the clients' CPUs do the receive work too
    return l;
}

void pinServer(const CoreLayout& cores, int n)
{
    pthread_setname_np(pthread_self(), "bench-srv");
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < n && i < static_cast<int>(cores.serverCpus.size()); ++i)
        CPU_SET(cores.serverCpus[static_cast<std::size_t>(i)], &set);
    if (!std::getenv("BURROW_BENCH_NOPIN"))
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The clients' receive work off the server's core: a private network namespace
// whose loopback spreads received packets (receive packet steering) over CPUs of
// their own. Needs root; the benchmark re-runs itself inside the namespace (and a
// mount namespace of its own, for its own /sys).
std::string networkSetup(char** argv, const CoreLayout& cores)
{
    if (std::getenv("BURROW_BENCH_NETNS")) {
        // /sys still shows the host's devices until it is mounted again inside the
        // namespace: without this the steering mask below would land on the host's lo.
        if (std::system("mount -t sysfs none /sys") != 0)
            return "private network namespace, without receive packet steering (/sys could not be mounted)";
        if (std::system("ip link set lo up") != 0)
            return "plain loopback (the namespace's lo did not come up)";
        // perf's system-call tracepoint lives under /sys too.
        if (std::system("mount -t tracefs tracefs /sys/kernel/tracing 2>/dev/null") != 0)
            std::printf("# tracefs could not be mounted: perf may not count system calls\n");
        unsigned long mask = 0;
        for (int c : cores.rpsCpus)
            if (c < 64)
                mask |= 1ul << c;
        if (mask == 0)
            return "private network namespace, without receive packet steering (no CPU left for it)";
        char cmd[256];
        std::snprintf(cmd, sizeof cmd, "echo %lx > /sys/class/net/lo/queues/rx-0/rps_cpus", mask);
        if (std::system(cmd) != 0)
            return "private network namespace, without receive packet steering";
        return "private network namespace with receive packet steering on its loopback (CPUs " +
               cpuList(cores.rpsCpus) + ")";
    }
    if (geteuid() == 0 && !std::getenv("BURROW_BENCH_NO_NETNS")) {
        setenv("BURROW_BENCH_NETNS", "1", 1);
        std::string cmd = "unshare --net --mount -- '" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
        for (int i = 1; argv[i]; ++i)
            cmd += std::string(" '") + argv[i] + "'";
        if (std::system(cmd.c_str()) == 0)
            std::exit(0);
        unsetenv("BURROW_BENCH_NETNS");
        return "plain loopback (a private network namespace could not be made)";
    }
    return "plain loopback (not root: no private network namespace)";
}
} // namespace bench
