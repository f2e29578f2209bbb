// ClusterNode: this server's part in a cluster of nodes that share one Redis. It
// keeps the node's lease, publishes the node's rooms (owner, and the public waiting
// rooms with their free seats), and answers the HTTP requests that need the
// cluster: matchmaking that may land on another node, /livez, /readyz, /cluster,
// and the internal requests other nodes send here.
//
// Each room lives on one node and only that node grants its seats: a joinOrCreate
// picks the oldest joinable room in Redis and asks its owner for the seat; joinById
// and reconnects are forwarded to the owner. Requests between nodes carry
// a signature under the cluster secret in kClusterHeader (NodeAuth) and the
// player's address in kClientHeader; with the cluster's certificates they go over
// TLS to each node's own node port (NodeListener). A peer that does not answer is
// reported in Redis and passed over until it does; the operator's pages may have
// an admin port of their own.
// Without Redis the node serves its own rooms only.
//
// Used by the Server. Runs on the first event loop's io_context thread: handle()
// and every callback run there. The rooms themselves may live on any loop: the
// node sees them through NodeRooms, which runs seat requests on the owning loop.
#pragma once

#include "server/Health.h"
#include "server/NodeRooms.h"
#include "server/PrometheusText.h"
#include "server/cluster/TlsContext.h"
#include "server/matchmaking/Matchmaker.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace server::cluster {

inline constexpr const char* kClusterHeader = "X-Burrow-Cluster";
inline constexpr const char* kClientHeader = "X-Burrow-Client";

struct ClusterOptions {
    std::string redis;             // host:port
    std::string advertise;         // host:port where the other nodes reach this one
    std::string secret;            // shared by every node
    std::string redisPasswordFile; // the Redis password (and ACL user); empty: none
    TlsFiles redisTls;             // TLS to Redis (a CA, and a client certificate if Redis asks); empty: none
    // TLS between the nodes: every node listens for its peers on nodeListen
    // (IP:port) with a certificate of the cluster's CA and calls them with it; node
    // requests on the players' port are then refused. The address advertised is
    // nodeListen's unless `advertise` is set. Empty: node requests come to the
    // players' port in plain HTTP.
    TlsFiles nodeTls;
    std::string nodeListen;
    // Where /metrics and /cluster answer (IP:port, plain HTTP for the operator's
    // network), beside /health, /livez and /readyz; the players' port then answers
    // them 404. Empty: on the players' port (the front proxy keeps them in).
    std::string adminListen;
    // A drain ends at the latest this long after it began: the rooms left are
    // closed (close 1001) and the server stops.
    std::chrono::seconds drainDeadline{120};
    // Called (on the node's loop) when the node cannot run: another live server
    // holds its process id. The server stops and exits with the message.
    std::function<void(const std::string&)> onFatal;
};

// One HTTP request as the cluster sees it.
struct ClusterRequest {
    std::string method, target, body;
    std::string clusterAuth;     // the kClusterHeader value, when present
    std::string forwardedClient; // the kClientHeader value, when present
    std::string clientAddress;   // the player's address as the server resolved it
    bool overTls = false;        // came through the node port (a peer with the cluster's certificate)
    bool admin = false;          // came through the admin port
};

class ClusterNode {
public:
    // `rooms` outlives the node.
    ClusterNode(boost::asio::io_context& io, ClusterOptions options, NodeRooms& rooms);
    ~ClusterNode();
    ClusterNode(const ClusterNode&) = delete;
    ClusterNode& operator=(const ClusterNode&) = delete;

    void start();
    void stop(); // leaves the directory (best effort) and closes Redis

    // Answers the request through done, now or later (exactly once).
    void handle(ClusterRequest request, std::function<void(HttpAnswer)> done);

    // Its part of the server's /health (draining, Redis, this node's ids) and of
    // /metrics (Redis, forwards, refusals, the lease, the drain).
    void describeHealth(HealthReport& report) const;
    void writeMetrics(PrometheusText& out) const;

    // Out of picks, /health 503, no new rooms; onDrained runs once the last room
    // has closed.
    void drain(std::function<void()> onDrained);
    bool draining() const;
    bool redisUp() const;
    const std::string& advertised() const; // where the other nodes reach this one
    unsigned short adminPort() const;      // 0 without an admin port

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace server::cluster
