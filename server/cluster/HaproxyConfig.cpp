#include "server/cluster/HaproxyConfig.h"

#include "protocol/ErrorCodes.h"
#include "server/cluster/ClusterNode.h"

#include <sstream>

namespace server::cluster {

namespace {
// The map and the configuration both take the name from here, so a lookup in one finds the backend
// declared in the other.
std::string backendOf(const HaproxyNode& n) { return "node_" + n.processId; }
} // namespace

std::string haproxyErrorFile(int status)
{
    // The proxy's own refusals: the node that holds the player's room (or every
    // node) is down, broke off its answer, or did not answer in time.
    protocol::ErrorCode code = protocol::kProxyNoNode;
    const char* reason = "Service Unavailable";
    const char* text = "no game server can take this request: the one that held the room has gone down";
    if (status == 502) {
        code = protocol::kProxyBrokenAnswer;
        reason = "Bad Gateway";
        text = "the game server broke off its answer: it may have gone down";
    } else if (status == 504) {
        code = protocol::kProxyTimeout;
        reason = "Gateway Timeout";
        text = "the game server did not answer in time: it may have gone down";
    }
    const std::string body = protocol::refusalBody(code, text);
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nCache-Control: no-cache\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string haproxyOperatorFile()
{
    return "# The operator's own haproxy lines for the BurrowRun front proxy. haproxy reads\n"
           "# this file after haproxy.cfg (haproxy -f haproxy.cfg -f operator.cfg);\n"
           "# burrow-haproxy-config wrote it once and never writes it again. For example:\n"
           "#\n"
           "# listen stats\n"
           "#     bind 127.0.0.1:8404\n"
           "#     stats enable\n"
           "#     stats uri /\n";
}

std::string haproxyMap(const std::vector<HaproxyNode>& nodes)
{
    std::ostringstream o;
    o << "# process id -> backend of that node (written by burrow-haproxy-config)\n";
    for (const auto& n : nodes)
        o << n.processId << ' ' << backendOf(n) << '\n';
    return o.str();
}

std::string duplicateNodeError(const std::vector<HaproxyNode>& nodes)
{
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            if (nodes[i].processId == nodes[j].processId)
                return "node " + nodes[i].processId + " is given twice; every node has its own --process-id";
            if (nodes[i].address == nodes[j].address)
                return "nodes " + nodes[j].processId + " and " + nodes[i].processId + " have the same address " +
                       nodes[i].address + "; every node listens on its own";
        }
    return {};
}

bool parseCpuList(const std::string& text, std::vector<int>& cpus, std::string& error)
{
    cpus.clear();
    auto number = [](const std::string& t, int& n) {
        if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos)
            return false;
        n = std::stoi(t);
        return n <= 1023;
    };
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        std::size_t dash = part.find('-');
        int first = 0;
        int last = 0;
        if (!number(part.substr(0, dash), first) ||
            (dash != std::string::npos ? !number(part.substr(dash + 1), last) : (last = first, false)) ||
            last < first) {
            error = "a CPU list is numbers 0 to 1023 and ranges such as 2,3 or 4-7, not \"" + text + "\"";
            return false;
        }
        for (int c = first; c <= last; ++c) {
            for (int seen : cpus)
                if (seen == c) {
                    error = "CPU " + std::to_string(c) + " is listed twice in \"" + text + "\"";
                    return false;
                }
            cpus.push_back(c);
        }
    }
    if (cpus.empty() || text.back() == ',') {
        error = "a CPU list is numbers 0 to 1023 and ranges such as 2,3 or 4-7, not \"" + text + "\"";
        return false;
    }
    return true;
}

std::string haproxyConfig(const HaproxySettings& s)
{
    std::ostringstream o;
    o << "# BurrowRun cluster front proxy (written by burrow-haproxy-config; edits are lost:\n"
         "# put your own lines in operator.cfg, which haproxy reads after this file)\n"
         "global\n"
         "    log "
      << s.log << "\n    hard-stop-after " << s.hardStopAfter << '\n';
    // haproxy refuses to start with a maxconn its descriptor limit cannot hold.
    if (s.maxconn > 0)
        o << "    maxconn " << s.maxconn << '\n';
    if (!s.statsSocket.empty())
        o << "    stats socket " << s.statsSocket << " mode 600 level admin\n";
    if (!s.tlsCert.empty())
        o << "    ssl-default-bind-options ssl-min-ver TLSv1.2\n";
    const int threads = s.threads > 0 ? s.threads : static_cast<int>(s.cpus.size());
    if (threads > 0)
        o << "    nbthread " << threads << '\n';
    if (!s.cpus.empty()) {
        // One thread per CPU: thread i on the i-th CPU listed; otherwise every
        // thread may run on any CPU listed.
        o << (static_cast<std::size_t>(threads) == s.cpus.size() ? "    cpu-map auto:1/1-" + std::to_string(threads)
                                                                 : std::string("    cpu-map 1/all"));
        for (int c : s.cpus)
            o << ' ' << c;
        o << '\n';
    }
    o << "\n"
         "defaults\n"
         "    mode http\n"
         "    log global\n"
         "    option httplog\n"
         "    option dontlognull\n"
         "    option forwardfor\n"
         "    timeout connect 2s\n"
         "    timeout client-fin 5s\n"
         "    timeout server-fin 5s\n"
         "    timeout queue 5s\n"
         "    timeout client 30s\n"
         "    timeout server 30s\n"
         "    timeout http-request 10s\n"
         "    timeout http-keep-alive 10s\n"
         // Room sockets stay open for a whole match; the server pings them.
         "    timeout tunnel 1h\n";
    if (!s.errorDir.empty())
        for (int status : kHaproxyErrorStatuses)
            o << "    errorfile " << status << ' ' << s.errorDir << '/' << status << ".http\n";
    o << "\n"
         "frontend burrow\n"
         "    bind "
      << s.bind << (s.tlsCert.empty() ? std::string() : " ssl crt " + s.tlsCert + " alpn http/1.1")
      << "\n"
         // Only the nodes themselves may speak as nodes; the player's address is
         // the one this proxy sees.
         "    http-request del-header "
      << kClusterHeader
      << "\n"
         "    http-request del-header "
      << kClientHeader
      << "\n"
         "    http-request del-header X-Forwarded-For\n"
         // The operator's pages (the directory, the figures) are not for the players.
         "    http-request return status 404 content-type application/json string '"
      << protocol::refusalBody(protocol::kNotFound, "no such path")
      << "' if { path /metrics /cluster }\n"
         // /PROCESSID/... goes to that node; anything else to any live node.
         "    use_backend %[path,field(2,/),map("
      << s.mapFile
      << ",nodes)]\n"
         "    default_backend nodes\n";
    if (!s.tlsCert.empty() && !s.httpBind.empty())
        o << "\nfrontend burrow_http\n    bind " << s.httpBind << "\n    http-request redirect scheme https code 301\n";
    o << "\n"
         "backend nodes\n"
         "    balance roundrobin\n"
         "    option httpchk GET /readyz\n"
         "    http-check expect status 200\n"
         "    option http-buffer-request\n"
         "    retry-on conn-failure empty-response 503\n"
         "    retries 2\n"
         "    option redispatch 1\n"
         "    default-server inter 500ms fall 2 rise 1\n";
    for (const auto& n : s.nodes)
        o << "    server " << n.processId << ' ' << n.address << " check\n";
    for (const auto& n : s.nodes)
        o << "\nbackend " << backendOf(n) << "\n    server " << n.processId << ' ' << n.address << '\n';
    return o.str();
}

} // namespace server::cluster
