// burrow-load: loads a local game server with protocol-level clients and reports the
// move-to-patch latency, the traffic per client and the server's CPU and memory.
#include "engine/core/Log.h"
#include "tools/load/LoadOptions.h"
#include "tools/load/LoadRun.h"
#include "tools/load/ProcessStats.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    load::LoadOptions options;
    const std::string error = load::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    if (options.help) {
        std::cout << load::usage();
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "burrow-load: " << error << "\n\n" << load::usage();
        return 2;
    }
    int pid = options.serverPid ? options.serverPid : load::findListener(options.port);
    if (pid && !load::sampleProcess(pid)) {
        std::cerr << "burrow-load: cannot read /proc/" << pid << "; the server's CPU and memory are not reported\n";
        pid = 0;
    }
    const int rooms = (options.clients + 4) / 5;
    std::printf("burrow-load: %d clients in %d room(s) of up to five, moving for %d s, against %s\n", options.clients,
                rooms, options.seconds, options.endpoint.c_str());
    std::fflush(stdout);

    // Hundreds of clients' protocol lines would bury the report.
    engine::setLogSink([](const std::string&) {});
    const load::LoadReport r = load::runLoad(options, pid);

    for (const auto& p : r.problems)
        std::printf("problem: %s\n", p.c_str());
    std::printf("clients: %d joined of %d, %d moving, %d room(s)\n", r.clientsJoined, r.clientsWanted, r.clientsMoving,
                r.rooms);
    std::printf("move->patch latency: p50 %.1f ms, p99 %.1f ms (%zu moves)\n", r.p50Ms, r.p99Ms, r.samples);
    std::printf("patches per second per client: %.1f\n", r.patchesPerClientSecond);
    std::printf("bytes per second per client: %.0f\n", r.bytesPerClientSecond);
    if (r.serverAfter)
        std::printf("server (pid %d): CPU %.1f %% of one core, memory %.1f MB resident (peak %.1f MB)\n", r.serverPid,
                    r.serverCpuPercent(), static_cast<double>(r.serverAfter->rssKb) / 1024.0,
                    static_cast<double>(r.serverAfter->peakRssKb) / 1024.0);
    else
        std::printf("server: CPU and memory unknown (no server process found; give --server-pid)\n");
    if (options.figures) {
        std::printf("FIGURE load_clients %d clients\n", r.clientsMoving);
        std::printf("FIGURE load_move_to_patch_p99_ms %.2f ms\n", r.p99Ms);
        std::printf("FIGURE load_bytes_per_client_s %.0f bytes\n", r.bytesPerClientSecond);
        if (r.serverAfter) {
            std::printf("FIGURE load_move_to_patch_p50_ms %.2f ms\n", r.p50Ms);
            std::printf("FIGURE load_server_cpu_percent %.1f percent\n", r.serverCpuPercent());
            std::printf("FIGURE load_server_rss_kb %ld kB\n", r.serverAfter->peakRssKb);
        }
    }
    std::fflush(stdout);
    // Every client joined and moved, and moves were answered.
    const bool ok = r.clientsMoving == r.clientsWanted && r.samples > 0 && r.problems.empty();
    return ok ? 0 : 1;
}
