// burrowctl netem: the network-conditions proxy on the command line (Netem.h).
#include "tools/burrowctl/Commands.h"
#include "tools/burrowctl/Netem.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace burrowctl {
namespace {

volatile std::sig_atomic_t stopAsked = 0;

void onSignal(int) { stopAsked = 1; }

int netemUsage()
{
    std::fprintf(stderr, "usage: burrowctl netem --listen PORT --to HOST:PORT [--delay MS] [--jitter MS]\n"
                         "                      [--loss-stall PCT:MS] [--seed N]\n"
                         "  delay: added each way; jitter: plus 0..MS each way, bytes kept in order;\n"
                         "  loss-stall: PCT percent of the chunks wait MS longer (a lost packet resent)\n");
    return 2;
}

bool number(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && out >= 0;
}

} // namespace

int netemCommand(int argc, char** argv)
{
    int listen = -1, toPort = -1;
    std::string toHost;
    netem::Conditions c;
    double seed = 1;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return netemUsage();
        const char* v = argv[++i];
        double n = 0;
        if (a == "--listen" && number(v, n))
            listen = static_cast<int>(n);
        else if (a == "--to") {
            const std::string t = v;
            const auto colon = t.rfind(':');
            if (colon == std::string::npos || !number(t.substr(colon + 1).c_str(), n))
                return netemUsage();
            toHost = t.substr(0, colon);
            toPort = static_cast<int>(n);
        } else if (a == "--delay" && number(v, n))
            c.delayMs = n;
        else if (a == "--jitter" && number(v, n))
            c.jitterMs = n;
        else if (a == "--loss-stall" && netem::parseStall(v, c.stallPercent, c.stallMs))
            continue;
        else if (a == "--seed" && number(v, seed))
            continue;
        else
            return netemUsage();
    }
    if (listen < 0 || toPort <= 0 || toHost.empty())
        return netemUsage();
    netem::NetemProxy proxy(listen, toHost, toPort, c, static_cast<std::uint32_t>(seed));
    if (const std::string error = proxy.start(); !error.empty()) {
        std::fprintf(stderr, "burrowctl netem: %s\n", error.c_str());
        return 1;
    }
    std::printf("netem: 127.0.0.1:%d -> %s:%d, delay %.0f ms, jitter %.0f ms, stalls %.1f%% of %.0f ms\n", proxy.port(),
                toHost.c_str(), toPort, c.delayMs, c.jitterMs, c.stallPercent, c.stallMs);
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopAsked)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    proxy.stop();
    return 0;
}

} // namespace burrowctl
