// ClusterNode's inner state and the helpers its parts share: the lease and the
// room directory (ClusterNode.cpp), health, readiness, /cluster and /metrics
// (ClusterStatus.cpp), and matchmaking across nodes with the peers' reachability
// (ClusterRouting.cpp).
//
// Used by those files only. Everything here runs on the cluster node's loop.
#pragma once

#include "protocol/Matchmaking.h"
#include "protocol/Observability.h"
#include "server/cluster/ClusterNode.h"

#include "server/ServerLog.h"
#include "server/cluster/ClusterFunctions.h"
#include "server/cluster/LatencyHistogram.h"
#include "server/cluster/LogBudget.h"
#include "server/cluster/NodeAuth.h"
#include "server/cluster/NodeListener.h"
#include "server/cluster/NodeRequest.h"
#include "server/cluster/RedisClient.h"
#include "server/matchmaking/Ids.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include <map>

namespace server::cluster {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace node_detail {

inline constexpr auto kLeasePeriod = 1s;
inline constexpr auto kReserveDeadline = 300ms; // a seat asked of another node
inline constexpr auto kForwardDeadline = 500ms; // a joinById or reconnect forwarded to the owner
inline constexpr int kPickAttempts = 3;
inline constexpr auto kRedisAnswered = 3s; // readiness: some Redis command answered this recently
inline constexpr auto kViewFresh = 1s;     // /cluster and the peers' proofs are read at most this often
inline constexpr int kForwardAttempts = 3;
inline constexpr auto kProbeDeadline = 500ms; // a peer asked whether it answers again
inline constexpr auto kReportLasts = 5s;      // a report of an unreachable peer, renewed every second

// The code in a JSON error answer, 0 when there is none.
inline int answerCode(const std::string& body)
{
    try {
        const json j = json::parse(body);
        const char* code = protocol::answer::kCode;
        return j.is_object() && j.contains(code) && j[code].is_number_integer() ? j[code].get<int>() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

inline std::vector<std::string> fcall(const char* function, std::vector<std::string> args)
{
    std::vector<std::string> cmd{"FCALL", function, "0"};
    for (auto& a : args)
        cmd.push_back(std::move(a));
    return cmd;
}

inline const std::string& str(const RedisReply& r, std::size_t i)
{
    static const std::string empty;
    return i < r.elements.size() ? r.elements[i].str : empty;
}

inline long long num(const std::string& s)
{
    try {
        return std::stoll(s);
    } catch (...) {
        return 0;
    }
}

// What Redis knows about one of our rooms.
struct Published {
    bool isPrivate = false;
    int free = 0;
    bool operator==(const Published&) const = default;
};

inline Published describe(const RoomInfo& r) { return {r.isPrivate, r.free}; }

} // namespace node_detail

struct ClusterNode::Impl : std::enable_shared_from_this<ClusterNode::Impl> {
    using Done = std::function<void(HttpAnswer)>;

    Impl(asio::io_context& io, ClusterOptions o, NodeRooms& rooms)
        : io(io), options(std::move(o)), rooms(rooms), instance(newInstanceId()),
          auth(options.secret, nodeIdentity(rooms.processId(), instance)),
          peerTls(options.nodeTls.enabled() ? clientTlsContext(options.nodeTls) : nullptr),
          listener(openListener(io, options)),
          admin(options.adminListen.empty() ? nullptr
                                            : std::make_unique<NodeListener>(io, options.adminListen, nullptr, true)),
          proof(auth.proof(rooms.processId(), instance, options.advertise)), redis(io, redisOptions(options)),
          leaseTimer(io), drainTimer(io)
    {
    }

    // With the cluster's certificates: the listener for the peers, and the address
    // they are told (the listener's, unless one was given).
    static std::unique_ptr<NodeListener> openListener(asio::io_context& io, ClusterOptions& o)
    {
        if (!o.nodeTls.enabled())
            return nullptr;
        auto l = std::make_unique<NodeListener>(io, o.nodeListen, serverTlsContext(o.nodeTls));
        if (o.advertise.empty()) {
            std::string host = o.nodeListen.substr(0, o.nodeListen.rfind(':'));
            if (host == "0.0.0.0" || host == "[::]")
                host = "127.0.0.1";
            o.advertise = host + ":" + std::to_string(l->port());
        }
        return l;
    }

    static RedisOptions redisOptions(const ClusterOptions& o)
    {
        RedisOptions r;
        splitHostPort(o.redis, r.host, r.port);
        if (o.redisTls.enabled())
            r.tls = clientTlsContext(o.redisTls);
        if (!o.redisPasswordFile.empty()) {
            RedisCredentials c = readRedisCredentials(o.redisPasswordFile);
            r.user = std::move(c.user);
            r.password = std::move(c.password);
        }
        // Back within a second of Redis returning, so rooms and leases are too.
        r.maxBackoff = std::chrono::milliseconds(1000);
        return r;
    }

    // The headers of a request to another node: signed for that node, never the
    // secret itself.
    std::vector<std::pair<std::string, std::string>> nodeHeaders(const std::string& destination,
                                                                 const std::string& target, const std::string& body,
                                                                 const std::string& client)
    {
        return {{kClusterHeader, auth.sign(destination, "POST", target, client, body)}, {kClientHeader, client}};
    }

    // A node as Redis describes it, before this node sends it anything.
    struct Peer {
        std::string processId, address, instance, proof;
        std::string identity() const { return nodeIdentity(processId, instance); }
    };
    bool proven(const Peer& p) const
    {
        return (p.processId == processId() && p.instance == instance) ||
               auth.provenNode(p.processId, p.instance, p.address, p.proof);
    }
    void refusedAuth(const char* reason, const std::string& what);
    void onTaken(const RedisResult& r);

    // Peers this node could not reach (a forward or seat request that got no
    // answer): reported in Redis, passed over in this node's picks, and asked every
    // second whether they answer again (ClusterRouting.cpp).
    void peerFailed(const Peer& p, const std::string& why);
    void reportPeer(const Peer& p, bool unreachable);
    void probePeers();
    std::vector<std::string> unreachableIds() const;

    void onRedisConnected();
    void doLease();
    void onLease(const RedisResult& r);
    void publishAll();
    void syncRooms(bool all);
    void publishRoom(const std::string& id, const node_detail::Published& p, std::function<void()> then = {});
    void removeRoom(std::string id); // a copy: callers may name the key of `published`

    void handle(ClusterRequest req, Done done);
    void local(const ClusterRequest& req, const std::string& client, Done done);
    void localAnswer(const ClusterRequest& req, const std::string& client, Done done);
    void describeHealth(HealthReport& report) const;
    HttpAnswer readiness();
    void clusterView(Done done);
    void refreshView();
    void onView(const RedisResult& r);
    void writeMetrics(PrometheusText& out) const;
    void create(const ClusterRequest& req, const std::string& client, Done done);
    void doPick(ClusterRequest req, std::string client, int attempt, std::vector<std::string> skip, Done done);
    void onPick(ClusterRequest req, std::string client, int attempt, std::vector<std::string> skip, Done done,
                const RedisResult& r);
    void doJoinById(ClusterRequest req, std::string client, std::string roomId, Done done);
    void doForward(ClusterRequest req, std::string client, Peer owner, int attempt, Done done);
    void answered(const HttpAnswer& a, Done& done);
    const std::string& processId() const { return rooms.processId(); }

    const char* state() const { return draining ? "draining" : "serving"; }

    asio::io_context& io;
    ClusterOptions options;
    NodeRooms& rooms;
    const std::string instance; // this run of the process, fresh at every start
    NodeAuth auth;
    TlsContextPtr peerTls;                  // how this node calls its peers; empty: plain HTTP
    std::unique_ptr<NodeListener> listener; // where the peers call this node over TLS
    std::unique_ptr<NodeListener> admin;    // where the operator reads /metrics and /cluster
    const std::string proof;                // what Redis keeps beside the entry, for the peers to check
    RedisClient redis;
    asio::steady_timer leaseTimer;
    asio::steady_timer drainTimer;
    std::map<std::string, node_detail::Published> published;
    bool needFullPublish = true;
    bool hadLease = false;
    bool leaseInFlight = false;
    bool draining = false;
    bool stopped = false;
    std::function<void()> onDrained;
    // Another live instance holds the process id: this one stays out of the
    // directory (and at start, once the holder is seen renewing, gives up).
    bool taken = false;
    std::string takenRenewal; // the holder's last renewal when first seen, at start
    LogBudget authLog{5, std::chrono::seconds(10)};
    // The last cluster view read from Redis (/cluster answers from it), and whether
    // the older live nodes prove themselves under this node's secret.
    std::string view;
    std::chrono::steady_clock::time_point viewAt{};
    bool viewInFlight = false;
    std::vector<Done> viewWaiters;
    bool secretDisputed = false;
    std::map<std::string, std::uint64_t> authRefusals; // by reason
    std::uint64_t forwardsOk = 0, forwardsRefused = 0, forwardsFailed = 0, leaseLost = 0;
    std::map<std::string, Peer> unreachable; // by process id
    std::map<std::string, bool> probing;     // a probe of this peer is on its way
    bool cutOff = false;                     // most of the peers report they cannot reach this node
    std::uint64_t peersReported = 0;
    LatencyHistogram matchmakeLatency;     // a player's matchmaking request, arrival to answer
    LatencyHistogram forwardLatency;       // a request to another node, sent to answered (or failed)
    std::map<int, std::uint64_t> refusals; // the players' requests refused, by the answer's code
};

} // namespace server::cluster
