#include "server/cluster/ClusterNode.h"

#include "server/matchmaking/Ids.h"
#include "server/ServerLog.h"
#include "server/cluster/ClusterFunctions.h"
#include "server/cluster/LogBudget.h"
#include "server/cluster/NodeAuth.h"
#include "server/cluster/NodeListener.h"
#include "server/cluster/NodeRequest.h"
#include "server/cluster/RedisClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <map>
#include <sstream>

namespace server::cluster {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

constexpr auto kLeasePeriod = 1s;
constexpr auto kReserveDeadline = 300ms; // a seat asked of another node
constexpr auto kForwardDeadline = 500ms; // a joinById or reconnect forwarded to the owner
constexpr int kPickAttempts = 3;
constexpr auto kRedisAnswered = 3s; // readiness: some Redis command answered this recently
constexpr auto kViewFresh = 1s;     // /cluster and the peers' proofs are read at most this often
constexpr int kForwardAttempts = 3;

enum ErrorCode {
    kForbidden = 4030,
    kNotFoundPath = 4040,
    kBadMethod = 4050,
    kRoomNotFound = 4212,
    kDraining = 5034,
    kOwnerUnreachable = 5031,
    kRedisDown = 5035,
    kPeerRefused = 5040,  // the room's owner refused this node's signature
    kOwnerUnproven = 5041, // the room's owner did not prove the cluster secret
};

// The code in a JSON error answer, 0 when there is none.
int answerCode(const std::string& body) {
    try {
        const json j = json::parse(body);
        return j.is_object() && j.contains("code") && j["code"].is_number_integer() ? j["code"].get<int>() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

HttpAnswer failure(int status, int code, const std::string& text) {
    return {status, json{{"code", code}, {"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace)};
}

std::vector<std::string> fcall(const char* function, std::vector<std::string> args) {
    std::vector<std::string> cmd{"FCALL", function, "0"};
    for (auto& a : args) cmd.push_back(std::move(a));
    return cmd;
}

const std::string& str(const RedisReply& r, std::size_t i) {
    static const std::string empty;
    return i < r.elements.size() ? r.elements[i].str : empty;
}

long long num(const std::string& s) {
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

Published describe(const RoomInfo& r) { return {r.isPrivate, r.free}; }

} // namespace

struct ClusterNode::Impl : std::enable_shared_from_this<ClusterNode::Impl> {
    using Done = std::function<void(HttpAnswer)>;

    Impl(asio::io_context& io, ClusterOptions o, NodeRooms& rooms)
        : io(io), options(std::move(o)), rooms(rooms), instance(newInstanceId()),
          auth(options.secret, nodeIdentity(rooms.processId(), instance)),
          peerTls(options.nodeTls.enabled() ? clientTlsContext(options.nodeTls) : nullptr),
          listener(openListener(io, options)), proof(auth.proof(rooms.processId(), instance, options.advertise)),
          redis(io, redisOptions(options)), leaseTimer(io), drainTimer(io) {}

    // With the cluster's certificates: the listener for the peers, and the address
    // they are told (the listener's, unless one was given).
    static std::unique_ptr<NodeListener> openListener(asio::io_context& io, ClusterOptions& o) {
        if (!o.nodeTls.enabled()) return nullptr;
        auto l = std::make_unique<NodeListener>(io, o.nodeListen, serverTlsContext(o.nodeTls));
        if (o.advertise.empty()) {
            std::string host = o.nodeListen.substr(0, o.nodeListen.rfind(':'));
            if (host == "0.0.0.0" || host == "[::]") host = "127.0.0.1";
            o.advertise = host + ":" + std::to_string(l->port());
        }
        return l;
    }

    static RedisOptions redisOptions(const ClusterOptions& o) {
        RedisOptions r;
        splitHostPort(o.redis, r.host, r.port);
        if (o.redisTls.enabled()) r.tls = clientTlsContext(o.redisTls);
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
                                                                 const std::string& client) {
        return {{kClusterHeader, auth.sign(destination, "POST", target, client, body)}, {kClientHeader, client}};
    }

    // A node as Redis describes it, before this node sends it anything.
    struct Peer {
        std::string processId, address, instance, proof;
        std::string identity() const { return nodeIdentity(processId, instance); }
    };
    bool proven(const Peer& p) const {
        return (p.processId == processId() && p.instance == instance) ||
               auth.provenNode(p.processId, p.instance, p.address, p.proof);
    }
    void refusedAuth(const char* reason, const std::string& what);
    void onTaken(const RedisResult& r);

    void onRedisConnected();
    void doLease();
    void onLease(const RedisResult& r);
    void publishAll();
    void syncRooms(bool all);
    void publishRoom(const std::string& id, const Published& p, std::function<void()> then = {});
    void removeRoom(std::string id); // a copy: callers may name the key of `published`

    void handle(ClusterRequest req, Done done);
    void local(const ClusterRequest& req, const std::string& client, Done done);
    void localAnswer(const ClusterRequest& req, const std::string& client, Done done);
    HttpAnswer health();
    HttpAnswer readiness();
    void clusterView(Done done);
    void refreshView();
    void onView(const RedisResult& r);
    void metricsAnswer(const ClusterRequest& req, const std::string& client, Done done);
    std::string clusterMetrics() const;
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
    TlsContextPtr peerTls;                 // how this node calls its peers; empty: plain HTTP
    std::unique_ptr<NodeListener> listener; // where the peers call this node over TLS
    const std::string proof; // what Redis keeps beside the entry, for the peers to check
    RedisClient redis;
    asio::steady_timer leaseTimer;
    asio::steady_timer drainTimer;
    std::map<std::string, Published> published;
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
};

// Redis (re)connected: load the functions, then renew the lease and publish every room.
void ClusterNode::Impl::onRedisConnected() {
    redis.command({"FUNCTION", "LOAD", "REPLACE", clusterFunctionsSource()}, [](const RedisResult& r) {
        if (!r.ok()) serverLog("redis: loading the cluster functions failed: %s", r.errorText().c_str());
    });
    needFullPublish = true;
    leaseInFlight = false;
    doLease();
}

// Renew the lease with this node's figures; runs every second.
void ClusterNode::Impl::doLease() {
    if (stopped) return;
    leaseTimer.expires_after(kLeasePeriod);
    leaseTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec) self->doLease();
    });
    const NodeRooms::Totals totals = rooms.totals();
    if (draining && totals.rooms == 0 && onDrained) {
        auto f = std::move(onDrained);
        onDrained = nullptr;
        f();
        return;
    }
    if (!redis.connected()) return syncRooms(false); // keeps the list of changes short
    if (leaseInFlight) return;
    leaseInFlight = true;
    redis.command(fcall("burrow_node_lease", {processId(), std::to_string(kLeaseMillis), options.advertise,
                                              std::to_string(::getpid()), std::to_string(totals.rooms),
                                              std::to_string(totals.clients), state(), instance, proof}),
                  [self = shared_from_this()](const RedisResult& r) { self->onLease(r); });
}

// Lease renewed: a new lease means Redis forgot us (or this is the first), so
// everything is published again; otherwise only what changed.
void ClusterNode::Impl::onLease(const RedisResult& r) {
    leaseInFlight = false;
    if (stopped) return;
    if (!r.ok()) {
        serverLog("redis: lease renewal failed: %s", r.errorText().c_str());
        return;
    }
    const long long status = r.reply.elements.empty() ? -1 : r.reply.elements[0].integer;
    if (status == 2) return onTaken(r);
    if (taken) {
        taken = false;
        serverLog("cluster: process id %s is registered by this instance again", processId().c_str());
    }
    if (status == 1) {
        if (hadLease && !needFullPublish) {
            ++leaseLost;
            serverLog("redis: the lease of process %s had expired; registering again", processId().c_str());
        }
        needFullPublish = true;
    }
    hadLease = true;
    if (needFullPublish) publishAll();
    else syncRooms(true);
    if (std::chrono::steady_clock::now() - viewAt >= kViewFresh) refreshView();
}

// Another live instance holds this process id. At start that is a second server
// started with an id already in use: once the holder is seen renewing its lease,
// this one gives up (a holder that was killed is waited out: its lease ends within
// kLeaseMillis). Later it means another instance took the id over while this one
// did not renew (paused, or cut from Redis past its lease): this one stays out of
// the directory and keeps its running matches.
void ClusterNode::Impl::onTaken(const RedisResult& r) {
    const std::string pid = str(r.reply, 1), address = str(r.reply, 2), renewal = str(r.reply, 3);
    if (!hadLease) {
        if (takenRenewal.empty()) {
            takenRenewal = renewal.empty() ? "-" : renewal;
            serverLogAt(LogLevel::Warning, "cluster: process id %s is registered by pid %s at %s; waiting to see whether it is alive",
                      processId().c_str(), pid.c_str(), address.c_str());
        } else if (renewal != takenRenewal && options.onFatal) {
            options.onFatal("process id " + processId() + " is in use by a running server (pid " + pid + " at " +
                            address + "); give this server another --process-id, or stop that one first");
        }
        return;
    }
    if (!taken)
        serverLogAt(LogLevel::Error, "cluster: process id %s was taken over by another instance (pid %s at %s); this one stays out "
                  "of the cluster and keeps its running matches",
                  processId().c_str(), pid.c_str(), address.c_str());
    taken = true;
}

// An authentication refusal: counted by reason, logged within the budget.
void ClusterNode::Impl::refusedAuth(const char* reason, const std::string& what) {
    ++authRefusals[reason];
    std::uint64_t leftOut = 0;
    if (!authLog.take(LogBudget::Clock::now(), leftOut)) return;
    if (leftOut > 0)
        serverLogAt(LogLevel::Warning, "cluster: %s (%llu similar lines left out)", what.c_str(),
                    static_cast<unsigned long long>(leftOut));
    else
        serverLogAt(LogLevel::Warning, "cluster: %s", what.c_str());
}

// Replace Redis's list of this node's rooms (of every loop) with the full current one.
void ClusterNode::Impl::publishAll() {
    std::vector<std::string> args{processId(), instance};
    std::map<std::string, Published> now;
    for (const RoomInfo& r : rooms.all()) {
        Published p = describe(r);
        args.push_back(r.id);
        args.push_back(p.isPrivate ? "1" : "0");
        args.push_back(std::to_string(p.free));
        now.emplace(r.id, p);
    }
    needFullPublish = false;
    // What Redis holds from now on; publishes and removals sent before the answer
    // arrives go to Redis after this list and stay recorded here too.
    published = std::move(now);
    redis.command(fcall("burrow_node_rooms", std::move(args)), [self = shared_from_this()](const RedisResult& r) {
        if (!r.ok()) {
            self->needFullPublish = true;
            return;
        }
        for (const auto& e : r.reply.elements)
            serverLog("room %s: its id is taken by another node; it stays local", e.str.c_str());
    });
}

// Publish the rooms whose seats or phase changed and forget the closed ones. With
// `all`, every room is looked at and the free seats of the joinable ones are sent
// again, which repairs a hint that a pick lowered without a seat being taken;
// otherwise only the rooms the loops marked as changed.
void ClusterNode::Impl::syncRooms(bool all) {
    if (!redis.connected() || needFullPublish) {
        // The full publish that comes first reads every room again.
        rooms.changes();
        return;
    }
    const std::vector<RoomInfo> list = all ? rooms.all() : rooms.changes();
    std::map<std::string, bool> seen;
    for (const RoomInfo& r : list) {
        if (!r.open) {
            if (published.count(r.id)) removeRoom(r.id);
            continue;
        }
        Published p = describe(r);
        seen[r.id] = true;
        auto it = published.find(r.id);
        if (it == published.end() || !(it->second == p) || (all && p.free > 0 && !p.isPrivate))
            publishRoom(r.id, p);
    }
    if (!all) return;
    for (auto it = published.begin(); it != published.end();) {
        auto next = std::next(it);
        if (!seen.count(it->first)) removeRoom(it->first);
        it = next;
    }
}

void ClusterNode::Impl::removeRoom(std::string id) {
    published.erase(id);
    redis.command(fcall("burrow_room_remove", {processId(), instance, id}), [self = shared_from_this()](const RedisResult& r) {
        if (!r.ok()) self->needFullPublish = true;
    });
}

void ClusterNode::Impl::publishRoom(const std::string& id, const Published& p, std::function<void()> then) {
    published[id] = p;
    redis.command(fcall("burrow_room_publish",
                        {processId(), instance, id, p.isPrivate ? "1" : "0", std::to_string(p.free)}),
                  [self = shared_from_this(), id, then = std::move(then)](const RedisResult& r) {
                      if (!r.ok()) self->needFullPublish = true;
                      else if (r.reply.integer == 0)
                          serverLog("room %s: its id is taken by another node; it stays local", id.c_str());
                      if (then) then();
                  });
}

// The request as this node alone answers it, on the loop it belongs to.
void ClusterNode::Impl::local(const ClusterRequest& req, const std::string& client, Done done) {
    rooms.handle(req.method, req.target, req.body, client, std::move(done));
}

HttpAnswer ClusterNode::Impl::health() {
    const NodeRooms::Totals t = rooms.totals();
    json body = {{"status", draining ? "draining" : "ok"},
                 {"redis", redis.answeredWithin(kRedisAnswered) ? "up" : "down"},
                 {"process", processId()},
                 {"instance", instance},
                 {"threads", t.loops},
                 {"rooms", t.rooms},
                 {"clients", t.clients}};
    return {draining ? 503 : 200, body.dump()};
}

// GET /readyz: whether the proxy should send this node new players: Redis answers,
// this instance holds its id, the older nodes share its secret, and it is not
// draining. 503 with the reasons otherwise.
HttpAnswer ClusterNode::Impl::readiness() {
    json reasons = json::array();
    if (!redis.answeredWithin(kRedisAnswered)) reasons.push_back("Redis does not answer");
    if (!hadLease || taken) reasons.push_back("not registered in the cluster");
    if (secretDisputed) reasons.push_back("the other nodes do not share this node's cluster secret");
    if (draining) reasons.push_back("draining");
    json body = {{"status", reasons.empty() ? "ready" : "not ready"}, {"process", processId()}};
    if (!reasons.empty()) body["reasons"] = reasons;
    return {reasons.empty() ? 200 : 503, body.dump()};
}

// GET /cluster: every live node and the joinable rooms, as Redis held them at most
// a second ago; requests in between share one read.
void ClusterNode::Impl::clusterView(Done done) {
    if (!redis.connected())
        return done(failure(503, kRedisDown, "Redis is not reachable from this node; the cluster view is unknown"));
    if (!view.empty() && std::chrono::steady_clock::now() - viewAt < kViewFresh) return done({200, view});
    viewWaiters.push_back(std::move(done));
    refreshView();
}

void ClusterNode::Impl::refreshView() {
    if (viewInFlight || !redis.connected()) return;
    viewInFlight = true;
    redis.command(fcall("burrow_cluster_view", {}),
                  [self = shared_from_this()](const RedisResult& r) { self->onView(r); });
}

// A node whose proof does not hold under this node's secret is listed as
// "unproven", and its rooms are not offered. When no other live node proves
// itself here and an older one does not, this node is the odd one out (started
// with another secret) and is not ready; with one other node proven it is.
void ClusterNode::Impl::onView(const RedisResult& r) {
    viewInFlight = false;
    auto waiters = std::move(viewWaiters);
    viewWaiters.clear();
    if (!r.ok() || r.reply.elements.size() != 2) {
        for (auto& w : waiters) w(failure(503, kRedisDown, "the cluster view could not be read: " + r.errorText()));
        return;
    }
    json nodes = json::array(), joinable = json::array();
    std::map<std::string, bool> provenIds;
    long long mySince = -1;
    for (const auto& n : r.reply.elements[0].elements)
        if (str(n, 0) == processId() && str(n, 6) == instance) mySince = num(str(n, 8));
    int provenOthers = 0, unprovenOthers = 0;
    bool olderUnproven = false;
    for (const auto& n : r.reply.elements[0].elements) {
        const bool ok = proven({str(n, 0), str(n, 1), str(n, 6), str(n, 7)});
        provenIds[str(n, 0)] = ok;
        const bool self = str(n, 0) == processId() && str(n, 6) == instance;
        if (!self) {
            ++(ok ? provenOthers : unprovenOthers);
            if (!ok && mySince >= 0 && num(str(n, 8)) < mySince) olderUnproven = true;
        }
        nodes.push_back({{"processId", str(n, 0)},
                         {"pid", num(str(n, 2))},
                         {"address", str(n, 1)},
                         {"rooms", num(str(n, 3))},
                         {"clients", num(str(n, 4))},
                         {"state", ok ? str(n, 5) : std::string("unproven")}});
    }
    const bool disputed = provenOthers == 0 && olderUnproven;
    if (disputed && !secretDisputed)
        serverLogAt(LogLevel::Error, "cluster: none of the %d other nodes proves this node's cluster secret; this node reports "
                  "itself not ready (is its --cluster-secret-file the cluster's?)",
                  unprovenOthers);
    secretDisputed = disputed;
    for (const auto& e : r.reply.elements[1].elements)
        if (provenIds[str(e, 1)])
            joinable.push_back({{"roomId", str(e, 0)}, {"processId", str(e, 1)}, {"free", num(str(e, 2))}});
    view = json{{"nodes", nodes}, {"joinable", joinable}}.dump();
    viewAt = std::chrono::steady_clock::now();
    for (auto& w : waiters) w({200, view});
}

// The metrics of every loop, then the cluster's own.
void ClusterNode::Impl::metricsAnswer(const ClusterRequest& req, const std::string& client, Done done) {
    local(req, client, [self = shared_from_this(), done = std::move(done)](HttpAnswer a) {
        if (a.status == 200) a.body += self->clusterMetrics();
        done(std::move(a));
    });
}

std::string ClusterNode::Impl::clusterMetrics() const {
    std::ostringstream o;
    auto metric = [&](const char* name, const char* type, const char* help, auto value, const char* labels = "") {
        o << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n'
          << name << labels << ' ' << value << '\n';
    };
    metric("burrow_redis_up", "gauge", "1 while the Redis connection is open.", redis.connected() ? 1 : 0);
    metric("burrow_redis_errors_total", "counter", "Redis commands that failed (no reply, connection lost).",
           redis.errors());
    o << "# HELP burrow_cluster_forwards_total Requests passed to another node, by result.\n"
         "# TYPE burrow_cluster_forwards_total counter\n"
      << "burrow_cluster_forwards_total{result=\"ok\"} " << forwardsOk << '\n'
      << "burrow_cluster_forwards_total{result=\"refused\"} " << forwardsRefused << '\n'
      << "burrow_cluster_forwards_total{result=\"failed\"} " << forwardsFailed << '\n';
    metric("burrow_cluster_lease_lost_total", "counter", "Times Redis had forgotten this node's lease.", leaseLost);
    o << "# HELP burrow_cluster_auth_refusals_total Requests and registrations refused for want of the cluster "
         "secret: requests to this node (malformed, bad_signature, stale, replayed, plain_channel: a node request off the TLS port), this node's requests a peer "
         "refused (peer_refused), peers whose registration proof failed here (unproven_peer).\n"
         "# TYPE burrow_cluster_auth_refusals_total counter\n";
    for (const char* reason :
         {"malformed", "bad_signature", "stale", "replayed", "plain_channel", "peer_refused", "unproven_peer"}) {
        auto it = authRefusals.find(reason);
        o << "burrow_cluster_auth_refusals_total{reason=\"" << reason << "\"} "
          << (it == authRefusals.end() ? 0 : it->second) << '\n';
    }
    metric("burrow_cluster_tls_refused_total", "counter",
           "Connections to the node port whose TLS handshake failed (no certificate of the cluster's CA).",
           listener ? listener->handshakeFailures() : 0);
    metric("burrow_cluster_registered", "gauge", "1 while this instance holds its process id in Redis.",
           hadLease && !taken && redis.connected() ? 1 : 0);
    metric("burrow_draining", "gauge", "1 while the node drains (no new rooms).", draining ? 1 : 0);
    return o.str();
}

void ClusterNode::Impl::answered(const HttpAnswer& a, Done& done) {
    syncRooms(false);
    done(a);
}

void ClusterNode::Impl::handle(ClusterRequest req, Done done) {
    std::string_view target = req.target;
    std::string path(target.substr(0, target.find('?')));
    const bool fromNode = !req.clusterAuth.empty();
    if (listener && fromNode != req.overTls) {
        // With the cluster's certificates, node requests come through the node
        // listener only (a signed request on the players' port may have crossed the
        // network in the clear), and that listener serves nothing else.
        refusedAuth("plain_channel", "refused a request from " + req.clientAddress + " for " + req.method + " " +
                                         path + ": " +
                                         (fromNode ? "node requests go to the cluster's TLS port"
                                                   : "the cluster's TLS port serves node requests only"));
        return done(failure(403, kForbidden,
                            fromNode ? "node requests go to the cluster's TLS port" : "this port serves the cluster's nodes only"));
    }
    if (fromNode) {
        const auto verdict =
            auth.verify(req.clusterAuth, req.method, req.target, req.forwardedClient, req.body, unixMillisNow());
        if (verdict != NodeAuth::Verdict::Ok) {
            refusedAuth(verdictLabel(verdict), "refused a node request from " + req.clientAddress + " for " +
                                                   req.method + " " + path + ": " + verdictText(verdict));
            return done(failure(403, kForbidden, verdictText(verdict)));
        }
    }
    const std::string client = fromNode && !req.forwardedClient.empty() ? req.forwardedClient : req.clientAddress;

    if (path == "/health") {
        if (req.method != "GET") return done(failure(405, kBadMethod, "use GET for /health"));
        return done(health());
    }
    if (path == "/livez") {
        // Answered by the loop that runs the cluster node, Redis or not.
        if (req.method != "GET") return done(failure(405, kBadMethod, "use GET for /livez"));
        return done({200, json{{"status", "alive"}, {"process", processId()}, {"instance", instance}}.dump()});
    }
    if (path == "/readyz") {
        if (req.method != "GET") return done(failure(405, kBadMethod, "use GET for /readyz"));
        return done(readiness());
    }
    if (path == "/cluster") {
        if (req.method != "GET") return done(failure(405, kBadMethod, "use GET for /cluster"));
        return clusterView(std::move(done));
    }
    if (path == "/metrics") return metricsAnswer(req, client, std::move(done));

    constexpr std::string_view kReserve = "/internal/reserve/";
    if (path.rfind("/internal/", 0) == 0) {
        if (!fromNode) return done(failure(404, kNotFoundPath, "no such path"));
        if (req.method != "POST") return done(failure(405, kBadMethod, "internal requests are POST requests"));
        if (path.rfind(kReserve, 0) != 0) return done(failure(404, kNotFoundPath, "no such internal path"));
        if (draining) return done(failure(503, kDraining, "this node is draining"));
        return rooms.reserve(normaliseRoomId(path.substr(kReserve.size())), client,
                             [self = shared_from_this(), done = std::move(done)](HttpAnswer a) mutable {
                                 self->answered(a, done);
                             });
    }

    constexpr std::string_view kPrefix = "/matchmake/";
    // A request forwarded by another node is served here and nowhere else.
    if (fromNode || path.rfind(kPrefix, 0) != 0 || req.method != "POST") return localAnswer(req, client, std::move(done));
    std::string rest = path.substr(kPrefix.size());
    std::size_t slash = rest.find('/');
    std::string method = rest.substr(0, slash);
    std::string name = slash == std::string::npos ? "" : rest.substr(slash + 1);

    if (method == "create" || method == "joinOrCreate") {
        if (draining)
            return done(failure(503, kDraining, "this node is draining; matchmaking continues on the other nodes"));
        OptionsResult opts = parseMatchmakeBody(req.body);
        if (method == "joinOrCreate" && opts.options && !opts.options->isPrivate && name == kRoomType &&
            redis.connected())
            return doPick(std::move(req), client, 0, {}, std::move(done));
        return create(req, client, std::move(done));
    }
    if (method == "joinById" && !name.empty()) {
        auto decoded = percentDecode(name);
        std::string id = decoded ? normaliseRoomId(*decoded) : std::string();
        if (!id.empty() && !rooms.find(id) && redis.connected())
            return doJoinById(std::move(req), client, id, std::move(done));
    }
    localAnswer(req, client, std::move(done));
}

// Answered here; what the request changed goes to Redis on the way out.
void ClusterNode::Impl::localAnswer(const ClusterRequest& req, const std::string& client, Done done) {
    local(req, client, [self = shared_from_this(), done = std::move(done)](HttpAnswer a) mutable {
        self->answered(a, done);
    });
}

// A local create (or a local joinOrCreate): a new room is published before the
// answer goes out, so a joinById through any node finds it.
void ClusterNode::Impl::create(const ClusterRequest& req, const std::string& client, Done done) {
    local(req, client, [self = shared_from_this(), done = std::move(done)](HttpAnswer a) mutable {
        if (a.status != 200) return done(a);
        std::string id;
        try {
            id = json::parse(a.body).at("room").at("roomId").get<std::string>();
        } catch (const std::exception&) {
            return done(a);
        }
        // The owning loop refreshed the room's entry before it answered.
        auto r = self->rooms.find(id);
        if (!r || !self->redis.connected() || self->needFullPublish || self->published.count(id))
            return self->answered(a, done);
        self->publishRoom(id, describe(*r), [self, a, done = std::move(done)]() mutable { self->answered(a, done); });
    });
}

// Ask Redis for the oldest joinable room on a live node.
void ClusterNode::Impl::doPick(ClusterRequest req, std::string client, int attempt, std::vector<std::string> skip,
                               Done done) {
    if (attempt >= kPickAttempts || !redis.connected()) return create(req, client, std::move(done));
    redis.command(fcall("burrow_room_pick", skip),
                  [self = shared_from_this(), req = std::move(req), client = std::move(client), attempt,
                   skip = std::move(skip), done = std::move(done)](const RedisResult& r) mutable {
                      self->onPick(std::move(req), std::move(client), attempt, std::move(skip), std::move(done), r);
                  });
}

// A room was picked: take its seat here or ask its owner; none: create here.
void ClusterNode::Impl::onPick(ClusterRequest req, std::string client, int attempt, std::vector<std::string> skip,
                               Done done, const RedisResult& r) {
    if (r.ok() && r.reply.type == RedisReply::Type::Nil) {
        // No joinable room on any live node: a new one, made on the loop the player's
        // address belongs to (a joinOrCreate would go to a loop whose waiting room
        // looks free, piling new rooms onto the loops that already have the most).
        req.target = std::string("/matchmake/create/") + kRoomType;
        return create(req, client, std::move(done));
    }
    if (!r.ok() || r.reply.type != RedisReply::Type::Array || r.reply.elements.size() != 5)
        return create(req, client, std::move(done));
    const std::string roomId = str(r.reply, 0);
    Peer owner{str(r.reply, 1), str(r.reply, 2), str(r.reply, 3), str(r.reply, 4)};
    if (owner.processId == processId() && owner.instance == instance) {
        return rooms.reserve(roomId, client,
                             [self = shared_from_this(), req = std::move(req), client, attempt, skip = std::move(skip),
                              done = std::move(done)](HttpAnswer a) mutable {
                                 if (a.status == 200) return self->answered(a, done);
                                 self->doPick(std::move(req), std::move(client), attempt + 1, std::move(skip),
                                              std::move(done));
                             });
    }
    if (!proven(owner)) {
        // Not one of ours: its rooms are passed over (a pick of another costs no attempt).
        refusedAuth("unproven_peer", "node " + owner.processId + " at " + owner.address +
                                         " is in Redis without a valid proof of this cluster's secret; "
                                         "its rooms are not offered");
        skip.push_back(owner.processId);
        if (skip.size() > 64) return create(req, client, std::move(done));
        return doPick(std::move(req), std::move(client), attempt, std::move(skip), std::move(done));
    }
    const std::string reserveTarget = "/internal/reserve/" + roomId;
    postToNode(io, owner.address, reserveTarget, "", nodeHeaders(owner.identity(), reserveTarget, "", client),
               kReserveDeadline,
               [self = shared_from_this(), req = std::move(req), client, attempt, skip = std::move(skip),
                done = std::move(done), owner](NodeAnswer n) mutable {
                   if (n.status == 200) {
                       ++self->forwardsOk;
                       return done({200, std::move(n.body)});
                   }
                   if (n.status == 0) {
                       ++self->forwardsFailed;
                       serverLog("cluster: seat request to %s failed: %s", owner.address.c_str(), n.error.c_str());
                   } else {
                       ++self->forwardsRefused;
                       if (answerCode(n.body) == kForbidden)
                           self->refusedAuth("peer_refused", "node " + owner.processId + " at " + owner.address +
                                                                 " refused this node's seat request: " + n.body);
                   }
                   self->doPick(std::move(req), std::move(client), attempt + 1, std::move(skip), std::move(done));
               },
               peerTls);
}

// joinById or reconnect for a room this node does not have: find its owner.
void ClusterNode::Impl::doJoinById(ClusterRequest req, std::string client, std::string roomId, Done done) {
    redis.command(fcall("burrow_room_owner", {roomId}),
                  [self = shared_from_this(), req = std::move(req), client = std::move(client),
                   done = std::move(done)](const RedisResult& r) mutable {
                      if (!r.ok() || r.reply.elements.size() != 4 || str(r.reply, 0) == self->processId())
                          return self->localAnswer(req, client, std::move(done));
                      Peer owner{str(r.reply, 0), str(r.reply, 1), str(r.reply, 2), str(r.reply, 3)};
                      if (!self->proven(owner)) {
                          self->refusedAuth("unproven_peer",
                                            "node " + owner.processId + " at " + owner.address +
                                                " is in Redis without a valid proof of this cluster's secret; "
                                                "no request is forwarded to it");
                          return done(failure(503, kOwnerUnproven,
                                              "the server that holds this room is not a trusted part of this "
                                              "cluster; try another room"));
                      }
                      self->doForward(std::move(req), std::move(client), std::move(owner), 0, std::move(done));
                  });
}

// Pass the request unchanged to the room's owner, which answers it as its own; a
// node that does not answer in time is asked again a few times.
// The owner's own answer goes back to the player, except a refusal of this node's
// signature: that is the cluster's fault, not the player's, and says so.
void ClusterNode::Impl::doForward(ClusterRequest req, std::string client, Peer owner, int attempt, Done done) {
    std::string target = req.target, body = req.body;
    auto headers = nodeHeaders(owner.identity(), target, body, client);
    const std::string address = owner.address;
    postToNode(io, address, target, body, std::move(headers), kForwardDeadline,
               [self = shared_from_this(), req = std::move(req), client, owner = std::move(owner), attempt,
                done = std::move(done)](NodeAnswer n) mutable {
                   if (n.status == 403 && answerCode(n.body) == kForbidden) {
                       ++self->forwardsRefused;
                       self->refusedAuth("peer_refused", "node " + owner.processId + " at " + owner.address +
                                                             " refused this node's forwarded request: " + n.body);
                       return done(failure(503, kPeerRefused,
                                           "the server that holds this room refused this server's request (the "
                                           "cluster is misconfigured); try again later"));
                   }
                   if (n.status != 0) {
                       ++(n.status == 200 ? self->forwardsOk : self->forwardsRefused);
                       return done({n.status, std::move(n.body)});
                   }
                   ++self->forwardsFailed;
                   serverLog("cluster: forwarding to %s failed: %s", owner.address.c_str(), n.error.c_str());
                   if (attempt + 1 < kForwardAttempts)
                       return self->doForward(std::move(req), std::move(client), std::move(owner), attempt + 1,
                                              std::move(done));
                   done(failure(503, kOwnerUnreachable, "the server that holds this room does not answer; try again"));
               },
               peerTls);
}

ClusterNode::ClusterNode(asio::io_context& io, ClusterOptions options, NodeRooms& rooms)
    : impl_(std::make_shared<Impl>(io, std::move(options), rooms)) {}

ClusterNode::~ClusterNode() { stop(); }

void ClusterNode::start() {
    std::weak_ptr<Impl> weak = impl_;
    if (impl_->listener)
        impl_->listener->start([weak](ClusterRequest req, std::function<void(HttpAnswer)> done) {
            if (auto s = weak.lock()) s->handle(std::move(req), std::move(done));
        });
    impl_->redis.onConnected([weak] {
        if (auto s = weak.lock()) s->onRedisConnected();
    });
    impl_->redis.start();
}

void ClusterNode::stop() {
    Impl& s = *impl_;
    if (s.stopped) return;
    s.stopped = true;
    if (s.listener) s.listener->stop();
    s.leaseTimer.cancel();
    s.drainTimer.cancel();
    if (s.redis.connected()) s.redis.command(fcall("burrow_node_leave", {s.processId(), s.instance}));
    // The leave goes out with the next write; closing right away would cut it.
    auto keep = impl_;
    auto t = std::make_shared<asio::steady_timer>(s.io, 100ms);
    t->async_wait([keep, t](const boost::system::error_code&) { keep->redis.stop(); });
}

void ClusterNode::handle(ClusterRequest request, std::function<void(HttpAnswer)> done) {
    impl_->handle(std::move(request), std::move(done));
}

void ClusterNode::drain(std::function<void()> onDrained) {
    Impl& s = *impl_;
    if (s.draining) return;
    s.draining = true;
    s.onDrained = std::move(onDrained);
    const auto deadline = s.options.drainDeadline;
    serverLog("draining: no new rooms; stopping once the %zu open rooms have ended, or in %lld s",
              s.rooms.totals().rooms, static_cast<long long>(deadline.count()));
    s.drainTimer.expires_after(deadline);
    s.drainTimer.async_wait([weak = std::weak_ptr<Impl>(impl_)](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || !self->onDrained) return;
        serverLog("draining: the deadline has passed; closing the %zu rooms left (their players get close 1001)",
                  self->rooms.totals().rooms);
        auto f = std::move(self->onDrained);
        self->onDrained = nullptr;
        f();
    });
    s.leaseInFlight = false;
    s.doLease(); // out of the picks at once
}

bool ClusterNode::draining() const { return impl_->draining; }
bool ClusterNode::redisUp() const { return impl_->redis.connected(); }
const std::string& ClusterNode::advertised() const { return impl_->options.advertise; }

} // namespace server::cluster
