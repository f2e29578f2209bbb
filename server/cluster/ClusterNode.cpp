#include "server/cluster/ClusterNodeImpl.h"

#include <unistd.h>

namespace server::cluster {

using namespace node_detail;

// Redis (re)connected: load the functions, then renew the lease and publish every room.
void ClusterNode::Impl::onRedisConnected()
{
    redis.command({"FUNCTION", "LOAD", "REPLACE", clusterFunctionsSource()}, [](const RedisResult& r) {
        if (!r.ok())
            serverLog("redis: loading the cluster functions failed: %s", r.errorText().c_str());
    });
    needFullPublish = true;
    leaseInFlight = false;
    doLease();
}

// Renew the lease with this node's figures; runs every second.
void ClusterNode::Impl::doLease()
{
    if (stopped)
        return;
    leaseTimer.expires_after(kLeasePeriod);
    leaseTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec)
            self->doLease();
    });
    const NodeRooms::Totals totals = rooms.totals();
    if (draining && totals.rooms == 0 && onDrained) {
        auto f = std::move(onDrained);
        onDrained = nullptr;
        f();
        return;
    }
    if (!redis.connected())
        return syncRooms(false); // keeps the list of changes short
    probePeers();
    if (leaseInFlight)
        return;
    leaseInFlight = true;
    redis.command(fcall("burrow_node_lease",
                        {processId(), std::to_string(kLeaseMillis), options.advertise, std::to_string(::getpid()),
                         std::to_string(totals.rooms), std::to_string(totals.clients), state(), instance, proof}),
                  [self = shared_from_this()](const RedisResult& r) { self->onLease(r); });
}

// Lease renewed: a new lease means Redis forgot us (or this is the first), so
// everything is published again; otherwise only what changed.
void ClusterNode::Impl::onLease(const RedisResult& r)
{
    leaseInFlight = false;
    if (stopped)
        return;
    if (!r.ok()) {
        serverLog("redis: lease renewal failed: %s", r.errorText().c_str());
        return;
    }
    const long long status = r.reply.elements.empty() ? -1 : r.reply.elements[0].integer;
    if (status == 2)
        return onTaken(r);
    if (taken) {
        taken = false;
        serverLog("cluster: process id %s is registered by this instance again", processId().c_str());
    }
    const bool cut = r.reply.elements.size() > 1 && r.reply.elements[1].integer == 1;
    if (cut != cutOff)
        serverLogAt(cut ? LogLevel::Error : LogLevel::Info, "%s",
                    cut ? "cluster: most of the other nodes cannot reach this node; it takes no new players until "
                          "they can (check the network and firewall between the nodes)"
                        : "cluster: the other nodes reach this node again");
    cutOff = cut;
    if (status == 1) {
        if (hadLease && !needFullPublish) {
            ++leaseLost;
            serverLog("redis: the lease of process %s had expired; registering again", processId().c_str());
        }
        needFullPublish = true;
    }
    hadLease = true;
    if (needFullPublish)
        publishAll();
    else
        syncRooms(true);
    if (std::chrono::steady_clock::now() - viewAt >= kViewFresh)
        refreshView();
}

// Another live instance holds this process id. At start that is a second server
// started with an id already in use: once the holder is seen renewing its lease,
// this one gives up (a holder that was killed is waited out: its lease ends within
// kLeaseMillis). Later it means another instance took the id over while this one
// did not renew (paused, or cut from Redis past its lease): this one stays out of
// the directory and keeps its running matches.
void ClusterNode::Impl::onTaken(const RedisResult& r)
{
    const std::string pid = str(r.reply, 1), address = str(r.reply, 2), renewal = str(r.reply, 3);
    if (!hadLease) {
        if (takenRenewal.empty()) {
            takenRenewal = renewal.empty() ? "-" : renewal;
            serverLogAt(LogLevel::Warning,
                        "cluster: process id %s is registered by pid %s at %s; waiting to see whether it is alive",
                        processId().c_str(), pid.c_str(), address.c_str());
        } else if (renewal != takenRenewal && options.onFatal) {
            options.onFatal("process id " + processId() + " is in use by a running server (pid " + pid + " at " +
                            address + "); give this server another --process-id, or stop that one first");
        }
        return;
    }
    if (!taken)
        serverLogAt(LogLevel::Error,
                    "cluster: process id %s was taken over by another instance (pid %s at %s); this one stays out "
                    "of the cluster and keeps its running matches",
                    processId().c_str(), pid.c_str(), address.c_str());
    taken = true;
}

// An authentication refusal: counted by reason, logged within the budget.
void ClusterNode::Impl::refusedAuth(const char* reason, const std::string& what)
{
    ++authRefusals[reason];
    std::uint64_t leftOut = 0;
    if (!authLog.take(LogBudget::Clock::now(), leftOut))
        return;
    if (leftOut > 0)
        serverLogAt(LogLevel::Warning, "cluster: %s (%llu similar lines left out)", what.c_str(),
                    static_cast<unsigned long long>(leftOut));
    else
        serverLogAt(LogLevel::Warning, "cluster: %s", what.c_str());
}

// Replace Redis's list of this node's rooms (of every loop) with the full current one.
void ClusterNode::Impl::publishAll()
{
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
void ClusterNode::Impl::syncRooms(bool all)
{
    if (!redis.connected() || needFullPublish) {
        // The full publish that comes first reads every room again.
        rooms.changes();
        return;
    }
    const std::vector<RoomInfo> list = all ? rooms.all() : rooms.changes();
    std::map<std::string, bool> seen;
    for (const RoomInfo& r : list) {
        if (!r.open) {
            if (published.count(r.id))
                removeRoom(r.id);
            continue;
        }
        Published p = describe(r);
        seen[r.id] = true;
        auto it = published.find(r.id);
        if (it == published.end() || !(it->second == p) || (all && p.free > 0 && !p.isPrivate))
            publishRoom(r.id, p);
    }
    if (!all)
        return;
    for (auto it = published.begin(); it != published.end();) {
        auto next = std::next(it);
        if (!seen.count(it->first))
            removeRoom(it->first);
        it = next;
    }
}

void ClusterNode::Impl::removeRoom(std::string id)
{
    published.erase(id);
    redis.command(fcall("burrow_room_remove", {processId(), instance, id}),
                  [self = shared_from_this()](const RedisResult& r) {
                      if (!r.ok())
                          self->needFullPublish = true;
                  });
}

void ClusterNode::Impl::publishRoom(const std::string& id, const Published& p, std::function<void()> then)
{
    published[id] = p;
    redis.command(
        fcall("burrow_room_publish", {processId(), instance, id, p.isPrivate ? "1" : "0", std::to_string(p.free)}),
        [self = shared_from_this(), id, then = std::move(then)](const RedisResult& r) {
            if (!r.ok())
                self->needFullPublish = true;
            else if (r.reply.integer == 0)
                serverLog("room %s: its id is taken by another node; it stays local", id.c_str());
            if (then)
                then();
        });
}

// The request as this node alone answers it, on the loop it belongs to.
void ClusterNode::Impl::local(const ClusterRequest& req, const std::string& client, Done done)
{
    rooms.handle(req.method, req.target, req.body, client, std::move(done));
}

ClusterNode::ClusterNode(asio::io_context& io, ClusterOptions options, NodeRooms& rooms)
    : impl_(std::make_shared<Impl>(io, std::move(options), rooms))
{
}

ClusterNode::~ClusterNode() { stop(); }

void ClusterNode::start()
{
    std::weak_ptr<Impl> weak = impl_;
    if (impl_->admin)
        impl_->admin->start([weak](ClusterRequest req, std::function<void(HttpAnswer)> done) {
            if (auto s = weak.lock())
                s->handle(std::move(req), std::move(done));
        });
    if (impl_->listener)
        impl_->listener->start([weak](ClusterRequest req, std::function<void(HttpAnswer)> done) {
            if (auto s = weak.lock())
                s->handle(std::move(req), std::move(done));
        });
    impl_->redis.onConnected([weak] {
        if (auto s = weak.lock())
            s->onRedisConnected();
    });
    impl_->redis.start();
}

void ClusterNode::stop()
{
    Impl& s = *impl_;
    if (s.stopped)
        return;
    s.stopped = true;
    if (s.listener)
        s.listener->stop();
    if (s.admin)
        s.admin->stop();
    s.leaseTimer.cancel();
    s.drainTimer.cancel();
    if (s.redis.connected())
        s.redis.command(fcall("burrow_node_leave", {s.processId(), s.instance}));
    // The leave goes out with the next write; closing right away would cut it.
    auto keep = impl_;
    auto t = std::make_shared<asio::steady_timer>(s.io, 100ms);
    t->async_wait([keep, t](const boost::system::error_code&) { keep->redis.stop(); });
}

void ClusterNode::handle(ClusterRequest request, std::function<void(HttpAnswer)> done)
{
    impl_->handle(std::move(request), std::move(done));
}

void ClusterNode::drain(std::function<void()> onDrained)
{
    Impl& s = *impl_;
    if (s.draining)
        return;
    s.draining = true;
    s.onDrained = std::move(onDrained);
    const auto deadline = s.options.drainDeadline;
    serverLog("draining: no new rooms; stopping once the %zu open rooms have ended, or in %lld s",
              s.rooms.totals().rooms, static_cast<long long>(deadline.count()));
    s.drainTimer.expires_after(deadline);
    s.drainTimer.async_wait([weak = std::weak_ptr<Impl>(impl_)](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || !self->onDrained)
            return;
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
void ClusterNode::describeHealth(HealthReport& report) const { impl_->describeHealth(report); }
void ClusterNode::writeMetrics(PrometheusText& out) const { impl_->writeMetrics(out); }
const std::string& ClusterNode::advertised() const { return impl_->options.advertise; }
unsigned short ClusterNode::adminPort() const { return impl_->admin ? impl_->admin->port() : 0; }

} // namespace server::cluster
