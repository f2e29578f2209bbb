// The Server: makes the event loops and what they share, binds the port, makes
// cluster mode when the options carry its maker, runs the loops and stops them.
#include "server/Server.h"

#include "server/ServerLog.h"
#include "server/ServerLoop.h"
#include "server/matchmaking/Ids.h"
#include "server/transport/ClientAddress.h"
#include "server/transport/DescriptorLimit.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace server {

namespace asio = boost::asio;

namespace {
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

HttpSettings sessionSettingsOf(const ServerOptions& o)
{
    HttpSettings s;
    s.requestSeconds = o.requestSeconds;
    s.responseStallSeconds = o.responseStallSeconds;
    s.bodyLimit = kMaxMatchmakeBody;
    s.maxUnfinishedPerAddress = o.limits.maxUnfinishedPerAddress;
    s.maxUnfinishedPerNetwork = o.limits.maxUnfinishedPerNetwork;
    s.trustedProxies = o.trustedProxies;
    s.keepHeaders = static_cast<bool>(o.clusterMode);
    return s;
}
} // namespace

Server::Impl::Impl(const ServerOptions& o, const MapSet& maps, const std::string& processId, int loopIndex, Group& g)
    : options(o), sessionSettings(sessionSettingsOf(o)), index(loopIndex), group(g), acceptor(io), acceptRetry(io),
      timer(io), sweepTimer(io), signals(io),
      matchmaker(maps, o.room, *this, metrics, processId, 1.0 / std::max(1, o.patchRateHz), o.limits, g.totals.get())
{
    matchmaker.setRoomWatcher([this](const std::string& id, bool open) {
        Group::RoomEntry e;
        e.loop = index;
        e.ready = true;
        if (open && group.describeRooms)
            if (const Room* r = matchmaker.room(id))
                describe(*r, e);
        std::lock_guard<std::mutex> lock(group.mutex);
        if (open)
            group.owners[id] = e;
        else if (auto it = group.owners.find(id); it != group.owners.end() && it->second.loop == index)
            group.owners.erase(it);
        if (group.describeRooms)
            group.changed.insert(id);
    });
    // Room ids are unique over every loop: a new id is taken in the directory at once.
    matchmaker.setRoomIdClaim([this](const std::string& id) {
        Group::RoomEntry e;
        e.loop = index;
        std::lock_guard<std::mutex> lock(group.mutex);
        return group.owners.emplace(id, e).second;
    });
}

double Server::Impl::now() const { return steadySeconds(); }

void Server::Impl::log(const char* fmt, const std::string& a, const std::string& b) const
{
    serverLog(fmt, a.c_str(), b.c_str());
}

bool Server::Impl::trustedPeer(const std::string& peer) const { return isTrustedProxy(peer, options.trustedProxies); }

Server::Server(const ServerOptions& given, const MapSet& maps) : group_(std::make_unique<Group>())
{
    int threads = given.threads > 0 ? given.threads : usableCores();
    if (const char* env = std::getenv("BURROW_SERVER_THREADS"); env && std::atoi(env) > 0)
        threads = std::atoi(env);
    threads = std::clamp(threads, 1, 256);
    if (!given.redis.empty() && !given.clusterMode)
        throw ServerError("a cluster (Redis " + given.redis + ") is configured but no cluster mode is given");
    // The totals the command line left open follow the machine.
    ServerOptions options = given;
    options.limits = given.limits.forMachine(raiseDescriptorLimit(), threads, Room::kMaxSeats);
    group_->caps =
        std::make_unique<ConnectionCaps>(options.limits.maxConnections, options.limits.maxConnectionsPerAddress);
    group_->totals =
        std::make_unique<ServerTotals>(options.limits.maxRooms, options.limits.maxUnclaimed,
                                       options.limits.joinByIdFailuresPerSecond, options.limits.joinByIdFailureBurst);
    if (options.quiet)
        setServerLogQuiet(true);
    group_->describeRooms = static_cast<bool>(options.clusterMode);
    const std::string processId = options.processId.empty() ? newProcessId() : options.processId;
    setServerLogSettings({options.logJson, options.logAddresses, processId});
    impl_ = std::make_unique<Impl>(options, maps, processId, 0, *group_);
    group_->loops.push_back(impl_.get());
    for (int i = 1; i < threads; ++i) {
        group_->others.push_back(std::make_unique<Impl>(options, maps, processId, i, *group_));
        group_->loops.push_back(group_->others.back().get());
    }
    group_->joinable.assign(group_->loops.size(), -1);
    group_->snapshots.assign(group_->loops.size(), Metrics{});
    boost::beast::error_code ec;
    auto address = asio::ip::make_address(options.bind, ec);
    if (ec)
        throw ServerError("bad bind address \"" + options.bind + "\": " + ec.message());
    Impl::tcp::endpoint ep(address, options.port);
    impl_->acceptor.open(ep.protocol(), ec);
    if (!ec)
        impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        impl_->acceptor.bind(ep, ec);
    if (!ec)
        impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw ServerError("cannot listen on " + options.bind + ":" + std::to_string(options.port) + ": " +
                          ec.message());
    // Take over SIGTERM and SIGINT now, before anyone is told the server listens, so a
    // stop request that comes right after start-up still closes the rooms cleanly.
    if (options.handleSignals) {
        impl_->signals.add(SIGTERM);
        impl_->signals.add(SIGINT);
    }
    if (options.clusterMode) {
        group_->nodeRooms = groupRooms(*group_, *impl_);
        impl_->cluster = options.clusterMode(
            ClusterModeSetup{impl_->io, *group_->nodeRooms, port(), options, [s = impl_.get()](const std::string& why) {
                                 s->fatal = why;
                                 s->shutdown();
                             }});
    }
}

Server::~Server() = default;

std::string Server::sendPathName() const
{
    std::string n = impl_->sendPath->name();
    if (!impl_->sendPathNote.empty())
        n += " (" + impl_->sendPathNote + ")";
    return n;
}

unsigned short Server::port() const { return impl_->acceptor.local_endpoint().port(); }
const std::string& Server::processId() const { return impl_->matchmaker.processId(); }
int Server::maxConnections() const { return group_->caps->total(); }
int Server::threads() const { return static_cast<int>(group_->loops.size()); }

Metrics Server::metrics() const
{
    Metrics sum;
    for (const Impl* l : group_->loops)
        sum += l->metrics;
    return sum;
}

void Server::run()
{
    Impl& s = *impl_;
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < group_->loops.size(); ++i)
        threads.emplace_back([l = group_->loops[i]] { l->runLoop(); });
    if (s.options.handleSignals)
        s.doSignals();
    if (s.cluster)
        s.cluster->start();
    s.doAccept();
    s.runLoop();
    for (auto& t : threads)
        t.join();
    for (Impl* l : group_->loops)
        l->finishLoop();
    // What one loop posted to another while finishing runs too, so no handler is
    // left in one loop's queue holding objects of another (a session, the cluster
    // node) when the loops are destroyed one after the other.
    for (int round = 0; round < 100; ++round) {
        std::size_t ran = 0;
        for (Impl* l : group_->loops)
            ran += l->io.poll();
        if (ran == 0)
            break;
    }
    if (!s.fatal.empty())
        throw ServerError(s.fatal);
}

void Server::stop()
{
    asio::post(impl_->io, [this] { impl_->shutdown(); });
}

} // namespace server
