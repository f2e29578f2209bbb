// bench-server: what one server thread holds. Google Benchmark times the encoder
// and the message reader; then loopback loads of players in rooms of five find the
// most clients one server thread keeps within 60 ms move-to-patch at p99, and a
// plain Beast echo of same-sized messages gives the per-message ceiling.
#include "bench/server/EchoServer.h"
#include "bench/server/FloodBench.h"
#include "bench/server/LoadClients.h"
#include "server/ClientMessage.h"
#include "server/Server.h"
#include "server/StateEncoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

double p99(std::vector<double> v) {
    if (v.empty()) return 1e9;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(v.size())))];
}

void pinToCpu0() {
    pthread_setname_np(pthread_self(), "bench-srv");
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    if (!std::getenv("BURROW_BENCH_NOPIN")) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct Level {
    int clients;
    double p99ms;
    bench::LoadResult load;
};

Level runLevel(const server::MapSet& maps, int clients, int clientThreads) {
    server::ServerOptions o;
    o.port = 0;
    o.quiet = true;
    o.room.matchSeconds = 3600;
    o.room.lionCountdown = 3600; // nobody is caught while we measure
    o.room.bots = false;
    o.room.reservationSeconds = 60;
    o.room.claimSeconds = 60;
    o.limits.liftPerAddress(); // every client comes from 127.0.0.1
    server::Server srv(o, maps);
    std::thread t([&] {
        pinToCpu0();
        srv.run();
    });
    clockid_t cpu;
    pthread_getcpuclockid(t.native_handle(), &cpu);
    bench::LoadResult r = bench::runGameLoad(srv.port(), clients, clientThreads, 1.0, 3.0, cpu);
    srv.stop();
    t.join();
    const server::Metrics& m = srv.metrics();
    std::printf("# ticks: %llu, average %.2f ms\n", static_cast<unsigned long long>(m.ticks),
                m.ticks ? 1000 * m.tickSeconds / static_cast<double>(m.ticks) : 0.0);
    double v = r.joined == clients ? p99(r.latenciesMs) : 1e9;
    if (std::getenv("BURROW_BENCH_CLIENTS") && !r.latenciesMs.empty()) {
        std::vector<double> l = r.latenciesMs;
        std::sort(l.begin(), l.end());
        for (double q : {0.1, 0.5, 0.9, 0.95, 0.99, 1.0})
            std::printf("#   q%.2f %.1f ms\n", q, l[std::min(l.size() - 1, static_cast<std::size_t>(q * static_cast<double>(l.size())))]);
    }
    std::printf("# %5d clients (%d joined): move-to-patch p99 %.1f ms over %zu moves, server cpu %.0f%%, %.0f frames/s\n",
                clients, r.joined, v, r.latenciesMs.size(), 100 * r.serverCpuSeconds / r.seconds,
                static_cast<double>(r.framesIn + r.framesOut) / r.seconds);
    std::fflush(stdout);
    return {clients, v, r};
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* src = std::getenv("BURROW_SOURCE_DIR");
    server::MapSet maps = server::MapSet::loadDir(std::string(src ? src : BURROW_SOURCE_DIR_DEFAULT) + "/maps");
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int clientThreads = std::max(1, std::min(8, cores - 1));

    // Capacity: step up until the p99 goal fails.
    std::vector<int> steps = {100, 200, 300, 400, 500, 750, 1000, 1500, 2000, 3000, 4000, 5000, 6000, 8000};
    if (const char* only = std::getenv("BURROW_BENCH_CLIENTS")) steps = {std::atoi(only)}; // one level, for profiling
    Level best{0, 0, {}};
    Level ref{0, 0, {}};
    for (int n : steps) {
        Level l = runLevel(maps, n, clientThreads);
        if (n == 500 || ref.clients == 0) ref = l;
        if (l.p99ms > 60.0) break;
        best = l;
    }
    if (ref.clients == 0) ref = best;

    // Per-message cost: server CPU per WebSocket frame, ours at 500 clients against
    // an echo of frames of the same average size.
    const bench::LoadResult& g = ref.load;
    double ourFrames = static_cast<double>(g.framesIn + g.framesOut);
    double ours = ourFrames > 0 ? g.serverCpuSeconds / ourFrames : 0;
    std::size_t size = ourFrames > 0 ? static_cast<std::size_t>(static_cast<double>(g.bytesIn + g.bytesOut) / ourFrames) : 32;
    bench::EchoServer echo;
    std::thread et([&] {
        pinToCpu0();
        echo.run();
    });
    clockid_t ecpu;
    pthread_getcpuclockid(et.native_handle(), &ecpu);
    bench::LoadResult e = bench::runEchoLoad(echo.port(), 500, clientThreads, std::max<std::size_t>(size, 1), 3.0, ecpu);
    echo.stop();
    et.join();
    double echoFrames = static_cast<double>(e.framesIn + e.framesOut);
    double raw = echoFrames > 0 ? e.serverCpuSeconds / echoFrames : 0;
    std::printf("# per frame: ours %.2f us (%zu bytes average), raw echo %.2f us\n", ours * 1e6, size, raw * 1e6);

    std::printf("RATIO server_msg_vs_raw_echo %.2f\n", raw > 0 ? ours / raw : 0.0);
    std::printf("FIGURE clients_one_core %d clients\n", best.clients);
    std::printf("FIGURE move_to_patch_p99_ms %.1f ms\n", best.clients ? best.p99ms : ref.p99ms);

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
