// The cluster node's requests: which ones it answers itself, and matchmaking
// across the nodes (picks, seats asked of the owner, forwards).
#include "server/cluster/ClusterNodeImpl.h"

namespace server::cluster {

using namespace node_detail;

namespace {

// True when a refusal came from another instance of the peer's process id than the
// one Redis named (the owner was restarted after Redis last heard of it).
bool restartedSince(const std::string& body, const ClusterNode::Impl::Peer& owner)
{
    try {
        const json j = json::parse(body);
        return j.value("process", "") == owner.processId && !j.value("instance", "").empty() &&
               j.value("instance", "") != owner.instance;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

void ClusterNode::Impl::answered(const HttpAnswer& a, Done& done)
{
    syncRooms(false);
    done(a);
}

void ClusterNode::Impl::handle(ClusterRequest req, Done done)
{
    std::string_view target = req.target;
    std::string path(target.substr(0, target.find('?')));
    if (admin) {
        // With an admin port, the operator's paths answer there and only there.
        const bool operatorPath = path == protocol::path::kMetrics || path == protocol::path::kCluster;
        const bool check =
            path == protocol::path::kHealth || path == protocol::path::kLivez || path == protocol::path::kReadyz;
        if (req.admin ? !(operatorPath || check) : operatorPath)
            return done(refusal(protocol::kNotFound, "no such path"));
    }
    const bool fromNode = !req.clusterAuth.empty();
    if (!fromNode) {
        // What players are answered: matchmaking's latency, and every refusal by its code.
        const bool matchmaking = path.rfind(protocol::kMatchmakePrefix, 0) == 0;
        done = [self = shared_from_this(), done = std::move(done), matchmaking,
                began = std::chrono::steady_clock::now()](HttpAnswer a) {
            if (a.status >= 400)
                if (const int code = answerCode(a.body); code > 0)
                    ++self->refusals[code];
            if (matchmaking)
                self->matchmakeLatency.observe(std::chrono::steady_clock::now() - began);
            done(std::move(a));
        };
    }
    if (listener && fromNode != req.overTls) {
        // With the cluster's certificates, node requests come through the node
        // listener only (a signed request on the players' port may have crossed the
        // network in the clear), and that listener serves nothing else.
        refusedAuth("plain_channel", "refused a request from " + req.clientAddress + " for " + req.method + " " + path +
                                         ": " +
                                         (fromNode ? "node requests go to the cluster's TLS port"
                                                   : "the cluster's TLS port serves node requests only"));
        return done(refusal(protocol::kNodeForbidden, fromNode ? "node requests go to the cluster's TLS port"
                                                               : "this port serves the cluster's nodes only"));
    }
    if (fromNode) {
        const auto verdict =
            auth.verify(req.clusterAuth, req.method, req.target, req.forwardedClient, req.body, unixMillisNow());
        if (verdict != NodeAuth::Verdict::Ok) {
            refusedAuth(verdictLabel(verdict), "refused a node request from " + req.clientAddress + " for " +
                                                   req.method + " " + path + ": " + verdictText(verdict));
            // The refusal names this instance: a peer that signed for an earlier run
            // of this process id learns that the node it meant is gone.
            return done({403, json{{protocol::answer::kCode, protocol::kNodeForbidden},
                                   {protocol::answer::kError, verdictText(verdict)},
                                   {"process", processId()},
                                   {"instance", instance}}
                                  .dump(-1, ' ', false, json::error_handler_t::replace)});
        }
    }
    const std::string client = fromNode && !req.forwardedClient.empty() ? req.forwardedClient : req.clientAddress;

    if (path == protocol::path::kLivez) {
        // Answered by the loop that runs the cluster node, Redis or not.
        if (req.method != "GET")
            return done(refusal(protocol::kWrongMethod, "use GET for /livez"));
        return done({200, json{{"status", "alive"}, {"process", processId()}, {"instance", instance}}.dump()});
    }
    if (path == protocol::path::kReadyz) {
        if (req.method != "GET")
            return done(refusal(protocol::kWrongMethod, "use GET for /readyz"));
        return done(readiness());
    }
    if (path == protocol::path::kCluster) {
        if (req.method != "GET")
            return done(refusal(protocol::kWrongMethod, "use GET for /cluster"));
        return clusterView(std::move(done));
    }

    constexpr std::string_view kReserve = protocol::kInternalReservePrefix;
    if (path.rfind("/internal/", 0) == 0) {
        if (!fromNode)
            return done(refusal(protocol::kNotFound, "no such path"));
        if (req.method != "POST")
            return done(refusal(protocol::kWrongMethod, "internal requests are POST requests"));
        // A peer that could not reach this node asks whether it answers again.
        if (path == "/internal/ping")
            return done({200, json{{"status", "ok"}, {"process", processId()}}.dump()});
        if (path.rfind(kReserve, 0) != 0)
            return done(refusal(protocol::kNotFound, "no such internal path"));
        if (draining)
            return done(refusal(protocol::kDraining, "this node is draining"));
        return rooms.reserve(
            normaliseRoomId(path.substr(kReserve.size())), client,
            [self = shared_from_this(), done = std::move(done)](HttpAnswer a) mutable { self->answered(a, done); });
    }

    constexpr std::string_view kPrefix = protocol::kMatchmakePrefix;
    // A request forwarded by another node is served here and nowhere else.
    if (fromNode || path.rfind(kPrefix, 0) != 0 || req.method != "POST")
        return localAnswer(req, client, std::move(done));
    std::string rest = path.substr(kPrefix.size());
    std::size_t slash = rest.find('/');
    std::string method = rest.substr(0, slash);
    std::string name = slash == std::string::npos ? "" : rest.substr(slash + 1);

    if (method == protocol::method::kCreate || method == protocol::method::kJoinOrCreate) {
        if (draining)
            return done(
                refusal(protocol::kDraining, "this node is draining; matchmaking continues on the other nodes"));
        OptionsResult opts = parseMatchmakeBody(req.body);
        if (method == protocol::method::kJoinOrCreate && opts.options && !opts.options->isPrivate &&
            name == kRoomType && redis.connected())
            return doPick(std::move(req), client, 0, unreachableIds(), std::move(done));
        return create(req, client, std::move(done));
    }
    if (method == protocol::method::kJoinById && !name.empty()) {
        auto decoded = percentDecode(name);
        std::string id = decoded ? normaliseRoomId(*decoded) : std::string();
        if (!id.empty() && !rooms.find(id) && redis.connected())
            return doJoinById(std::move(req), client, id, std::move(done));
    }
    localAnswer(req, client, std::move(done));
}

// Answered here; what the request changed goes to Redis on the way out.
void ClusterNode::Impl::localAnswer(const ClusterRequest& req, const std::string& client, Done done)
{
    local(req, client,
          [self = shared_from_this(), done = std::move(done)](HttpAnswer a) mutable { self->answered(a, done); });
}

// A local create (or a local joinOrCreate): a new room is published before the
// answer goes out, so a joinById through any node finds it.
void ClusterNode::Impl::create(const ClusterRequest& req, const std::string& client, Done done)
{
    local(req, client, [self = shared_from_this(), done = std::move(done)](HttpAnswer a) mutable {
        if (a.status != 200)
            return done(a);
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
                               Done done)
{
    if (attempt >= kPickAttempts || !redis.connected())
        return create(req, client, std::move(done));
    // The command is built before the callback takes `skip` (argument order is unspecified).
    auto pick = fcall("burrow_room_pick", skip);
    redis.command(std::move(pick),
                  [self = shared_from_this(), req = std::move(req), client = std::move(client), attempt,
                   skip = std::move(skip), done = std::move(done)](const RedisResult& r) mutable {
                      self->onPick(std::move(req), std::move(client), attempt, std::move(skip), std::move(done), r);
                  });
}

// A room was picked: take its seat here or ask its owner; none: create here.
void ClusterNode::Impl::onPick(ClusterRequest req, std::string client, int attempt, std::vector<std::string> skip,
                               Done done, const RedisResult& r)
{
    if (r.ok() && r.reply.type == RedisReply::Type::Nil) {
        // No joinable room on any live node: a new one, made on the loop the player's
        // address belongs to (a joinOrCreate would go to a loop whose waiting room
        // looks free, piling new rooms onto the loops that already have the most).
        req.target = protocol::matchmakePath(protocol::method::kCreate, kRoomType);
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
                                 if (a.status == 200)
                                     return self->answered(a, done);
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
        if (skip.size() > 64)
            return create(req, client, std::move(done));
        return doPick(std::move(req), std::move(client), attempt, std::move(skip), std::move(done));
    }
    const std::string reserveTarget = protocol::kInternalReservePrefix + roomId;
    postToNode(
        io, owner.address, reserveTarget, "", nodeHeaders(owner.identity(), reserveTarget, "", client),
        kReserveDeadline,
        [self = shared_from_this(), req = std::move(req), client, attempt, skip = std::move(skip),
         done = std::move(done), owner, sent = std::chrono::steady_clock::now()](NodeAnswer n) mutable {
            self->forwardLatency.observe(std::chrono::steady_clock::now() - sent);
            if (n.status == 200) {
                ++self->forwardsOk;
                return done({200, std::move(n.body)});
            }
            if (n.status == 0) {
                ++self->forwardsFailed;
                self->peerFailed(owner, "seat request failed: " + n.error);
                skip.push_back(owner.processId);
            } else {
                ++self->forwardsRefused;
                if (answerCode(n.body) == protocol::kNodeForbidden)
                    self->refusedAuth("peer_refused", "node " + owner.processId + " at " + owner.address +
                                                          " refused this node's seat request: " + n.body);
            }
            self->doPick(std::move(req), std::move(client), attempt + 1, std::move(skip), std::move(done));
        },
        peerTls);
}

// joinById or reconnect for a room this node does not have: find its owner.
void ClusterNode::Impl::doJoinById(ClusterRequest req, std::string client, std::string roomId, Done done)
{
    redis.command(fcall("burrow_room_owner", {roomId}), [self = shared_from_this(), req = std::move(req),
                                                         client = std::move(client),
                                                         done = std::move(done)](const RedisResult& r) mutable {
        if (!r.ok() || r.reply.elements.size() != 4 || str(r.reply, 0) == self->processId())
            return self->localAnswer(req, client, std::move(done));
        Peer owner{str(r.reply, 0), str(r.reply, 1), str(r.reply, 2), str(r.reply, 3)};
        if (!self->proven(owner)) {
            self->refusedAuth("unproven_peer", "node " + owner.processId + " at " + owner.address +
                                                   " is in Redis without a valid proof of this cluster's secret; "
                                                   "no request is forwarded to it");
            return done(refusal(protocol::kOwnerUnproven,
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
void ClusterNode::Impl::doForward(ClusterRequest req, std::string client, Peer owner, int attempt, Done done)
{
    std::string target = req.target, body = req.body;
    auto headers = nodeHeaders(owner.identity(), target, body, client);
    const std::string address = owner.address;
    postToNode(
        io, address, target, body, std::move(headers), kForwardDeadline,
        [self = shared_from_this(), req = std::move(req), client, owner = std::move(owner), attempt,
         done = std::move(done), sent = std::chrono::steady_clock::now()](NodeAnswer n) mutable {
            self->forwardLatency.observe(std::chrono::steady_clock::now() - sent);
            if (n.status == 403 && answerCode(n.body) == protocol::kNodeForbidden && restartedSince(n.body, owner)) {
                // Another run of the owner's process id answers at its address: the
                // owner the room lived on is gone, and the room with it.
                ++self->forwardsFailed;
                return done(refusal(protocol::kOwnerUnreachable,
                                    "the server that holds this room has restarted; its matches are over"));
            }
            if (n.status == 403 && answerCode(n.body) == protocol::kNodeForbidden) {
                ++self->forwardsRefused;
                self->refusedAuth("peer_refused", "node " + owner.processId + " at " + owner.address +
                                                      " refused this node's forwarded request: " + n.body);
                return done(refusal(protocol::kPeerRefused,
                                    "the server that holds this room refused this server's request (the "
                                    "cluster is misconfigured); try again later"));
            }
            if (n.status != 0) {
                ++(n.status == 200 ? self->forwardsOk : self->forwardsRefused);
                return done({n.status, std::move(n.body)});
            }
            ++self->forwardsFailed;
            self->peerFailed(owner, "forwarding failed: " + n.error);
            if (attempt + 1 < kForwardAttempts)
                return self->doForward(std::move(req), std::move(client), std::move(owner), attempt + 1,
                                       std::move(done));
            done(refusal(protocol::kOwnerUnreachable, "the server that holds this room does not answer; try again"));
        },
        peerTls);
}

} // namespace server::cluster

namespace server::cluster {

using namespace node_detail;

// A peer did not answer: it is passed over here at once, and reported so that once
// most nodes cannot reach it, Redis takes it out of everyone's picks and it tells
// the proxy it is not ready.
void ClusterNode::Impl::peerFailed(const Peer& p, const std::string& why)
{
    const bool known = unreachable.count(p.processId) && unreachable[p.processId].instance == p.instance;
    if (!known)
        serverLogAt(LogLevel::Warning,
                    "cluster: node %s at %s does not answer (%s); its rooms are passed over until it does",
                    p.processId.c_str(), p.address.c_str(), why.c_str());
    unreachable[p.processId] = p;
    reportPeer(p, true);
}

void ClusterNode::Impl::reportPeer(const Peer& p, bool down)
{
    if (!redis.connected())
        return;
    if (down)
        ++peersReported;
    redis.command(fcall("burrow_node_report",
                        {processId(), instance, p.processId,
                         std::to_string(std::chrono::milliseconds(kReportLasts).count()), down ? "1" : "0"}));
}

// Every second: ask each unreachable peer whether it answers again (any answer
// counts: a refusal is an answer); the report is renewed while it does not.
void ClusterNode::Impl::probePeers()
{
    for (const auto& [id, peer] : unreachable) {
        if (probing[id])
            continue;
        probing[id] = true;
        const std::string target = "/internal/ping";
        postToNode(
            io, peer.address, target, "", nodeHeaders(peer.identity(), target, "", processId()), kProbeDeadline,
            [self = shared_from_this(), peer = peer](NodeAnswer n) {
                self->probing[peer.processId] = false;
                auto it = self->unreachable.find(peer.processId);
                if (it == self->unreachable.end() || it->second.instance != peer.instance)
                    return;
                if (n.status == 0)
                    return self->reportPeer(peer, true);
                serverLog("cluster: node %s at %s answers again", peer.processId.c_str(), peer.address.c_str());
                self->unreachable.erase(it);
                self->reportPeer(peer, false);
            },
            peerTls);
    }
}

std::vector<std::string> ClusterNode::Impl::unreachableIds() const
{
    std::vector<std::string> ids;
    for (const auto& [id, peer] : unreachable)
        ids.push_back(id);
    return ids;
}

} // namespace server::cluster
