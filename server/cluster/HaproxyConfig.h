// HaproxyConfig: the haproxy configuration that puts the nodes of a cluster behind
// one address. Paths that name a process (/PROCESSID/ROOMID?...: the rooms'
// WebSockets) go to that node through a map file from process ids to backends;
// every other path (matchmaking, /health, /cluster, /metrics) goes round-robin to
// the nodes that pass their /readyz check, and a request a draining or dead node
// refuses is tried on another one. The player's address is passed on in
// X-Forwarded-For, and the headers that nodes use among themselves are removed from
// outside requests. haproxy's threads may be pinned to CPUs of their own.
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
    int threads = 0;     // 0: haproxy's default (or one per CPU in cpus)
    // CPUs haproxy's threads are pinned to, thread i to cpus[i]; empty: not pinned.
    // When threads is 0, haproxy runs one thread per CPU listed.
    std::vector<int> cpus;
    // Folder of the error files (haproxyErrorFile) haproxy answers with when it
    // has no node to give a request to; empty: haproxy's own HTML pages.
    std::string errorDir;
    // Operations. Where haproxy logs (one access line per request, the room
    // sockets' at their end); its runtime socket (empty: none); the connections it
    // holds at most (0: what its descriptor limit allows); how long an old process
    // lives on after a reload.
    std::string log = "stdout format raw local0";
    std::string statsSocket;
    int maxconn = 0;
    std::string hardStopAfter = "30m";
    // TLS: with a certificate (PEM with its key) the bind address speaks HTTPS,
    // and httpBind (when given) answers plain HTTP with a redirect to it.
    std::string tlsCert;
    std::string httpBind;
};

// The operator's own file, given to haproxy after the generated one (-f haproxy.cfg
// -f operator.cfg): burrow-haproxy-config writes it once and never again.
std::string haproxyOperatorFile();

// The HTTP statuses haproxy itself may answer with, each with its own error file.
inline constexpr int kHaproxyErrorStatuses[] = {502, 503, 504};
// The error file for one of them: a whole HTTP answer whose body is the server's
// JSON error ({"code":...,"error":...}), so a player's game reads it as it reads
// the nodes' own refusals. The file is named STATUS.http.
std::string haproxyErrorFile(int status);

// Parses a CPU list such as "2,3" or "4-7,9" into CPU numbers (0 to 1023, each
// once, in the order given); false with a message in error when it is not one.
bool parseCpuList(const std::string& text, std::vector<int>& cpus, std::string& error);

// Why the list cannot be one cluster (two nodes with one id, or one address), or
// empty when it can: haproxy would refuse the first and silently mix the second.
std::string duplicateNodeError(const std::vector<HaproxyNode>& nodes);

std::string haproxyConfig(const HaproxySettings& settings);
std::string haproxyMap(const std::vector<HaproxyNode>& nodes);

} // namespace server::cluster
