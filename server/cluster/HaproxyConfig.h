// HaproxyConfig: the haproxy configuration that puts the nodes of a cluster behind
// one address. Paths that name a process (/PROCESSID/ROOMID?...: the rooms'
// WebSockets) go to that node through a map file from process ids to backends;
// every other path (matchmaking, /health, /cluster, /metrics) goes round-robin to
// the nodes that pass their /health check, and a request a draining or dead node
// refuses is tried on another one. The player's address is passed on in
// X-Forwarded-For, and the headers that nodes use among themselves are removed from
// outside requests.
//
// Used by burrow-haproxy-config (./burrow cluster) and the cluster tests. Pure.
#pragma once

#include <string>
#include <vector>

namespace server::cluster {

struct HaproxyNode {
    std::string processId;
    std::string address; // host:port
};

struct HaproxySettings {
    std::string bind = "127.0.0.1:2568";
    std::vector<HaproxyNode> nodes;
    std::string mapFile; // where haproxyMap's text is written; read by the config
    int threads = 0;     // 0: haproxy's default
};

std::string haproxyConfig(const HaproxySettings& settings);
std::string haproxyMap(const std::vector<HaproxyNode>& nodes);

} // namespace server::cluster
