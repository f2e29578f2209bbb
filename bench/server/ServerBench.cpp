// bench-server: what one server thread holds, and all of them. Google Benchmark
// times the encoder and the message reader; then loads of players in rooms of five,
// run by burrow-loadgen processes pinned to CPUs of their own (in a private network
// namespace with receive packet steering on further CPUs when root, else on plain
// loopback), find the most clients one server thread keeps within 60 ms
// move-to-patch at p99, the same for the bare ceiling sender in the same run, and
// for several event loops; perf counts the system calls per client and tick; a
// gnuplot picture of latency against players lands in build/bench/. A plain Beast
// echo of same-sized messages gives the per-message cost ratio.
#include "bench/server/CeilingSender.h"
#include "bench/server/EchoServer.h"
#include "bench/server/FloodBench.h"
#include "bench/server/LoadClients.h"
#include "bench/server/LoadProcesses.h"
#include "server/ClientMessage.h"
#include "server/Server.h"
#include "server/StateEncoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace {

void BM_EncodePatchRoomOfFive(benchmark::State& st) {
    server::StateRecord s;
    for (int i = 0; i < 5; ++i) s.players.add("session" + std::to_string(i)).set_name("Player");
    for (int i = 0; i < 6; ++i) s.mushrooms.add("m" + std::to_string(i)).set_type(1);
    server::commit(s);
    float t = 0;
    for (auto _ : st) {
        t += 1;
        for (auto& e : s.players.entries()) {
            e.record->set_x(t);
            e.record->set_y(t + 0.5f);
        }
        std::string p = server::encodePatch(s);
        benchmark::DoNotOptimize(p);
        server::commit(s);
    }
}
BENCHMARK(BM_EncodePatchRoomOfFive);

void BM_ParseMoveMessage(benchmark::State& st) {
    const std::string m = "\x92\x0d\x82\xa1x\xca\x3e\x4c\xcc\xcd\xa1y\xca\xbe\x4c\xcc\xcd";
    for (auto _ : st) benchmark::DoNotOptimize(server::parseClientMessage(m.data(), m.size()));
}
BENCHMARK(BM_ParseMoveMessage);

struct Level {
    int clients;
    double p50ms, p99ms;
    bench::LoadResult load;
};

// Which CPUs do what: server loops on 0..serverCpus-1 (the one-core runs use CPU 0),
// one burrow-loadgen per load CPU, receive packet steering on the rest.
struct CoreLayout {
    int serverCpus = 1;
    std::vector<int> loadCpus, rpsCpus;
};

std::string cpuList(const std::vector<int>& cpus) {
    if (cpus.empty()) return "none";
    return cpus.size() == 1 ? std::to_string(cpus.front())
                            : std::to_string(cpus.front()) + "-" + std::to_string(cpus.back());
}

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// No more server CPUs than this process's descriptors could fill at the one-core
// goal of 8000 clients each (every client is one descriptor here, and the hard limit
// may not be raisable); four of the CPUs left over steer received packets.
// BURROW_BENCH_THREADS, BURROW_BENCH_LOAD_CPUS and BURROW_BENCH_RPS_CPUS override the split.
CoreLayout coreLayout(int maxClients) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    CoreLayout l;
    const int byCores = std::clamp((cores - 3) / 3, 2, 4);
    l.serverCpus = std::clamp(envInt("BURROW_BENCH_THREADS", std::clamp(maxClients / 8000, 2, byCores)), 1,
                              std::max(1, cores - 2));
    const int rest = cores - l.serverCpus;
    const int load = std::clamp(envInt("BURROW_BENCH_LOAD_CPUS", std::min(5, (rest + 1) / 2)), 1, std::max(1, rest));
    for (int c = l.serverCpus; c < l.serverCpus + load && c < cores; ++c) l.loadCpus.push_back(c);
    // Four steering CPUs: a packet handed to an idle steering CPU costs the sender an
    // interrupt to wake it (measured: with eight instead of four the server's core did
    // a fifth more work per player), and four keep up with the loads measured here.
    const int rps = envInt("BURROW_BENCH_RPS_CPUS", 4);
    for (int c = l.serverCpus + load; c < cores && static_cast<int>(l.rpsCpus.size()) < rps; ++c) l.rpsCpus.push_back(c);
    if (l.loadCpus.empty()) l.loadCpus.push_back(cores - 1);
    return l;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 1e9;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// Pins the calling thread (and the threads it starts) to CPUs 0..n-1.
void pinServer(int n) {
    pthread_setname_np(pthread_self(), "bench-srv");
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < n; ++c) CPU_SET(c, &set);
    if (!std::getenv("BURROW_BENCH_NOPIN")) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// A level holds when every player joined, none was lost, and p99 stays within 60 ms.
Level finish(const char* who, int clients, const bench::LoadResult& r, int failures) {
    const bool whole = r.joined == clients && failures == 0;
    double p99v = whole ? quantile(r.latenciesMs, 0.99) : 1e9;
    double p50v = whole ? quantile(r.latenciesMs, 0.5) : 1e9;
    std::string cpu;
    for (double c : r.serverThreadCpu) cpu += (cpu.empty() ? "" : "/") + std::to_string(static_cast<int>(100 * c + 0.5));
    std::printf("# %-7s %5d clients (%d joined, %d failed): move-to-patch p50 %.1f ms, p99 %.1f ms over %zu moves, "
                "server cpu %s%%\n",
                who, clients, r.joined, failures, quantile(r.latenciesMs, 0.5), quantile(r.latenciesMs, 0.99),
                r.latenciesMs.size(), cpu.c_str());
    std::fflush(stdout);
    return {clients, p50v, p99v, r};
}

server::ServerOptions benchOptions(int threads, int patchRate) {
    server::ServerOptions o;
    o.patchRateHz = patchRate;
    o.port = 0;
    o.quiet = true;
    o.threads = threads;
    o.room.matchSeconds = 3600;
    o.room.lionCountdown = 3600; // nobody is caught while we measure
    o.room.bots = false;
    o.room.reservationSeconds = 120;
    o.room.claimSeconds = 120;
    // Each client has its own address, so the per-address limits stay as they are;
    // the global caps on rooms and unclaimed seats are lifted for thousands of players.
    o.limits.maxRooms = 1 << 30;
    o.limits.maxUnclaimed = 1 << 30;
    return o;
}

// Runs `perf stat` on the server's threads for `seconds`; the system calls they
// made, or -1 when perf is not allowed here.
long countSyscalls(pid_t tid, double seconds) {
    std::string cmd = "perf stat -x, -e raw_syscalls:sys_enter -t " + std::to_string(tid) + " -- sleep " +
                      std::to_string(seconds) + " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[512];
    long n = -1;
    while (std::fgets(line, sizeof line, p))
        if (std::strstr(line, "raw_syscalls:sys_enter")) n = std::atol(line);
    pclose(p);
    return n;
}

struct OurRun {
    int threads = 1;
    int patchRate = 20; // patches a room sends a second (the game's rate is 20)
    double perfSeconds = 0; // > 0: count the first thread's system calls while measuring
    long syscalls = -1;
};

Level runOurs(const server::MapSet& maps, int clients, const bench::LoadPlan& plan, OurRun& how) {
    server::Server srv(benchOptions(how.threads, how.patchRate), maps);
    std::atomic<pid_t> tid{0};
    const std::vector<int> before = bench::threadIds();
    std::thread t([&] {
        pinServer(how.threads);
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        srv.run();
    });
    // The server's threads: the first loop's, then the ones its run() started.
    while (tid == 0) std::this_thread::yield();
    std::vector<int> loops = {tid.load()};
    for (int i = 0; i < 200 && static_cast<int>(loops.size()) < how.threads; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loops = {tid.load()};
        for (int id : bench::threadIds())
            if (id != tid && std::find(before.begin(), before.end(), id) == before.end()) loops.push_back(id);
    }
    auto cpu = [loops] {
        std::vector<double> v;
        for (int id : loops) v.push_back(bench::threadCpuSeconds(id));
        return v;
    };
    std::thread perf;
    bench::LoadPlan counted = plan;
    if (how.perfSeconds > 0)
        counted.atWindowStart = [&, before = plan.atWindowStart] {
            if (before) before();
            perf = std::thread([&] { how.syscalls = countSyscalls(tid, how.perfSeconds); });
        };
    int failures = 0;
    bench::LoadResult r = bench::runLoadProcesses(srv.port(), clients, counted, cpu, &failures);
    if (perf.joinable()) perf.join();
    srv.stop();
    t.join();
    std::string who = how.threads == 1 ? "ours" : "ours-mt";
    if (how.patchRate != 20) who += "@" + std::to_string(how.patchRate); // the scaling's runs
    return finish(who.c_str(), clients, r, failures);
}

Level runCeiling(std::size_t patchBytes, double share, int clients, bench::LoadPlan plan) {
    bench::CeilingSender c(patchBytes, share);
    std::thread t([&] {
        pinServer(1);
        c.run();
    });
    clockid_t clock;
    pthread_getcpuclockid(t.native_handle(), &clock);
    auto cpu = [clock] {
        timespec ts{};
        clock_gettime(clock, &ts);
        return std::vector<double>{static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9};
    };
    plan.ceiling = true;
    int failures = 0;
    bench::LoadResult r = bench::runLoadProcesses(c.port(), clients, plan, cpu, &failures);
    c.stop();
    t.join();
    return finish("ceiling", clients, r, failures);
}

// The most clients within 60 ms p99: from `first` in steps of `coarse`, then of
// `fine` past the last that held (from 1000 again when `first` did not hold, and
// below 1000 when not even that did). A level that fails is run once more and
// counts as failed only when it fails again: on this shared machine one level in a
// few dozen fails once for reasons of its own. Each step is asked for with next(),
// so two searches can take turns level by level and see the same machine.
class CapacitySearch {
public:
    CapacitySearch(int maxClients, int first = 1000, int coarse = 1000, int fine = 250)
        : max_(maxClients), first_(first), coarse_(coarse), fine_(fine), n_(first) {
        if (n_ > max_) finishCoarse();
    }
    bool done() const { return phase_ == Phase::Done; }
    int next() const { return n_; } // the level to run now
    int best() const { return best_; }

    void result(bool held) {
        if (!held && !retried_) {
            retried_ = true; // the same level once more
            return;
        }
        retried_ = false;
        switch (phase_) {
        case Phase::Coarse:
            if (held) {
                best_ = n_;
                n_ += coarse_;
                if (n_ > max_) finishCoarse();
            } else if (best_ == 0 && first_ > 1000) {
                first_ = n_ = 1000;
            } else {
                finishCoarse();
            }
            break;
        case Phase::Fine:
            if (held) best_ = n_;
            n_ += fine_;
            if (!held || n_ >= fineEnd_ || n_ > max_) finishFine();
            break;
        case Phase::Below:
            if (held) {
                best_ = n_;
                phase_ = Phase::Done;
            } else if ((n_ -= 250) < 250) {
                phase_ = Phase::Done;
            }
            break;
        case Phase::Done: break;
        }
    }

private:
    enum class Phase { Coarse, Fine, Below, Done };
    void finishCoarse() {
        phase_ = Phase::Fine;
        n_ = best_ + fine_;
        fineEnd_ = best_ + coarse_;
        if (n_ >= fineEnd_ || n_ > max_) finishFine();
    }
    void finishFine() {
        if (best_ > 0) {
            phase_ = Phase::Done;
        } else {
            phase_ = Phase::Below;
            n_ = 750;
        }
    }

    int max_, first_, coarse_, fine_;
    int n_, best_ = 0, fineEnd_ = 0;
    Phase phase_ = Phase::Coarse;
    bool retried_ = false;
};

bool holds(const Level& l) { return l.p99ms <= 60.0; }

// Runs the search's next level and tells it the outcome; every level run is kept
// (for the plot).
template <class Run>
const Level& step(CapacitySearch& s, Run run, std::vector<Level>& levels) {
    levels.push_back(run(s.next()));
    s.result(holds(levels.back()));
    return levels.back();
}

// One search to its end.
template <class Run>
int capacity(Run run, std::vector<Level>& levels, int maxClients, int first = 1000, int coarse = 1000, int fine = 250) {
    CapacitySearch s(maxClients, first, coarse, fine);
    while (!s.done()) step(s, run, levels);
    return s.best();
}

// The clients' receive work off the server's core: a private network namespace
// whose loopback spreads received packets (receive packet steering) over CPUs of
// their own. Needs root; the benchmark re-runs itself inside the namespace (and a
// mount namespace of its own, for its own /sys).
std::string networkSetup(char** argv, const CoreLayout& cores) {
    if (std::getenv("BURROW_BENCH_NETNS")) {
        // /sys still shows the host's devices until it is mounted again inside the
        // namespace: without this the steering mask below would land on the host's lo.
        if (std::system("mount -t sysfs none /sys") != 0)
            return "private network namespace, without receive packet steering (/sys could not be mounted)";
        if (std::system("ip link set lo up") != 0) return "plain loopback (the namespace's lo did not come up)";
        // perf's system-call tracepoint lives under /sys too.
        if (std::system("mount -t tracefs tracefs /sys/kernel/tracing 2>/dev/null") != 0)
            std::printf("# tracefs could not be mounted: perf may not count system calls\n");
        unsigned long mask = 0;
        for (int c : cores.rpsCpus)
            if (c < 64) mask |= 1ul << c;
        if (mask == 0) return "private network namespace, without receive packet steering (no CPU left for it)";
        char cmd[256];
        std::snprintf(cmd, sizeof cmd, "echo %lx > /sys/class/net/lo/queues/rx-0/rps_cpus", mask);
        if (std::system(cmd) != 0) return "private network namespace, without receive packet steering";
        return "private network namespace with receive packet steering on its loopback (CPUs " + cpuList(cores.rpsCpus) +
               ")";
    }
    if (geteuid() == 0 && !std::getenv("BURROW_BENCH_NO_NETNS")) {
        setenv("BURROW_BENCH_NETNS", "1", 1);
        std::string cmd = "unshare --net --mount -- '" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
        for (int i = 1; argv[i]; ++i) cmd += std::string(" '") + argv[i] + "'";
        if (std::system(cmd.c_str()) == 0) std::exit(0);
        unsetenv("BURROW_BENCH_NETNS");
        return "plain loopback (a private network namespace could not be made)";
    }
    return "plain loopback (not root: no private network namespace)";
}

void writePlot(const std::vector<Level>& ours, const std::vector<Level>& ceiling, const std::string& network) {
    // build/bench/, beside build/bin/ where this program lives.
    std::string dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() + "/bench";
    std::filesystem::create_directories(dir);
    // One point per level: where a level was run twice (a failure confirmed or not),
    // the second run is the one that counted.
    auto sorted = [](const std::vector<Level>& runs) {
        std::map<int, Level> last;
        for (const Level& l : runs) last.insert_or_assign(l.clients, l);
        std::vector<Level> v;
        for (const auto& [n, l] : last) v.push_back(l);
        return v;
    };
    {
        std::ofstream d(dir + "/server-capacity.dat");
        for (const auto& set : {sorted(ours), sorted(ceiling)}) {
            for (const Level& l : set)
                if (l.p99ms < 1e8) d << l.clients << ' ' << l.p50ms << ' ' << l.p99ms << '\n';
            d << "\n\n";
        }
    }
    std::ofstream g(dir + "/server-capacity.gp");
    g << "set terminal pngcairo size 960,600 font ',11'\n"
      << "set output '" << dir << "/server-capacity.png'\n"
      << "set title \"Move-to-patch latency against players, one core\\n" << network << "\" noenhanced\n"
      << "set xlabel 'players'\nset ylabel 'ms'\nset key top left\nset grid\nset yrange [0:150]\n"
      << "set arrow from graph 0, first 60 to graph 1, first 60 nohead dt 2 lc rgb '#aa0000'\n"
      << "plot '" << dir << "/server-capacity.dat' index 0 using 1:3 with linespoints lw 2 title 'our server p99', \\\n"
      << "     '' index 0 using 1:2 with linespoints dt 3 title 'our server p50', \\\n"
      << "     '' index 1 using 1:3 with linespoints lw 2 title 'ceiling sender p99', \\\n"
      << "     '' index 1 using 1:2 with linespoints dt 3 title 'ceiling sender p50'\n";
    g.close();
    if (std::system(("gnuplot '" + dir + "/server-capacity.gp' 2>/dev/null").c_str()) == 0)
        std::printf("# plot: %s/server-capacity.png\n", dir.c_str());
    else
        std::printf("# plot: gnuplot failed; the data is in %s/server-capacity.dat\n", dir.c_str());
}

} // namespace

int main(int argc, char** argv) {
    // Tens of thousands of server sockets live in this process (the clients' live in
    // the burrow-loadgen processes, which raise their own limit): as root the hard
    // limit goes up too.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        rlimit raised{1 << 20, 1 << 20};
        if (files.rlim_max >= raised.rlim_max || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }
    int maxClients = envInt("BURROW_BENCH_MAX", 40000);
    // Each client is one descriptor in this process (the server's end of its socket).
    rlimit fds{};
    if (getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur != RLIM_INFINITY)
        maxClients = std::min<int>(maxClients, static_cast<int>(fds.rlim_cur - 1000) / 250 * 250);
    const CoreLayout cores = coreLayout(maxClients);
    const std::string network = networkSetup(argv, cores);
    std::printf("# network: %s\n", network.c_str());
    std::printf("# cores: server loops on CPU %s (one-core runs on CPU 0), burrow-loadgen processes on CPUs %s, "
                "receive packet steering on CPUs %s\n",
                cpuList(std::vector<int>{0, cores.serverCpus - 1}).c_str(), cpuList(cores.loadCpus).c_str(),
                network.find("receive packet steering on") != std::string::npos ? cpuList(cores.rpsCpus).c_str()
                                                                                 : "none");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* src = std::getenv("BURROW_SOURCE_DIR");
    server::MapSet maps = server::loadMaps(std::string(src ? src : BURROW_SOURCE_DIR_DEFAULT) + "/maps");
    const int clientThreads = std::max(1, std::min(8, static_cast<int>(std::thread::hardware_concurrency()) - 1));
    std::printf("# at most %d clients (the descriptor limit)\n", maxClients);
    bench::LoadPlan plan;
    plan.cpus = cores.loadCpus;
    // While profiling: a command run in the background over every window (perf on the
    // server's CPU, say), with the window's length in $BURROW_WINDOW_SECONDS.
    if (const char* cmd = std::getenv("BURROW_BENCH_WINDOW_CMD"); cmd && *cmd)
        plan.atWindowStart = [seconds = plan.measureSeconds] {
            const std::string line =
                "BURROW_WINDOW_SECONDS=" + std::to_string(seconds) + " sh -c \"$BURROW_BENCH_WINDOW_CMD\" &";
            [[maybe_unused]] int rc = std::system(line.c_str());
        };

    // While iterating: BURROW_BENCH_PARTS (some of ours,ceiling,mt,perf; default all),
    // BURROW_BENCH_FIRST (first level of the one-core searches), BURROW_BENCH_ONE (the
    // one-core figure to assume when "ours" is not run), BURROW_BENCH_MAX (the most
    // clients), BURROW_BENCH_WINDOW_CMD (a shell command run over every measuring
    // window, e.g. perf on CPU 0).
    const std::string parts = std::getenv("BURROW_BENCH_PARTS") ? std::getenv("BURROW_BENCH_PARTS") : "ours,ceiling,mt,perf";
    auto part = [&](const char* name) { return parts.find(name) != std::string::npos; };
    const int first = envInt("BURROW_BENCH_FIRST", 1000);

    // One core: our server and the bare ceiling sender with patches of the same size
    // and rate as ours, the two searches taking turns level by level so that both
    // see the machine in the same state.
    std::vector<Level> ours, ceiling;
    OurRun one;
    // Our patches' payload size (the clients read a code frame of 1 byte and a payload
    // per patch) and how many there were: the share of a room's ticks (20 a second)
    // that sent one, from a level of ours.
    struct PatchShape {
        std::size_t bytes = 64;
        double share = 1.0;
    };
    auto shapeOf = [](const Level& l) {
        PatchShape p;
        const bench::LoadResult& g = l.load;
        if (g.framesIn == 0 || g.seconds <= 0 || l.clients <= 0) return p;
        p.bytes = static_cast<std::size_t>(
            std::max(1.0, 2.0 * static_cast<double>(g.bytesIn) / static_cast<double>(g.framesIn) - 1));
        p.share = std::min(1.0, static_cast<double>(g.framesIn) / 2.0 / (l.clients * g.seconds * 20.0));
        return p;
    };
    PatchShape shape; // from the last level of ours that held
    CapacitySearch oursSearch(maxClients, first), ceilingSearch(maxClients, first);
    const bool runOursOne = part("ours"), runCeiling1 = part("ceiling");
    while ((runOursOne && !oursSearch.done()) || (runCeiling1 && !ceilingSearch.done())) {
        if (runOursOne && !oursSearch.done()) {
            const Level& l = step(oursSearch, [&](int n) { return runOurs(maps, n, plan, one); }, ours);
            if (holds(l)) shape = shapeOf(l);
        }
        if (runCeiling1 && !ceilingSearch.done())
            step(ceilingSearch, [&](int n) { return runCeiling(shape.bytes, shape.share, n, plan); }, ceiling);
    }
    const int best = runOursOne ? oursSearch.best() : envInt("BURROW_BENCH_ONE", 1000);
    const int raw = runCeiling1 ? ceilingSearch.best() : 0;
    if (ours.empty()) ours.push_back({best, 0, 0, {}});
    Level ref = ours.front();
    for (const Level& l : ours)
        if (l.clients <= best && holds(l)) ref = l;
    const bench::LoadResult& g = ref.load;
    const PatchShape refShape = shapeOf(ref);
    std::printf("# patch payload %zu bytes on average, a patch on %.0f%% of the ticks (ceiling runs used the last "
                "level of ours that held)\n",
                refShape.bytes, 100 * refShape.share);

    // The CPUs set aside for server loops, but no more loops than this process can
    // fill to their goal (0.8 x the one-core figure each) within its descriptors:
    // every client is one descriptor here, and the hard limit may not be raisable.
    int threads = cores.serverCpus;
    while (threads > 2 && 0.8 * best * threads > maxClients) --threads;
    if (threads < cores.serverCpus)
        std::printf("# all cores: %d loops, not %d: %d clients (the descriptor limit) would not fill %d loops to "
                    "their goal\n",
                    threads, cores.serverCpus, maxClients, cores.serverCpus);
    // The search starts at half of what the loops would hold at the one-core figure
    // and grows in steps of 2000, then 500.
    std::vector<Level> multi;
    OurRun mt;
    mt.threads = threads;
    const int all = part("mt") ? capacity([&](int n) { return runOurs(maps, n, plan, mt); }, multi, maxClients,
                                          std::max(1000, best * threads / 2 / 1000 * 1000), 2000, 500)
                               : 0;
    const bool capped = all > 0 && all + 500 > maxClients;

    // The scaling itself. When the loops would hold more players at the game's rate
    // than this process has descriptors for, it is measured at a higher patch rate
    // instead (each player costs more, so fewer fill a core), on one loop and on all
    // of them alike: the rate goes up until the goal's level for all the loops fits
    // under the descriptors.
    auto fits = [&](int one) { return 0.8 * one * threads <= 0.95 * maxClients; };
    int scaleRate = 20, scaleOne = best, scaleAll = all;
    bool scaleCapped = capped;
    if (!fits(best) && part("mt")) {
        std::vector<Level> scaleLevels;
        OurRun a;
        while (!fits(scaleOne) && scaleRate < 200) {
            scaleRate += 20;
            a.patchRate = scaleRate;
            scaleOne = capacity([&](int n) { return runOurs(maps, n, plan, a); }, scaleLevels, maxClients,
                                std::max(1000, scaleOne / 2 / 1000 * 1000));
        }
        OurRun b = a;
        b.threads = threads;
        scaleAll = capacity([&](int n) { return runOurs(maps, n, plan, b); }, scaleLevels, maxClients,
                            std::max(1000, scaleOne * threads / 2 / 1000 * 1000), 2000, 500);
        scaleCapped = scaleAll > 0 && scaleAll + 500 > maxClients;
    }

    // System calls per client and tick, at three quarters of the one-core capacity.
    OurRun counted;
    counted.perfSeconds = 2.0;
    const int atClients = std::max(250, best * 3 / 4 / 250 * 250);
    if (part("perf")) runOurs(maps, atClients, plan, counted);
    const double perTick = counted.syscalls >= 0 ? static_cast<double>(counted.syscalls) /
                                                       (static_cast<double>(atClients) * 20.0 * counted.perfSeconds)
                                                 : -1;

    writePlot(ours, ceiling, network);
    std::printf("FIGURE clients_one_core %d clients\n", best);
    std::printf("FIGURE move_to_patch_p99_ms %.1f ms\n", ref.p99ms);
    std::printf("# ceiling sender (%s): %d clients on one core\n", "io_uring", raw);
    std::printf("RATIO raw_ceiling_vs_server_capacity %.2f\n", best > 0 ? static_cast<double>(raw) / best : 0.0);
    std::printf("FIGURE clients_all_cores %d clients (%d threads%s)\n", all, threads,
                capped ? "; every level up to the descriptor limit held" : "");
    std::string scaleHow;
    if (scaleRate != 20)
        scaleHow = "; measured at " + std::to_string(scaleRate) + " patches a second, where one loop held " +
                   std::to_string(scaleOne) + " and " + std::to_string(threads) + " held " + std::to_string(scaleAll) +
                   ": at 20 they would need more descriptors than this process may have";
    std::printf("RATIO threads_scale_vs_one %.2f (%d threads; goal at least %.1f%s%s)\n",
                scaleOne > 0 ? static_cast<double>(scaleAll) / scaleOne : 0.0, threads, 0.8 * threads,
                scaleHow.c_str(), scaleCapped ? "; at least this: capped by descriptors" : "");
    if (perTick >= 0)
        std::printf("FIGURE syscalls_per_client_tick %.2f (perf, %d clients, first server thread)\n", perTick, atClients);
    else
        std::printf("FIGURE syscalls_per_client_tick n/a (perf stat is not allowed here)\n");
    std::fflush(stdout);
    if (std::getenv("BURROW_BENCH_CAPACITY_ONLY")) return 0;

    // Per-message cost: server CPU per WebSocket frame, ours at the reference level
    // against an echo of frames of the same average size.
    double ourFrames = static_cast<double>(g.framesIn + g.framesOut);
    double ourCost = ourFrames > 0 ? g.serverCpuSeconds / ourFrames : 0;
    std::size_t size = ourFrames > 0 ? static_cast<std::size_t>(static_cast<double>(g.bytesIn + g.bytesOut) / ourFrames) : 32;
    bench::EchoServer echo;
    std::thread et([&] {
        pinServer(1);
        echo.run();
    });
    clockid_t ecpu;
    pthread_getcpuclockid(et.native_handle(), &ecpu);
    bench::LoadResult e = bench::runEchoLoad(echo.port(), 500, clientThreads, std::max<std::size_t>(size, 1), 3.0, ecpu);
    echo.stop();
    et.join();
    double echoFrames = static_cast<double>(e.framesIn + e.framesOut);
    double echoCost = echoFrames > 0 ? e.serverCpuSeconds / echoFrames : 0;
    std::printf("# per frame: ours %.2f us (%zu bytes average), raw echo %.2f us\n", ourCost * 1e6, size,
                echoCost * 1e6);
    std::printf("RATIO server_msg_vs_raw_echo %.2f\n", echoCost > 0 ? ourCost / echoCost : 0.0);

    // One address floods connections, rooms and seats; newcomers and seated players
    // from other addresses must not notice.
    bench::FloodResult f = bench::runFlood(maps, 8.0);
    std::printf("# flood: %llu attempts from one address, %llu refused; %d of %d newcomers joined; %zu patch intervals; "
                "server cpu %.0f%%\n",
                f.floodAttempts, f.floodRefused, f.newcomersJoined, f.newcomers, f.intervals, f.serverCpuPercent);
    std::printf("FIGURE newcomer_join_p99_ms_under_flood %.1f ms\n", f.newcomerJoinP99Ms);
    std::printf("FIGURE player_patch_p99_ms_under_flood %.1f ms\n", f.patchIntervalP99Ms);
    return 0;
}
