#include "tools/load/LoadOptions.h"

#include "engine/net/Url.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>

namespace load {

namespace {

// Accepts text only if strtol consumes all of it and the value lies in [low, high]. "10x" fails on
// the end pointer, and a number too big for long fails on errno. out changes only on success, so a
// default survives a refused value.
bool readInt(const std::string& text, int low, int high, int& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    // Other host names end up here and are refused, even if they would resolve to this machine.
    return false;
}

std::string parseOptions(const std::vector<std::string>& args, LoadOptions& o)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--figures") {
            o.figures = true;
            continue;
        }
        if (a != "--endpoint" && a != "--clients" && a != "--seconds" && a != "--server-pid")
            return "unknown option " + a;
        if (i + 1 >= args.size())
            return a + " needs a value";
        const std::string& v = args[++i];
        if (a == "--endpoint") {
            o.endpoint = v;
        } else if (a == "--clients") {
            if (!readInt(v, 1, kMaxClients, o.clients))
                return "--clients wants a whole number from 1 to " + std::to_string(kMaxClients) + ", not '" + v + "'";
        } else if (a == "--seconds") {
            if (!readInt(v, 1, kMaxSeconds, o.seconds))
                return "--seconds wants a whole number from 1 to " + std::to_string(kMaxSeconds) + ", not '" + v + "'";
        } else if (!readInt(v, 1, 1 << 30, o.serverPid)) {
            return "--server-pid wants a process id, not '" + v + "'";
        }
    }
    const auto url = engine::parseUrl(o.endpoint, true);
    if (!url || url->target != "/")
        return "--endpoint wants ws://HOST:PORT, not '" + o.endpoint + "'";
    if (!isLoopbackHost(url->host))
        return "--endpoint host '" + url->host +
               "' is not a loopback address: burrow-load only loads a server on this machine";
    o.host = url->host;
    o.port = std::atoi(url->port.c_str());
    while (!o.endpoint.empty() && o.endpoint.back() == '/')
        o.endpoint.pop_back();
    return "";
}

std::string usage()
{
    // The limits and defaults are typed out here, so a change to kMaxClients, kMaxSeconds or a
    // LoadOptions default needs the same change in this text.
    return "usage: burrow-load [--endpoint ws://127.0.0.1:PORT] [--clients N] [--seconds S] [--server-pid PID]\n"
           "                   [--figures]\n"
           "  --endpoint URL   the game server, on a loopback address (default ws://127.0.0.1:2568)\n"
           "  --clients N      protocol-level clients, 1 to 500, in rooms of five (default 10)\n"
           "  --seconds S      seconds every client keeps moving, 1 to 600 (default 10)\n"
           "  --server-pid PID the server process for CPU and memory (default: the one listening on the port)\n"
           "  --figures        also print FIGURE lines (for ./burrow bench load)\n";
}

} // namespace load
