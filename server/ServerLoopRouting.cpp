// HTTP routing over the loops: a request goes to cluster mode when there is one,
// else matchmaking runs on the loop that owns the room (or that a new seat is
// picked for); /health and /metrics, answered here only, add up every loop. Each loop publishes
// its numbers and room descriptions for the others.
#include "server/ServerLoop.h"

#include "protocol/Matchmaking.h"
#include "protocol/Observability.h"

#include <boost/asio/post.hpp>

#include <functional>

namespace server {

namespace asio = boost::asio;

void describe(const Room& r, Server::Group::RoomEntry& e)
{
    e.isPrivate = r.isPrivate();
    e.free = r.joinable() ? Room::kMaxSeats - r.seatsTaken() : 0;
    e.clients = r.clients();
}

bool sameDescription(const Server::Group::RoomEntry& a, const Server::Group::RoomEntry& b)
{
    return a.isPrivate == b.isPrivate && a.free == b.free && a.clients == b.clients;
}

void Server::Impl::route(HttpRequest request, std::function<void(HttpAnswer)> done)
{
    // Cluster mode lives on the first loop (the rooms on any); its answer comes
    // back to this loop. What it does not answer itself (matchmaking it keeps here,
    // /health, /metrics) it hands back through the rooms (dispatch, on that loop).
    Impl& home = *group.loops[0];
    if (home.cluster) {
        asio::post(home.io, [&home, from = this, request = std::move(request), done = std::move(done)]() mutable {
            home.cluster->handle(std::move(request), [from, done = std::move(done)](HttpAnswer a) {
                asio::post(from->io, [a = std::move(a), done]() mutable { done(std::move(a)); });
            });
        });
        return;
    }
    dispatch(std::move(request.method), std::move(request.target), std::move(request.body),
             std::move(request.clientAddress), std::move(done));
}

int Server::Impl::pickLoop(std::string_view target, const std::string& address, bool* elsewhere, int* homeOut)
{
    const int n = static_cast<int>(group.loops.size());
    if (n == 1)
        return 0;
    constexpr std::string_view kPrefix = protocol::kMatchmakePrefix;
    std::string_view path = target.substr(0, target.find('?'));
    if (path.substr(0, kPrefix.size()) != kPrefix)
        return index;
    std::string_view rest = path.substr(kPrefix.size());
    std::string_view method = rest.substr(0, rest.find('/'));
    std::string_view name =
        rest.find('/') == std::string_view::npos ? std::string_view{} : rest.substr(rest.find('/') + 1);
    if (method == protocol::method::kJoinById) {
        auto id = percentDecode(name);
        int owner = id ? group.ownerOf(normaliseRoomId(*id)) : -1;
        return owner >= 0 ? owner : index; // unknown: any loop answers "not found"
    }
    // New seats: by the client's address, so its per-address limits live in one
    // loop; a public seat goes to the loop whose waiting room with a free seat has
    // the most connected players (the player's own loop when it ties).
    const int home = static_cast<int>(std::hash<std::string>{}(address) % static_cast<std::size_t>(n));
    if (homeOut)
        *homeOut = home;
    if (method == protocol::method::kJoinOrCreate) {
        std::lock_guard<std::mutex> lock(group.mutex);
        int best = -1, at = home;
        for (int i = 0; i < n; ++i) {
            const int l = (home + i) % n;
            if (group.joinable[static_cast<std::size_t>(l)] > best) {
                best = group.joinable[static_cast<std::size_t>(l)];
                at = l;
            }
        }
        if (elsewhere)
            *elsewhere = best >= 0 && at != home;
        return at;
    }
    return home;
}

HttpAnswer Server::Impl::groupAnswer(std::string_view method, std::string_view path)
{
    if (method != "GET")
        return refusal(protocol::kWrongMethod, "use GET here");
    Metrics sum;
    {
        std::lock_guard<std::mutex> lock(group.mutex);
        for (std::size_t i = 0; i < group.loops.size(); ++i)
            sum += group.loops[i] == this ? Metrics{} : group.snapshots[i];
    }
    // This loop's own numbers are current.
    Metrics own = metrics;
    own.rooms = matchmaker.roomCount();
    own.clients = matchmaker.clientCount();
    sum += own;
    // Cluster mode (on the first loop, where this is answered then) adds its part.
    if (path == protocol::path::kMetrics) {
        PrometheusText text;
        sum.writeTo(text);
        if (cluster)
            cluster->writeMetrics(text);
        return {200, text.str(), PrometheusText::kContentType};
    }
    HealthReport health;
    health.threads = static_cast<int>(group.loops.size());
    health.rooms = sum.rooms;
    health.clients = sum.clients;
    if (cluster)
        cluster->describeHealth(health);
    return healthAnswer(health);
}

void Server::Impl::publish()
{
    ticksSincePublish = 0;
    Metrics m = metrics;
    m.rooms = matchmaker.roomCount();
    const Matchmaker::Census census = matchmaker.census();
    m.clients = census.clients;
    const int open = census.bestPublic;
    described.clear();
    if (group.describeRooms)
        matchmaker.forEachRoom([&](Room& r) {
            Group::RoomEntry e;
            describe(r, e);
            described.emplace_back(r.id(), e);
        });
    std::lock_guard<std::mutex> lock(group.mutex);
    group.snapshots[static_cast<std::size_t>(index)] = m;
    group.joinable[static_cast<std::size_t>(index)] = open;
    for (const auto& [id, e] : described) {
        auto it = group.owners.find(id);
        if (it == group.owners.end() || it->second.loop != index || sameDescription(it->second, e))
            continue;
        it->second.isPrivate = e.isPrivate;
        it->second.free = e.free;
        it->second.clients = e.clients;
        group.changed.insert(id);
    }
}

void Server::Impl::answerOn(Impl& to, std::function<HttpAnswer(Impl&)> job, std::function<void(HttpAnswer)> done)
{
    auto work = [&to, from = this, job = std::move(job), done = std::move(done)]() mutable {
        HttpAnswer a = job(to);
        // The other loops (and cluster mode) see what the request changed at once.
        if (to.group.loops.size() > 1 || to.group.describeRooms)
            to.publish();
        if (&to == from)
            return done(std::move(a));
        asio::post(from->io, [a = std::move(a), done = std::move(done)]() mutable { done(std::move(a)); });
    };
    if (&to == this)
        work();
    else
        asio::post(to.io, std::move(work));
}

void Server::Impl::dispatch(std::string method, std::string target, std::string body, std::string address,
                            std::function<void(HttpAnswer)> done)
{
    std::string_view path = std::string_view(target).substr(0, target.find('?'));
    if (path == protocol::path::kHealth || path == protocol::path::kMetrics)
        return done(groupAnswer(method, path));
    bool elsewhere = false;
    int home = 0;
    const int to = pickLoop(target, address, &elsewhere, &home);
    auto job = [method = std::move(method), target = std::move(target), body = std::move(body),
                address = std::move(address)](bool mayCreate) {
        return
            [=](Impl& owner) { return owner.matchmaker.handle(method, target, body, address, owner.now(), mayCreate); };
    };
    if (!elsewhere)
        return answerOn(*group.loops[static_cast<std::size_t>(to)], job(true), std::move(done));
    // A seat in the other loop's waiting room; when that room filled meanwhile, the
    // new room is made on the player's own loop, so new rooms spread over the loops
    // by address instead of piling onto whichever loop had the last waiting room.
    answerOn(*group.loops[static_cast<std::size_t>(to)], job(false),
             [this, home, create = job(true), done = std::move(done)](HttpAnswer a) mutable {
                 if (a.status != Matchmaker::kNoWaitingRoom)
                     return done(std::move(a));
                 answerOn(*group.loops[static_cast<std::size_t>(home)], std::move(create), std::move(done));
             });
}

} // namespace server
