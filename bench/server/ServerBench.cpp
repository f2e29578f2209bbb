// bench-server: what one server thread holds, and all of them. Google Benchmark
// times the encoder and the message reader; then loads of players in rooms of five
// (in a private network namespace with receive packet steering when root, else on
// plain loopback) find the most clients one server thread keeps within 60 ms
// move-to-patch at p99, the same for the bare ceiling sender in the same run, and
// for several event loops; perf counts the system calls per client and tick; a
// gnuplot picture of latency against players lands in build/bench/. A plain Beast
// echo of same-sized messages gives the per-message cost ratio.
#include "bench/server/CeilingSender.h"
#include "bench/server/EchoServer.h"
#include "bench/server/FloodBench.h"
#include "bench/server/LoadClients.h"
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

Level finish(const char* who, int clients, const bench::LoadResult& r) {
    double p99v = r.joined == clients ? quantile(r.latenciesMs, 0.99) : 1e9;
    double p50v = r.joined == clients ? quantile(r.latenciesMs, 0.5) : 1e9;
    std::printf("# %-7s %5d clients (%d joined): move-to-patch p50 %.1f ms, p99 %.1f ms over %zu moves, "
                "first thread's cpu %.0f%%\n",
                who, clients, r.joined, p50v, p99v, r.latenciesMs.size(), 100 * r.serverCpuSeconds / r.seconds);
    std::fflush(stdout);
    return {clients, p50v, p99v, r};
}

server::ServerOptions benchOptions(int threads) {
    server::ServerOptions o;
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
    double perfSeconds = 0; // > 0: count the first thread's system calls while measuring
    long syscalls = -1;
};

Level runOurs(const server::MapSet& maps, int clients, int clientThreads, OurRun& how) {
    server::Server srv(benchOptions(how.threads), maps);
    std::atomic<pid_t> tid{0};
    std::thread t([&] {
        pinServer(how.threads);
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        srv.run();
    });
    clockid_t cpu;
    pthread_getcpuclockid(t.native_handle(), &cpu);
    std::thread perf;
    if (how.perfSeconds > 0)
        perf = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(2.2 + 0.005 * clients / 100)); // setup
            while (tid == 0) std::this_thread::yield();
            how.syscalls = countSyscalls(tid, how.perfSeconds);
        });
    bench::LoadResult r = bench::runGameLoad(srv.port(), clients, clientThreads, 1.0, 3.0, cpu, true, how.threads);
    if (perf.joinable()) perf.join();
    srv.stop();
    t.join();
    return finish(how.threads == 1 ? "ours" : "ours-mt", clients, r);
}

Level runCeiling(std::size_t patchBytes, int clients, int clientThreads) {
    bench::CeilingSender c(patchBytes);
    std::thread t([&] {
        pinServer(1);
        c.run();
    });
    clockid_t cpu;
    pthread_getcpuclockid(t.native_handle(), &cpu);
    bench::LoadResult r = bench::runGameLoad(c.port(), clients, clientThreads, 1.0, 3.0, cpu, false, 1);
    c.stop();
    t.join();
    return finish("ceiling", clients, r);
}

// The most clients within 60 ms p99: steps of 1000, then of 250 past the last
// that held. Every level run is kept for the plot.
template <class Run>
int capacity(Run run, std::vector<Level>& levels, int maxClients) {
    int best = 0;
    for (int n = 1000; n <= maxClients; n += 1000) {
        Level l = run(n);
        levels.push_back(l);
        if (l.p99ms > 60.0) break;
        best = n;
    }
    for (int n = best + 250; n < best + 1000 && n <= maxClients; n += 250) {
        Level l = run(n);
        levels.push_back(l);
        if (l.p99ms > 60.0) break;
        best = n;
    }
    if (best == 0) { // not even 1000: look below
        for (int n = 750; n >= 250; n -= 250) {
            Level l = run(n);
            levels.push_back(l);
            if (l.p99ms <= 60.0) return n;
        }
    }
    return best;
}

// The clients' receive work off the server's core: a private network namespace
// whose loopback spreads received packets (receive packet steering) over the
// client CPUs. Needs root; the benchmark re-runs itself inside the namespace.
std::string networkSetup(char** argv) {
    if (std::getenv("BURROW_BENCH_NETNS")) {
        if (std::system("ip link set lo up") != 0) return "plain loopback (the namespace's lo did not come up)";
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        unsigned long mask = 0;
        for (int c = 4; c < cores && c < 64; ++c) mask |= 1ul << c; // CPUs 0-3 may run server loops
        char cmd[256];
        std::snprintf(cmd, sizeof cmd, "echo %lx > /sys/class/net/lo/queues/rx-0/rps_cpus", mask);
        if (std::system(cmd) != 0) return "private network namespace, without receive packet steering";
        return "private network namespace with receive packet steering on its loopback (CPUs 4+)";
    }
    if (geteuid() == 0 && !std::getenv("BURROW_BENCH_NO_NETNS")) {
        setenv("BURROW_BENCH_NETNS", "1", 1);
        std::string cmd = "unshare --net -- '" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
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
    auto sorted = [](std::vector<Level> v) {
        std::sort(v.begin(), v.end(), [](const Level& a, const Level& b) { return a.clients < b.clients; });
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
      << "set xlabel 'players'\nset ylabel 'ms'\nset key top left\nset grid\nset yrange [0:*]\n"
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
    // Thousands of clients and as many server sockets live in this one process.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const std::string network = networkSetup(argv);
    std::printf("# network: %s\n", network.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* src = std::getenv("BURROW_SOURCE_DIR");
    server::MapSet maps = server::MapSet::loadDir(std::string(src ? src : BURROW_SOURCE_DIR_DEFAULT) + "/maps");
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int clientThreads = std::max(1, std::min(8, cores - 1));
    int maxClients = std::getenv("BURROW_BENCH_MAX") ? std::atoi(std::getenv("BURROW_BENCH_MAX")) : 12000;
    // Each client is two descriptors in this process (its socket and the server's).
    rlimit fds{};
    if (getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur != RLIM_INFINITY)
        maxClients = std::min<int>(maxClients, static_cast<int>((fds.rlim_cur - 1000) / 2) / 250 * 250);
    std::printf("# at most %d clients (descriptor limit)\n", maxClients);

    // One core: our server, then the bare ceiling sender with patches of the same size.
    std::vector<Level> ours, ceiling;
    OurRun one;
    const int best = capacity([&](int n) { return runOurs(maps, n, clientThreads, one); }, ours, maxClients);
    Level ref = ours.front();
    for (const Level& l : ours)
        if (l.clients <= best) ref = l;
    // Our patches' payload size: the clients read a code frame (1 byte) and a payload per patch.
    const bench::LoadResult& g = ref.load;
    std::size_t patchBytes = g.framesIn ? static_cast<std::size_t>(std::max(
                                              1.0, 2.0 * static_cast<double>(g.bytesIn) / static_cast<double>(g.framesIn) - 1))
                                        : 64;
    std::printf("# patch payload %zu bytes on average\n", patchBytes);
    const int raw = capacity([&](int n) { return runCeiling(patchBytes, n, clientThreads); }, ceiling, maxClients);

    // Every core we may use for server loops (the rest run the clients).
    const int threads = std::max(2, std::min(4, cores / 4));
    std::vector<Level> multi;
    OurRun mt;
    mt.threads = threads;
    const int all = capacity([&](int n) { return runOurs(maps, n, clientThreads, mt); }, multi,
                             maxClients);

    // System calls per client and tick, at three quarters of the one-core capacity.
    OurRun counted;
    counted.perfSeconds = 2.0;
    const int atClients = std::max(250, best * 3 / 4 / 250 * 250);
    runOurs(maps, atClients, clientThreads, counted);
    const double perTick = counted.syscalls >= 0 ? static_cast<double>(counted.syscalls) /
                                                       (static_cast<double>(atClients) * 20.0 * counted.perfSeconds)
                                                 : -1;

    writePlot(ours, ceiling, network);
    std::printf("FIGURE clients_one_core %d clients\n", best);
    std::printf("FIGURE move_to_patch_p99_ms %.1f ms\n", ref.p99ms);
    std::printf("# ceiling sender (%s): %d clients on one core\n", "io_uring", raw);
    std::printf("RATIO raw_ceiling_vs_server_capacity %.2f\n", best > 0 ? static_cast<double>(raw) / best : 0.0);
    std::printf("FIGURE clients_all_cores %d clients (%d threads)\n", all, threads);
    std::printf("RATIO threads_scale_vs_one %.2f (%d threads; goal at least %.1f)\n",
                best > 0 ? static_cast<double>(all) / best : 0.0, threads, 0.8 * threads);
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
