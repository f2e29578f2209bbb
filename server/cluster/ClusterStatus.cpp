// The cluster node's answers about itself and the cluster: its part of /health,
// /readyz, /cluster and its part of /metrics.
#include "server/cluster/ClusterNodeImpl.h"

#include "protocol/Observability.h"
#include "server/cluster/ProcessMetrics.h"

#include <sstream>

namespace server::cluster {

using namespace node_detail;

void ClusterNode::Impl::describeHealth(HealthReport& report) const
{
    report.draining = draining;
    report.redis = redis.answeredWithin(kRedisAnswered) ? "up" : "down";
    report.process = processId();
    report.instance = instance;
}

// GET /readyz: whether the proxy should send this node new players: Redis answers,
// this instance holds its id, the older nodes share its secret, and it is not
// draining. 503 with the reasons otherwise.
HttpAnswer ClusterNode::Impl::readiness()
{
    json reasons = json::array();
    if (!redis.answeredWithin(kRedisAnswered))
        reasons.push_back("Redis does not answer");
    if (!hadLease || taken)
        reasons.push_back("not registered in the cluster");
    if (secretDisputed)
        reasons.push_back("the other nodes do not share this node's cluster secret");
    if (cutOff)
        reasons.push_back("the other nodes cannot reach this node");
    if (draining)
        reasons.push_back("draining");
    json body = {{protocol::health::kStatus, reasons.empty() ? "ready" : "not ready"},
                 {protocol::health::kProcess, processId()}};
    if (!reasons.empty())
        body[protocol::health::kReasons] = reasons;
    return {reasons.empty() ? 200 : 503, body.dump()};
}

// GET /cluster: every live node and the joinable rooms, as Redis held them at most
// a second ago; requests in between share one read.
void ClusterNode::Impl::clusterView(Done done)
{
    if (!redis.connected())
        return done(
            refusal(protocol::kRedisDown, "Redis is not reachable from this node; the cluster view is unknown"));
    if (!view.empty() && std::chrono::steady_clock::now() - viewAt < kViewFresh)
        return done({200, view});
    viewWaiters.push_back(std::move(done));
    refreshView();
}

void ClusterNode::Impl::refreshView()
{
    if (viewInFlight || !redis.connected())
        return;
    viewInFlight = true;
    redis.command(fcall("burrow_cluster_view", {}),
                  [self = shared_from_this()](const RedisResult& r) { self->onView(r); });
}

// A node whose proof does not hold under this node's secret is listed as
// "unproven", and its rooms are not offered. When no other live node proves
// itself here and an older one does not, this node is the odd one out (started
// with another secret) and is not ready; with one other node proven it is.
void ClusterNode::Impl::onView(const RedisResult& r)
{
    viewInFlight = false;
    auto waiters = std::move(viewWaiters);
    viewWaiters.clear();
    if (!r.ok() || r.reply.elements.size() != 2) {
        for (auto& w : waiters)
            w(refusal(protocol::kRedisDown, "the cluster view could not be read: " + r.errorText()));
        return;
    }
    json nodes = json::array(), joinable = json::array();
    std::map<std::string, bool> provenIds;
    long long mySince = -1;
    for (const auto& n : r.reply.elements[0].elements)
        if (str(n, 0) == processId() && str(n, 6) == instance)
            mySince = num(str(n, 8));
    int provenOthers = 0, unprovenOthers = 0;
    bool olderUnproven = false;
    for (const auto& n : r.reply.elements[0].elements) {
        const bool ok = proven({str(n, 0), str(n, 1), str(n, 6), str(n, 7)});
        provenIds[str(n, 0)] = ok;
        const bool self = str(n, 0) == processId() && str(n, 6) == instance;
        if (!self) {
            ++(ok ? provenOthers : unprovenOthers);
            if (!ok && mySince >= 0 && num(str(n, 8)) < mySince)
                olderUnproven = true;
        }
        nodes.push_back({{"processId", str(n, 0)},
                         {"pid", num(str(n, 2))},
                         {"address", str(n, 1)},
                         {"rooms", num(str(n, 3))},
                         {"clients", num(str(n, 4))},
                         {"state", !ok                ? std::string("unproven")
                                   : str(n, 9) == "1" ? "unreachable"
                                                      : str(n, 5)}});
    }
    // A peer that left the directory, or came back as another instance, is no longer
    // one this node cannot reach.
    for (auto it = unreachable.begin(); it != unreachable.end();) {
        bool listed = false;
        for (const auto& n : r.reply.elements[0].elements)
            listed = listed || (str(n, 0) == it->first && str(n, 6) == it->second.instance);
        if (listed) {
            ++it;
            continue;
        }
        reportPeer(it->second, false);
        it = unreachable.erase(it);
    }
    const bool disputed = provenOthers == 0 && olderUnproven;
    if (disputed && !secretDisputed)
        serverLogAt(LogLevel::Error,
                    "cluster: none of the %d other nodes proves this node's cluster secret; this node reports "
                    "itself not ready (is its --cluster-secret-file the cluster's?)",
                    unprovenOthers);
    secretDisputed = disputed;
    for (const auto& e : r.reply.elements[1].elements)
        if (provenIds[str(e, 1)])
            joinable.push_back({{"roomId", str(e, 0)}, {"processId", str(e, 1)}, {"free", num(str(e, 2))}});
    view = json{{"nodes", nodes}, {"joinable", joinable}}.dump();
    viewAt = std::chrono::steady_clock::now();
    for (auto& w : waiters)
        w({200, view});
}

// The cluster's own part of /metrics, after the loops' numbers.
void ClusterNode::Impl::writeMetrics(PrometheusText& o) const
{
    o.metric(protocol::metric::kRedisUp, "gauge", "1 while the Redis connection is open.", redis.connected() ? 1 : 0);
    o.metric(protocol::metric::kRedisErrors, "counter", "Redis commands that failed (no reply, connection lost).",
             redis.errors());
    o.family(protocol::metric::kClusterForwards, "counter", "Requests passed to another node, by result.")
        .sample(protocol::metric::kClusterForwards, "{result=\"ok\"}", forwardsOk)
        .sample(protocol::metric::kClusterForwards, "{result=\"refused\"}", forwardsRefused)
        .sample(protocol::metric::kClusterForwards, "{result=\"failed\"}", forwardsFailed);
    o.metric(protocol::metric::kClusterLeaseLost, "counter", "Times Redis had forgotten this node's lease.", leaseLost);
    o.family(protocol::metric::kClusterAuthRefusals, "counter",
             "Requests and registrations refused for want of the cluster "
             "secret: requests to this node (malformed, bad_signature, stale, replayed, plain_channel: a node request "
             "off the TLS port), this node's requests a peer "
             "refused (peer_refused), peers whose registration proof failed here (unproven_peer).");
    for (const char* reason :
         {"malformed", "bad_signature", "stale", "replayed", "plain_channel", "peer_refused", "unproven_peer"}) {
        auto it = authRefusals.find(reason);
        o.sample(protocol::metric::kClusterAuthRefusals, std::string("{reason=\"") + reason + "\"}",
                 it == authRefusals.end() ? 0 : it->second);
    }
    o.metric(protocol::metric::kClusterTlsRefused, "counter",
             "Connections to the node port whose TLS handshake failed (no certificate of the cluster's CA).",
             listener ? listener->handshakeFailures() : 0);
    o.metric(protocol::metric::kClusterPeersUnreachable, "gauge",
             "Peers this node cannot reach (passed over in its picks).", unreachable.size());
    o.metric(protocol::metric::kClusterCutOff, "gauge",
             "1 while most of the other nodes report they cannot reach this node.", cutOff ? 1 : 0);
    matchmakeLatency.write(o, protocol::metric::kMatchmakeDuration,
                           "Players' matchmaking requests, from arrival to answer (forwards to other nodes included).");
    forwardLatency.write(o, protocol::metric::kClusterForwardDuration,
                         "Requests to other nodes (seats and forwards), from sending to the answer or the failure.");
    o.family(protocol::metric::kRefusals, "counter", "Players' HTTP requests refused, by the code of the answer.");
    for (const auto& [code, n] : refusals)
        o.sample(protocol::metric::kRefusals, "{code=\"" + std::to_string(code) + "\"}", n);
    writeProcessMetrics(o);
    o.metric(protocol::metric::kClusterRegistered, "gauge", "1 while this instance holds its process id in Redis.",
             hadLease && !taken && redis.connected() ? 1 : 0);
    o.metric(protocol::metric::kDraining, "gauge", "1 while the node drains (no new rooms).", draining ? 1 : 0);
}

} // namespace server::cluster
