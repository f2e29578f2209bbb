// burrowrun-server: BurrowRun's authoritative game server (matchmaker and rooms).
#include "engine/core/Log.h"
#include "server/CommandLine.h"
#include "server/Server.h"
#include "server/cluster/NodeMode.h"
#include "server/room/MapFile.h"
#include "server/web/StaticSite.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#ifndef BURROW_DEFAULT_MAPS_DIR
// These fallbacks are relative paths, so they resolve against the directory the process is started
// in; a definition supplied by the build takes precedence.
#define BURROW_DEFAULT_MAPS_DIR "maps"
#endif
#ifndef BURROW_DEFAULT_WEB_DIR
#define BURROW_DEFAULT_WEB_DIR "build-web"
#endif

int main(int argc, char** argv)
{
    using namespace server;
    try {
        CommandLine cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), BURROW_DEFAULT_MAPS_DIR);
        if (cl.help) {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        MapSet maps = loadMaps(cl.mapsDir);
        // The page: the folder given (it must load), else the build's folder when there.
        if (cl.webDir.empty()) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(std::string(BURROW_DEFAULT_WEB_DIR) + "/index.html", ec))
                cl.webDir = BURROW_DEFAULT_WEB_DIR;
        }
        if (!cl.webDir.empty() && cl.webDir != "none")
            cl.server.site = StaticSite::load(cl.webDir);
        cl.server.handleSignals = true;
        if (!cl.server.redis.empty())
            cl.server.clusterMode = cluster::clusterMode();
        Server srv(cl.server, maps);
        std::printf("burrowrun-server listening on %s:%u (process %s, match %ds, lion countdown %ds, %d Hz, bots %s, "
                    "%d threads, at most %d connections)\n",
                    cl.server.bind.c_str(), srv.port(), srv.processId().c_str(), cl.server.room.matchSeconds,
                    cl.server.room.lionCountdown, cl.server.patchRateHz, cl.server.room.bots ? "on" : "off",
                    srv.threads(), srv.maxConnections());
        if (cl.server.site)
            std::printf("burrowrun-server serves the browser client from %s at http://%s:%u/\n",
                        cl.server.site->folder().c_str(), cl.server.bind.c_str(), srv.port());
        std::fflush(stdout);
        srv.run();
        engine::flushLog(); // the shutdown's log lines come before the last line
        std::printf("burrowrun-server stopped\n");
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "burrowrun-server: %s\n%s", e.what(), usageText().c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "burrowrun-server: %s\n", e.what());
        return 1;
    }
}
