#include "bench/loadgen/LoadgenOptions.h"

#include <charconv>
#include <cstdlib>

namespace loadgen {

namespace {

bool toInt(const std::string& s, int& out, int lo, int hi)
{
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool toSeconds(const std::string& s, double& out)
{
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !(v >= 0) || v > 86400)
        return false;
    out = v;
    return true;
}

} // namespace

std::string usage()
{
    return "usage: burrow-loadgen --endpoint ws://HOST:PORT [options]\n"
           "  Moving players in rooms of five against a game server (or the benchmark's\n"
           "  ceiling sender); prints one line with the move-to-patch p50/p99 and failures.\n"
           "  --clients N          players (default 100)\n"
           "  --seconds S          measuring window (default 10)\n"
           "  --warmup S           moving before the window opens (default 1)\n"
           "  --ceiling            open /ceiling directly, no matchmaking\n"
           "  --room NAME          room type to matchmake (default state_handler)\n"
           "  --source-offset K    first client's index into the source addresses 127.1.0.1...\n"
           "                       (250 per /24); give each process its own range\n"
           "  --no-source-spread   every client from the default source address\n"
           "  --cpu C              pin the process to CPU C\n"
           "  --sync               print \"READY joined J of N\" once joined, then wait for a\n"
           "                       line on stdin before starting\n"
           "  --latencies FILE     write every latency (ms) measured, one per line\n"
           "  --move-ms MS         steering period per client, a move on every period whether\n"
           "                       the last was answered or not (default 250)\n"
           "  --stagger S          cut each room's first match short at a random moment within\n"
           "                       S seconds of the start, so that later matches end spread out\n"
           "                       as on a server that has run for a while (default 0: off)\n"
           "  --no-metrics         do not read the server's /metrics at the end\n"
           "  --parallel N         clients joining at the same time (default 64)\n"
           "  --join-timeout S     give up joining after S seconds (default 60)\n";
}

std::string parseOptions(const std::vector<std::string>& args, LoadgenOptions& o)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--ceiling") {
            o.ceiling = true;
        } else if (a == "--sync") {
            o.sync = true;
        } else if (a == "--no-metrics") {
            o.metrics = false;
        } else if (a == "--stagger") {
            if (!value(v) || !toSeconds(v, o.stagger))
                return "--stagger needs a number of seconds";
        } else if (a == "--no-source-spread") {
            o.spreadSources = false;
        } else if (a == "--endpoint") {
            if (!value(v))
                return "--endpoint needs a value";
            if (v.rfind("ws://", 0) != 0)
                return "--endpoint must look like ws://HOST:PORT, not " + v;
            std::string rest = v.substr(5);
            while (!rest.empty() && rest.back() == '/')
                rest.pop_back();
            const auto colon = rest.rfind(':');
            if (colon == std::string::npos || colon == 0 || !toInt(rest.substr(colon + 1), o.port, 1, 65535))
                return "--endpoint must look like ws://HOST:PORT, not " + v;
            o.host = rest.substr(0, colon);
        } else if (a == "--clients") {
            if (!value(v) || !toInt(v, o.clients, 1, 1000000))
                return "--clients needs a count from 1 to 1000000";
        } else if (a == "--seconds") {
            if (!value(v) || !toSeconds(v, o.seconds) || o.seconds <= 0)
                return "--seconds needs a positive number";
        } else if (a == "--warmup") {
            if (!value(v) || !toSeconds(v, o.warmup))
                return "--warmup needs a number of seconds";
        } else if (a == "--room") {
            if (!value(v) || v.empty())
                return "--room needs a name";
            o.roomName = v;
        } else if (a == "--source-offset") {
            if (!value(v) || !toInt(v, o.sourceOffset, 0, 250 * 256 * 250))
                return "--source-offset needs an index from 0 to 16000000";
        } else if (a == "--cpu") {
            if (!value(v) || !toInt(v, o.cpu, 0, 4095))
                return "--cpu needs a CPU number";
        } else if (a == "--latencies") {
            if (!value(v) || v.empty())
                return "--latencies needs a file name";
            o.latencies = v;
        } else if (a == "--move-ms") {
            if (!value(v) || !toInt(v, o.moveMs, 10, 60000))
                return "--move-ms needs milliseconds from 10 to 60000";
        } else if (a == "--parallel") {
            if (!value(v) || !toInt(v, o.parallel, 1, 100000))
                return "--parallel needs a count";
        } else if (a == "--join-timeout") {
            if (!value(v) || !toSeconds(v, o.joinTimeout) || o.joinTimeout <= 0)
                return "--join-timeout needs a positive number";
        } else {
            return "unknown option " + a;
        }
    }
    if (o.clients + o.sourceOffset > 250 * 256 * 250)
        return "--clients plus --source-offset passes the address range";
    return {};
}

} // namespace loadgen
