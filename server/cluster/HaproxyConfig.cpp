#include "server/cluster/HaproxyConfig.h"

#include "server/cluster/ClusterNode.h"

#include <sstream>

namespace server::cluster {

namespace {
std::string backendOf(const HaproxyNode& n) { return "node_" + n.processId; }
} // namespace

std::string haproxyMap(const std::vector<HaproxyNode>& nodes) {
    std::ostringstream o;
    o << "# process id -> backend of that node (written by burrow-haproxy-config)\n";
    for (const auto& n : nodes) o << n.processId << ' ' << backendOf(n) << '\n';
    return o.str();
}

std::string haproxyConfig(const HaproxySettings& s) {
    std::ostringstream o;
    o << "# BurrowRun cluster front proxy (written by burrow-haproxy-config; edits are lost)\n"
         "global\n";
    if (s.threads > 0) o << "    nbthread " << s.threads << '\n';
    o << "\n"
         "defaults\n"
         "    mode http\n"
         "    option forwardfor\n"
         "    timeout connect 2s\n"
         "    timeout client 30s\n"
         "    timeout server 30s\n"
         "    timeout http-request 10s\n"
         "    timeout http-keep-alive 10s\n"
         // Room sockets stay open for a whole match; the server pings them.
         "    timeout tunnel 1h\n"
         "\n"
         "frontend burrow\n"
         "    bind "
      << s.bind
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
         // /PROCESSID/... goes to that node; anything else to any live node.
         "    use_backend %[path,field(2,/),map("
      << s.mapFile
      << ",nodes)]\n"
         "    default_backend nodes\n"
         "\n"
         "backend nodes\n"
         "    balance roundrobin\n"
         "    option httpchk GET /health\n"
         "    http-check expect status 200\n"
         "    option http-buffer-request\n"
         "    retry-on conn-failure empty-response 503\n"
         "    retries 2\n"
         "    option redispatch 1\n"
         "    default-server inter 500ms fall 2 rise 1\n";
    for (const auto& n : s.nodes) o << "    server " << n.processId << ' ' << n.address << " check\n";
    for (const auto& n : s.nodes)
        o << "\nbackend " << backendOf(n) << "\n    server " << n.processId << ' ' << n.address << '\n';
    return o.str();
}

} // namespace server::cluster
