#include "server/CommandLine.h"

#include "server/cluster/NodeRequest.h"
#include "server/cluster/TlsContext.h"
#include "server/transport/ClientAddress.h"

#include <charconv>

namespace server {
namespace {

long number(const std::string& option, const std::string& value, long min, long max)
{
    long v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (ec != std::errc() || end != value.data() + value.size() || v < min || v > max)
        throw UsageError(option + " wants a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                         ", not \"" + value + "\"");
    return v;
}

} // namespace

std::string usageText()
{
    return "usage: burrowrun-server [--bind ADDR] [--port N] [--match-seconds N] [--lion-countdown N]\n"
           "                        [--patch-rate HZ] [--bots on|off] [--seed N] [--maps DIR] [--help]\n"
           "                        [--max-connections N] [--max-rooms N] [--address-limits on|off]\n"
           "                        [--web DIR|none] [--process-id ID] [--trusted-proxy ADDR[/BITS]]...\n"
           "                        [--threads N] [--send-path auto|io_uring|plain]\n"
           "                        [--log-format text|json] [--log-addresses on|off]\n"
           "                        [--redis HOST:PORT --cluster-secret-file PATH [--advertise HOST:PORT]\n"
           "                         [--redis-password-file PATH] [--drain-seconds N]\n"
           "                         [--redis-tls-ca PATH [--redis-tls-cert PATH --redis-tls-key PATH]]\n"
           "                         [--cluster-ca PATH --cluster-tls-cert PATH --cluster-tls-key PATH\n"
           "                          --cluster-bind IP:PORT] [--admin-bind IP:PORT]]\n"
           "  --bind ADDR          address to listen on (default 127.0.0.1)\n"
           "  --port N             TCP port for HTTP and WebSocket (default 2568)\n"
           "  --match-seconds N    match length in seconds (default 90)\n"
           "  --lion-countdown N   seconds before the lion may catch (default 5)\n"
           "  --patch-rate HZ      state patches per second (default 20)\n"
           "  --bots on|off        fill empty seats with bots when the owner starts alone (default on)\n"
           "  --seed N             fixed random seed for the rooms (default: fresh per room)\n"
           "  --maps DIR           folder with maze.json and map01..map03.json\n"
           "  --max-connections N  open connections in total (default: the descriptor limit less 64,\n"
           "                       at most 12000 per thread)\n"
           "  --max-rooms N        open rooms in total (default: 2400 per thread, at most one per\n"
           "                       connection)\n"
           "  --address-limits on|off  per-address caps and rates (default on; off only for load tests\n"
           "                       that run every client from one address)\n"
           "  --process-id ID      this process's id in room addresses (default: fresh at start)\n"
           "  --trusted-proxy ADDR[/BITS]  a front proxy (or a range of them, 10.0.0.0/8) whose\n"
           "                       X-Forwarded-For names the player (repeatable)\n"
           "  --threads N          event loops, one thread each (default: the cores this process may use)\n"
           "  --send-path MODE     how room sockets are written: io_uring batches each wake-up's sends,\n"
           "                       plain sends each at once; auto (default) takes io_uring where it runs\n"
           "  --log-format text|json  log lines as text (default) or one JSON object each\n"
           "  --log-addresses on|off  players' addresses in the log as they are (default off: hashed)\n"
           "  --web DIR|none       the browser client (./burrow web) served at / (default:\n"
           "                       the build-web/ folder when it exists; none: no page)\n"
           "cluster mode (several servers behind one proxy, sharing one Redis):\n"
           "  --redis HOST:PORT    the Redis server holding the cluster's directory\n"
           "  --advertise HOST:PORT where the other servers reach this one (default 127.0.0.1:PORT)\n"
           "  --cluster-secret-file PATH  file with the secret shared by every server of the cluster\n"
           "  --redis-password-file PATH  file with the Redis password: one line, or two (the ACL user,\n"
           "                       then its password)\n"
           "  --drain-seconds N    after SIGTERM, close the rooms still open after N seconds (default 120)\n"
           "  --redis-tls-ca PATH  talk TLS to Redis; its certificate must be signed by this CA and name\n"
           "                       the host of --redis\n"
           "  --redis-tls-cert PATH, --redis-tls-key PATH  the certificate this server shows Redis\n"
           "                       (when Redis asks clients for one, as it does by default)\n"
           "  --cluster-ca PATH, --cluster-tls-cert PATH, --cluster-tls-key PATH  the cluster's own CA\n"
           "                       and this server's certificate (naming the host of its advertised\n"
           "                       address) and key: the servers then talk to each other over TLS only,\n"
           "                       each checking the other's certificate\n"
           "  --cluster-bind IP:PORT  where this server listens for the others over TLS (advertised\n"
           "                       unless --advertise is given)\n"
           "  --admin-bind IP:PORT where /metrics and /cluster answer (plain HTTP, for the operator's\n"
           "                       network; /health, /livez and /readyz too); the players' port then\n"
           "                       answers them 404\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& defaultMapsDir)
{
    CommandLine c;
    c.mapsDir = defaultMapsDir;
    c.server.threads = 0; // the cores this process may use
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            c.help = true;
            continue;
        }
        if (i + 1 >= args.size())
            throw UsageError(a + (a.rfind("--", 0) == 0 ? " needs a value" : ": unknown option"));
        const std::string& v = args[++i];
        if (a == "--bind")
            c.server.bind = v;
        else if (a == "--port")
            c.server.port = static_cast<unsigned short>(number(a, v, 0, 65535));
        else if (a == "--match-seconds")
            c.server.room.matchSeconds = static_cast<int>(number(a, v, 1, 3600));
        else if (a == "--lion-countdown")
            c.server.room.lionCountdown = static_cast<int>(number(a, v, 0, 600));
        else if (a == "--patch-rate")
            c.server.patchRateHz = static_cast<int>(number(a, v, 1, 120));
        else if (a == "--threads")
            c.server.threads = static_cast<int>(number(a, v, 1, 256));
        else if (a == "--send-path") {
            if (v != "auto" && v != "io_uring" && v != "plain")
                throw UsageError("--send-path wants auto, io_uring or plain, not \"" + v + "\"");
            c.server.sendPath = v;
        } else if (a == "--seed")
            c.server.room.seed = static_cast<std::uint32_t>(number(a, v, 0, 4294967295L));
        else if (a == "--maps")
            c.mapsDir = v;
        else if (a == "--max-connections")
            c.server.limits.maxConnections = static_cast<int>(number(a, v, 1, 10000000));
        else if (a == "--max-rooms")
            c.server.limits.maxRooms = static_cast<int>(number(a, v, 1, 10000000));
        else if (a == "--address-limits") {
            if (v == "off")
                c.server.limits.liftPerAddress();
            else if (v != "on")
                throw UsageError("--address-limits wants on or off, not \"" + v + "\"");
        } else if (a == "--process-id") {
            if (v.empty() || v.size() > 31 ||
                v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") !=
                    std::string::npos)
                throw UsageError("--process-id wants 1 to 31 letters, digits, '-' or '_', not \"" + v + "\"");
            c.server.processId = v;
        } else if (a == "--trusted-proxy") {
            if (std::string why = proxySpecError(v); !why.empty())
                throw UsageError("--trusted-proxy wants an IP address or a CIDR range: " + why);
            c.server.trustedProxies.push_back(v);
        } else if (a == "--redis" || a == "--advertise") {
            std::string host;
            unsigned short port = 0;
            if (!cluster::splitHostPort(v, host, port))
                throw UsageError(a + " wants HOST:PORT, not \"" + v + "\"");
            (a == "--redis" ? c.server.redis : c.server.advertise) = v;
        } else if (a == "--cluster-secret-file")
            c.server.clusterSecretFile = v;
        else if (a == "--redis-password-file")
            c.server.redisPasswordFile = v;
        else if (a == "--redis-tls-ca")
            c.server.redisTlsCa = v;
        else if (a == "--redis-tls-cert")
            c.server.redisTlsCert = v;
        else if (a == "--redis-tls-key")
            c.server.redisTlsKey = v;
        else if (a == "--cluster-ca")
            c.server.clusterCa = v;
        else if (a == "--cluster-tls-cert")
            c.server.clusterTlsCert = v;
        else if (a == "--cluster-tls-key")
            c.server.clusterTlsKey = v;
        else if (a == "--cluster-bind") {
            std::string host;
            unsigned short port = 0;
            if (!cluster::splitHostPort(v, host, port))
                throw UsageError(a + " wants IP:PORT, not \"" + v + "\"");
            c.server.clusterBind = v;
        } else if (a == "--admin-bind") {
            std::string host;
            unsigned short port = 0;
            if (!cluster::splitHostPort(v, host, port))
                throw UsageError(a + " wants IP:PORT, not \"" + v + "\"");
            c.server.adminBind = v;
        } else if (a == "--log-format") {
            if (v != "text" && v != "json")
                throw UsageError("--log-format wants text or json, not \"" + v + "\"");
            c.server.logJson = v == "json";
        } else if (a == "--log-addresses") {
            if (v != "on" && v != "off")
                throw UsageError("--log-addresses wants on or off, not \"" + v + "\"");
            c.server.logAddresses = v == "on";
        } else if (a == "--drain-seconds")
            c.server.drainSeconds = static_cast<int>(number(a, v, 0, 86400));
        else if (a == "--web") {
            if (v.empty())
                throw UsageError("--web wants a folder or none");
            c.webDir = v;
        } else if (a == "--bots") {
            if (v == "on")
                c.server.room.bots = true;
            else if (v == "off")
                c.server.room.bots = false;
            else
                throw UsageError("--bots wants on or off, not \"" + v + "\"");
        } else {
            throw UsageError("unknown option " + a);
        }
    }
    if (!c.server.redis.empty() && c.server.clusterSecretFile.empty())
        throw UsageError("--redis needs --cluster-secret-file (the secret the servers of the cluster share)");
    const ServerOptions& o = c.server;
    const bool redisTls = !o.redisTlsCa.empty() || !o.redisTlsCert.empty() || !o.redisTlsKey.empty();
    const bool nodeTls =
        !o.clusterCa.empty() || !o.clusterTlsCert.empty() || !o.clusterTlsKey.empty() || !o.clusterBind.empty();
    if (o.redis.empty() && (!o.advertise.empty() || !o.clusterSecretFile.empty() || !o.redisPasswordFile.empty() ||
                            redisTls || nodeTls || !o.adminBind.empty()))
        throw UsageError("--advertise, --cluster-secret-file, --redis-password-file, --admin-bind and the TLS options "
                         "only make sense with --redis");
    if (redisTls) {
        if (std::string missing = cluster::tlsFilesError({o.redisTlsCa, o.redisTlsCert, o.redisTlsKey}, true);
            !missing.empty())
            throw UsageError("TLS to Redis needs " + missing +
                             " (--redis-tls-ca, and --redis-tls-cert with --redis-tls-key)");
    }
    if (nodeTls) {
        if (std::string missing = cluster::tlsFilesError({o.clusterCa, o.clusterTlsCert, o.clusterTlsKey}, false);
            !missing.empty())
            throw UsageError("TLS between the servers needs " + missing +
                             " (--cluster-ca, --cluster-tls-cert and --cluster-tls-key)");
        if (o.clusterBind.empty())
            throw UsageError("TLS between the servers needs --cluster-bind IP:PORT, where the others reach this one");
    }
    return c;
}

} // namespace server
