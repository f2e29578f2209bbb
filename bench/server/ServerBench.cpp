// bench-server: what one server thread holds, and all of them, in running matches.
// Google Benchmark times the encoder and the message reader; then loads of players
// in rooms of five that play whole matches (short lion countdown, catches, matches
// ending, the players going on to new rooms), run by burrow-loadgen processes pinned
// to CPUs of their own (in a private network namespace with receive packet steering
// when root, else on plain loopback), find the most clients one server thread keeps
// within 60 ms move-to-patch at p99 over a 30 s hold (the last level 120 s); the same
// for the bare ceiling sender shaped like the matches' traffic of the same run, and
// for several event loops; perf counts the system calls per client and tick; a
// gnuplot picture of latency against players lands in build/bench/. A level counts
// only when its load played: every room in a match, at least 19.5 patches per player
// a second, no message ignored by the server; a run where the load does not play
// prints no figure and fails. A plain Beast echo of same-sized messages gives the
// per-message cost ratio.
#include "bench/loadgen/ClientMessages.h"
#include "bench/server/AdmissionBench.h"
#include "bench/server/BenchMachine.h"
#include "bench/server/CapacityPlot.h"
#include "bench/server/CapacitySearch.h"
#include "bench/server/CeilingSender.h"
#include "bench/server/EchoServer.h"
#include "bench/server/FloodBench.h"
#include "bench/server/LoadClients.h"
#include "bench/server/LoadProcesses.h"
#include "server/Server.h"
#include "server/room/ClientMessage.h"
#include "server/room/StateEncoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using bench::CapacitySearch;
using bench::envDouble;
using bench::envInt;

bench::CoreLayout gCores; // set once by main

// What a match-playing load must show for a level of ours to count.
constexpr double kMinPatchesPerPlayerSecond = 19.5;

void BM_EncodePatchRoomOfFive(benchmark::State& st)
{
    server::StateRecord s;
    for (int i = 0; i < 5; ++i)
        s.players.add("session" + std::to_string(i)).set_name("Player");
    for (int i = 0; i < 6; ++i)
        s.mushrooms.add("m" + std::to_string(i)).set_type(1);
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

void BM_ParseMoveMessage(benchmark::State& st)
{
    const std::string m = loadgen::moveMessage("t1234_56", 0.2f, -0.2f);
    for (auto _ : st)
        benchmark::DoNotOptimize(server::parseClientMessage(m.data(), m.size()));
}
BENCHMARK(BM_ParseMoveMessage);

struct Level {
    int clients;
    double p50ms, p99ms;
    bench::LoadResult load;
    double patchRate = 0;                  // patches per player per second
    double drawnP50 = 1e9, drawnP99 = 1e9; // for the picture: measured whenever every player joined and stayed
};

double patchRate(const bench::LoadResult& r, int clients)
{
    return clients > 0 && r.seconds > 0 ? static_cast<double>(r.patches) / (clients * r.seconds) : 0;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 1e9;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// A level holds when every player joined, none was lost, p99 stays within 60 ms,
// and (for a match-playing load) the load played: every room ran a match in the
// window, the players saw at least 19.5 patches a second, the server ignored nothing.
// minRate: the patches per player a second the level must see (0: not a match load).
Level finish(const char* who, int clients, const bench::LoadResult& r, int failures, double minRate)
{
    const bool matches = minRate > 0;
    const double rate = patchRate(r, clients);
    const bool played = !matches || (r.idle == 0 && rate >= minRate && r.ignored == 0);
    const bool whole = r.joined == clients && failures == 0 && played;
    double p99v = whole ? quantile(r.latenciesMs, 0.99) : 1e9;
    double p50v = whole ? quantile(r.latenciesMs, 0.5) : 1e9;
    std::string cpu;
    for (double c : r.serverThreadCpu)
        cpu += (cpu.empty() ? "" : "/") + std::to_string(static_cast<int>(100 * c + 0.5));
    std::printf("# %-7s %5d clients (%d joined, %d failed): move-to-patch p50 %.1f ms, p99 %.1f ms over %zu moves, "
                "server cpu %s%%\n",
                who, clients, r.joined, failures, quantile(r.latenciesMs, 0.5), quantile(r.latenciesMs, 0.99),
                r.latenciesMs.size(), cpu.c_str());
    if (matches)
        std::printf("#         %.2f patches per player a second; matches %d started, %d ended (%d animals caught); "
                    "%d players rejoined; %d in rooms without a match; %lld messages ignored%s\n",
                    rate, r.matchesStarted, r.matchesEnded, r.caught, r.rejoins, r.idle, r.ignored,
                    played ? "" : ": the load did not play, the level does not count");
    else
        std::printf("#         %.2f patches per player a second\n", rate);
    std::fflush(stdout);
    const bool seated = r.joined == clients && failures == 0;
    return {clients,
            p50v,
            p99v,
            r,
            rate,
            seated ? quantile(r.latenciesMs, 0.5) : 1e9,
            seated ? quantile(r.latenciesMs, 0.99) : 1e9};
}

server::ServerOptions benchOptions(int threads, int patchRate)
{
    server::ServerOptions o;
    o.patchRateHz = patchRate;
    o.port = 0;
    o.quiet = true;
    o.threads = threads;
    // Matches as players play them: a short countdown, then the lion hunts; a match
    // ends by the clock or when all are caught, and its players go on to a new room.
    o.room.matchSeconds = envInt("BURROW_BENCH_MATCH_SECONDS", 60);
    o.room.lionCountdown = envInt("BURROW_BENCH_LION_COUNTDOWN", 2);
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
long countSyscalls(pid_t tid, double seconds)
{
    std::string cmd = "perf stat -x, -e raw_syscalls:sys_enter -t " + std::to_string(tid) + " -- sleep " +
                      std::to_string(seconds) + " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char line[512];
    long n = -1;
    while (std::fgets(line, sizeof line, p))
        if (std::strstr(line, "raw_syscalls:sys_enter"))
            n = std::atol(line);
    pclose(p);
    return n;
}

struct OurRun {
    int threads = 1;
    int patchRate = 20;     // patches a room sends a second (the game's rate is 20)
    double perfSeconds = 0; // > 0: count the first thread's system calls while measuring
    long syscalls = -1;
};

Level runOurs(const server::MapSet& maps, int clients, const bench::LoadPlan& plan, OurRun& how)
{
    server::Server srv(benchOptions(how.threads, how.patchRate), maps);
    std::atomic<pid_t> tid{0};
    const std::vector<int> before = bench::threadIds();
    std::thread t([&] {
        bench::pinServer(gCores, how.threads);
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        srv.run();
    });
    // The server's threads: the first loop's, then the ones its run() started.
    while (tid == 0)
        std::this_thread::yield();
    std::vector<int> loops = {tid.load()};
    for (int i = 0; i < 200 && static_cast<int>(loops.size()) < how.threads; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loops = {tid.load()};
        for (int id : bench::threadIds())
            if (id != tid && std::find(before.begin(), before.end(), id) == before.end())
                loops.push_back(id);
    }
    auto cpu = [loops] {
        std::vector<double> v;
        for (int id : loops)
            v.push_back(bench::threadCpuSeconds(id));
        return v;
    };
    std::thread perf;
    bench::LoadPlan counted = plan;
    if (how.perfSeconds > 0)
        counted.atWindowStart = [&, before = plan.atWindowStart] {
            if (before)
                before();
            perf = std::thread([&] { how.syscalls = countSyscalls(tid, how.perfSeconds); });
        };
    int failures = 0;
    bench::LoadResult r = bench::runLoadProcesses(srv.port(), clients, counted, cpu, &failures);
    if (perf.joinable())
        perf.join();
    srv.stop();
    t.join();
    std::string who = how.threads == 1 ? "ours" : "ours-mt";
    if (how.patchRate != 20)
        who += "@" + std::to_string(how.patchRate); // the scaling's runs
    return finish(who.c_str(), clients, r, failures, kMinPatchesPerPlayerSecond * how.patchRate / 20.0);
}

Level runCeiling(std::size_t patchBytes, double share, int clients, bench::LoadPlan plan)
{
    bench::CeilingSender c(patchBytes, share);
    std::thread t([&] {
        bench::pinServer(gCores, 1);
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
    return finish("ceiling", clients, r, failures, 0);
}

bool holds(const Level& l) { return l.p99ms <= 60.0; }

// Runs the search's next level and tells it the outcome; every level run is kept
// (for the plot).
template <class Run>
const Level& step(CapacitySearch& s, Run run, std::vector<Level>& levels)
{
    levels.push_back(run(s.next()));
    s.result(holds(levels.back()));
    return levels.back();
}

// One search to its end.
template <class Run>
int capacity(Run run, std::vector<Level>& levels, int maxClients, int first = 1000, int coarse = 1000, int fine = 250)
{
    CapacitySearch s(maxClients, first, coarse, fine);
    while (!s.done())
        step(s, run, levels);
    return s.best();
}

} // namespace

int main(int argc, char** argv)
{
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
    gCores = bench::coreLayout(maxClients);
    const bench::CoreLayout& cores = gCores;
    const std::string network = bench::networkSetup(argv, cores);
    std::printf("# network: %s\n", network.c_str());
    std::printf("# cores: server loops on CPU %s (one-core runs on CPU %d), burrow-loadgen processes on CPUs %s, "
                "receive packet steering on CPUs %s\n",
                bench::cpuList(cores.serverCpus).c_str(), cores.serverCpus.front(),
                bench::cpuList(cores.loadCpus).c_str(),
                network.find("receive packet steering on") != std::string::npos ? bench::cpuList(cores.rpsCpus).c_str()
                                                                                : "none");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* src = std::getenv("BURROW_SOURCE_DIR");
    server::MapSet maps = server::loadMaps(std::string(src ? src : BURROW_SOURCE_DIR_DEFAULT) + "/maps");
    const int clientThreads = std::max(1, std::min(8, static_cast<int>(std::thread::hardware_concurrency()) - 1));
    std::printf("# at most %d clients (the descriptor limit)\n", maxClients);
    // Each level: the players join, the matches start, a warm-up, then the hold; the
    // level that gives the figure is held once more for the final hold. Every room's
    // first match is cut short at a random moment within a match length, so that
    // from then on matches end and rooms fill again spread out over time, as on a
    // server that has run for a while.
    bench::LoadPlan plan;
    plan.cpus = cores.loadCpus;
    plan.warmupSeconds = envDouble("BURROW_BENCH_WARMUP", 5);
    plan.measureSeconds = envDouble("BURROW_BENCH_HOLD", 30);
    plan.staggerSeconds = envInt("BURROW_BENCH_MATCH_SECONDS", 60);
    const double finalHold = envDouble("BURROW_BENCH_FINAL_HOLD", 120);
    std::printf("# matches of %d s, lion countdown %d s; each level held %.0f s after a %.0f s warm-up, the final "
                "level %.0f s\n",
                envInt("BURROW_BENCH_MATCH_SECONDS", 60), envInt("BURROW_BENCH_LION_COUNTDOWN", 2), plan.measureSeconds,
                plan.warmupSeconds, finalHold);
    // While profiling: a command run in the background over every window (perf on the
    // server's CPU, say), with the window's length in $BURROW_WINDOW_SECONDS.
    if (const char* cmd = std::getenv("BURROW_BENCH_WINDOW_CMD"); cmd && *cmd)
        plan.atWindowStart = [seconds = plan.measureSeconds] {
            const std::string line =
                "BURROW_WINDOW_SECONDS=" + std::to_string(seconds) + " sh -c \"$BURROW_BENCH_WINDOW_CMD\" &";
            [[maybe_unused]] int rc = std::system(line.c_str());
        };
    bench::LoadPlan finalPlan = plan;
    finalPlan.measureSeconds = finalHold;

    // While iterating: BURROW_BENCH_PARTS (some of ours,ceiling,mt,perf; default all),
    // BURROW_BENCH_FIRST (first level of the one-core searches), BURROW_BENCH_ONE (the
    // one-core figure to assume when "ours" is not run), BURROW_BENCH_MAX (the most
    // clients), BURROW_BENCH_HOLD, BURROW_BENCH_FINAL_HOLD and BURROW_BENCH_WARMUP
    // (seconds), BURROW_BENCH_MATCH_SECONDS and BURROW_BENCH_LION_COUNTDOWN (the
    // matches), BURROW_BENCH_WINDOW_CMD (a shell command run over every measuring
    // window, e.g. perf on the server's CPU).
    const std::string parts =
        std::getenv("BURROW_BENCH_PARTS") ? std::getenv("BURROW_BENCH_PARTS") : "ours,ceiling,mt,perf";
    auto part = [&](const char* name) { return parts.find(name) != std::string::npos; };
    const int first = envInt("BURROW_BENCH_FIRST", 1000);

    // One core: our server and the bare ceiling sender shaped like our matches'
    // traffic, the two searches taking turns level by level so that both see the
    // machine in the same state.
    std::vector<Level> ours, ceiling;
    OurRun one;
    // Our patches' payload size (the clients read a code frame of 1 byte and a payload
    // per patch) and how many there were: the share of a room's ticks (20 a second)
    // that sent one, from a level of ours in running matches.
    struct PatchShape {
        std::size_t bytes = 64;
        double share = 1.0;
    };
    auto shapeOf = [](const Level& l) {
        PatchShape p;
        const bench::LoadResult& g = l.load;
        if (g.framesIn == 0 || g.seconds <= 0 || l.clients <= 0)
            return p;
        p.bytes = static_cast<std::size_t>(
            std::max(1.0, 2.0 * static_cast<double>(g.bytesIn) / static_cast<double>(g.framesIn) - 1));
        p.share = std::min(1.0, l.patchRate / 20.0);
        return p;
    };
    PatchShape shape; // from the last level of ours that held
    CapacitySearch oursSearch(maxClients, first), ceilingSearch(maxClients, first);
    const bool runOursOne = part("ours"), runCeiling1 = part("ceiling");
    while ((runOursOne && !oursSearch.done()) || (runCeiling1 && !ceilingSearch.done())) {
        if (runOursOne && !oursSearch.done()) {
            const Level& l = step(
                oursSearch, [&](int n) { return runOurs(maps, n, plan, one); }, ours);
            if (holds(l))
                shape = shapeOf(l);
        }
        if (runCeiling1 && !ceilingSearch.done())
            step(
                ceilingSearch, [&](int n) { return runCeiling(shape.bytes, shape.share, n, plan); }, ceiling);
    }
    // The final hold: the best level of each search held for longer; one that does
    // not hold steps down until one does.
    auto confirm = [&](int level, auto run, std::vector<Level>& levels) {
        for (int tries = 0; level > 0 && tries < 4; ++tries, level -= 250) {
            std::printf("# final hold: %d clients for %.0f s\n", level, finalHold);
            levels.push_back(run(level));
            if (holds(levels.back()))
                return level;
        }
        return 0;
    };
    int best = runOursOne ? oursSearch.best() : envInt("BURROW_BENCH_ONE", 1000);
    if (runOursOne && best > 0)
        best = confirm(
            best, [&](int n) { return runOurs(maps, n, finalPlan, one); }, ours);
    int raw = runCeiling1 ? ceilingSearch.best() : 0;
    if (runCeiling1 && raw > 0)
        raw = confirm(
            raw, [&](int n) { return runCeiling(shape.bytes, shape.share, n, finalPlan); }, ceiling);
    if (ours.empty())
        ours.push_back({best, 0, 0, {}});
    Level ref = ours.front();
    for (const Level& l : ours)
        if (l.clients == best && holds(l))
            ref = l; // the final hold's run
    const bench::LoadResult& g = ref.load;
    const PatchShape refShape = shapeOf(ref);
    std::printf("# running matches: patch payload %zu bytes on average, a patch on %.0f%% of the ticks; the ceiling "
                "sender sent patches of %zu bytes on %.0f%% of the ticks (from the last level of ours that held)\n",
                refShape.bytes, 100 * refShape.share, shape.bytes, 100 * shape.share);
    // A load that did not play gives no figure: messages the server ignored at any
    // level, or no level of ours that held in running matches.
    std::string refused;
    for (const Level& l : ours)
        if (runOursOne && l.load.ignored != 0)
            refused = l.load.ignored < 0 ? "the server's ignored-message count could not be read"
                                         : "the server ignored messages of the load";
    if (runOursOne && best == 0)
        refused = "no level of ours held with every room in a running match";
    if (!refused.empty()) {
        std::printf("# no figures: %s\n", refused.c_str());
        std::fflush(stdout);
        return 1;
    }

    // The CPUs set aside for server loops, but no more loops than this process can
    // fill to their goal (0.8 x the one-core figure each) within its descriptors:
    // every client is one descriptor here, and the hard limit may not be raisable.
    const int serverCpus = static_cast<int>(cores.serverCpus.size());
    int threads = serverCpus;
    while (threads > 2 && 0.8 * best * threads > maxClients)
        --threads;
    if (threads < serverCpus)
        std::printf("# all cores: %d loops, not %d: %d clients (the descriptor limit) would not fill %d loops to "
                    "their goal\n",
                    threads, serverCpus, maxClients, serverCpus);
    const bool runMt = part("mt") && threads > 1;
    if (part("mt") && !runMt)
        std::printf("# all cores: one server CPU only, no loops to scale over\n");
    // The search starts at half of what the loops would hold at the one-core figure
    // and grows in steps of 2000, then 500.
    std::vector<Level> multi;
    OurRun mt;
    mt.threads = threads;
    const int all = runMt ? capacity([&](int n) { return runOurs(maps, n, plan, mt); }, multi, maxClients,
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
    if (!fits(best) && runMt) {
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
    if (part("perf"))
        runOurs(maps, atClients, plan, counted);
    const double perTick = counted.syscalls >= 0 ? static_cast<double>(counted.syscalls) /
                                                       (static_cast<double>(atClients) * 20.0 * counted.perfSeconds)
                                                 : -1;

    auto points = [](const std::vector<Level>& levels) {
        std::vector<bench::PlotPoint> v;
        for (const Level& l : levels)
            v.push_back({l.clients, l.drawnP50, l.drawnP99});
        return v;
    };
    bench::writePlot(points(ours), points(ceiling),
                     "Move-to-patch latency against players in running matches, one core\\n" + network);
    std::printf("FIGURE clients_one_core %d clients (running matches, held %.0f s)\n", best, finalHold);
    std::printf("FIGURE move_to_patch_p99_ms %.1f ms\n", ref.p99ms);
    std::printf("FIGURE patches_per_client_s %.2f\n", ref.patchRate);
    std::printf("FIGURE ignored_messages %lld\n", std::max(0LL, g.ignored));
    std::printf("# ceiling sender (%s, shaped like the matches: %zu-byte patches on %.0f%% of the ticks): %d clients "
                "on one core\n",
                "io_uring", shape.bytes, 100 * shape.share, raw);
    std::printf("RATIO raw_ceiling_vs_server_capacity %.2f\n", best > 0 ? static_cast<double>(raw) / best : 0.0);
    if (runMt)
        std::printf("FIGURE clients_all_cores %d clients (%d threads%s)\n", all, threads,
                    capped ? "; every level up to the descriptor limit held" : "");
    std::string scaleHow;
    if (scaleRate != 20)
        scaleHow = "; measured at " + std::to_string(scaleRate) + " patches a second, where one loop held " +
                   std::to_string(scaleOne) + " and " + std::to_string(threads) + " held " + std::to_string(scaleAll) +
                   ": at 20 they would need more descriptors than this process may have";
    if (runMt)
        std::printf("RATIO threads_scale_vs_one %.2f (%d threads; goal at least %.1f%s%s)\n",
                    scaleOne > 0 ? static_cast<double>(scaleAll) / scaleOne : 0.0, threads, 0.8 * threads,
                    scaleHow.c_str(), scaleCapped ? "; at least this: capped by descriptors" : "");
    if (perTick >= 0)
        std::printf("FIGURE syscalls_per_client_tick %.2f (perf, %d clients, first server thread)\n", perTick,
                    atClients);
    else if (part("perf"))
        std::printf("FIGURE syscalls_per_client_tick n/a (perf stat is not allowed here)\n");
    std::fflush(stdout);
    if (std::getenv("BURROW_BENCH_CAPACITY_ONLY"))
        return 0;

    // Per-message cost: server CPU per WebSocket frame, ours at the reference level
    // against an echo of frames of the same average size.
    double ourFrames = static_cast<double>(g.framesIn + g.framesOut);
    double ourCost = ourFrames > 0 ? g.serverCpuSeconds / ourFrames : 0;
    std::size_t size =
        ourFrames > 0 ? static_cast<std::size_t>(static_cast<double>(g.bytesIn + g.bytesOut) / ourFrames) : 32;
    bench::EchoServer echo;
    std::thread et([&] {
        bench::pinServer(gCores, 1);
        echo.run();
    });
    clockid_t ecpu;
    pthread_getcpuclockid(et.native_handle(), &ecpu);
    bench::LoadResult e =
        bench::runEchoLoad(echo.port(), 500, clientThreads, std::max<std::size_t>(size, 1), 3.0, ecpu);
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
    std::printf(
        "# flood: %llu attempts from one address, %llu refused; %d of %d newcomers joined; %zu patch intervals; "
        "server cpu %.0f%%\n",
        f.floodAttempts, f.floodRefused, f.newcomersJoined, f.newcomers, f.intervals, f.serverCpuPercent);
    std::printf("FIGURE newcomer_join_p99_ms_under_flood %.1f ms\n", f.newcomerJoinP99Ms);
    std::printf("FIGURE player_patch_p99_ms_under_flood %.1f ms\n", f.patchIntervalP99Ms);
    bench::printAdmissionFigures(maps); // shared addresses, id guessing, slow connections
    return 0;
}
