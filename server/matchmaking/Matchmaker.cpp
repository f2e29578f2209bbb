// Matchmaker: construction, the HTTP entry point and its routing to the methods,
// a room socket's claim, a seat granted for a cluster pick, and the census the
// server publishes. Seats and rooms are made in MatchmakerSeats.cpp, the rooms
// ticked and forgotten in MatchmakerTicks.cpp. Loop thread only (see Matchmaker.h).
#include "server/matchmaking/Matchmaker.h"

#include "server/matchmaking/AddressKey.h"
#include "server/matchmaking/Ids.h"
#include "server/matchmaking/MatchmakeErrors.h"

#include <algorithm>

namespace server {

using namespace matchmaking;

Matchmaker::Matchmaker(const MapSet& maps, const RoomSettings& settings, RoomHost& host, Metrics& metrics,
                       std::string processId, double tickSeconds, const Limits& limits, ServerTotals* totals)
    : maps_(maps), settings_(settings), host_(host), metrics_(metrics), processId_(std::move(processId)),
      tickSeconds_(tickSeconds), limits_(limits),
      creates_(limits.createsPerSecond, limits.createBurst, limits.limiterKeys),
      joinByIdMisses_(limits.joinByIdPerSecond, limits.joinByIdBurst, limits.limiterKeys),
      ownTotals_(totals ? nullptr
                        : std::make_unique<ServerTotals>(limits.forMachine(1 << 20, 1, Room::kMaxSeats).maxRooms,
                                                         limits.maxUnclaimed, limits.joinByIdFailuresPerSecond,
                                                         limits.joinByIdFailureBurst)),
      totals_(totals ? *totals : *ownTotals_),
      reconnects_(limits.reconnectFailuresPerSecond, limits.reconnectFailureBurst, limits.limiterKeys),
      sessionReconnects_(limits.reconnectFailuresPerSecond, limits.reconnectFailureBurst, limits.limiterKeys)
{
}

// Rooms and reservations still held go back to the shared totals (the rooms are not
// told: their host may be going away too).
Matchmaker::~Matchmaker()
{
    for (std::size_t i = 0; i < rooms_.size(); ++i)
        totals_.rooms.give();
    for (std::size_t i = 0; i < pending_.size(); ++i)
        totals_.unclaimed.give();
}

Room* Matchmaker::room(const std::string& roomId)
{
    auto it = rooms_.find(roomId);
    return it == rooms_.end() || it->second.room->phase() == Phase::Closed ? nullptr : it->second.room.get();
}

HttpAnswer Matchmaker::handle(std::string_view method, std::string_view target, std::string_view body,
                              const std::string& clientAddress, double now, bool mayCreate)
{
    loopThread_.check("Matchmaker (loop thread only)");
    std::string_view path = target.substr(0, target.find('?'));
    constexpr std::string_view kPrefix = protocol::kMatchmakePrefix;
    if (path.substr(0, kPrefix.size()) != kPrefix)
        return refusal(protocol::kNotFound, "no such path");
    if (method != "POST")
        return refusal(protocol::kWrongMethod, "matchmaking requests are POST requests");
    std::string_view rest = path.substr(kPrefix.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        ++metrics_.matchmakeRequests;
        return refusal(protocol::kNotFound, "no such matchmaking path");
    }
    HttpAnswer a = matchmake(rest.substr(0, slash), rest.substr(slash + 1), body, clientAddress, now, mayCreate);
    if (a.status == kNoWaitingRoom)
        return a; // counted by the loop that answers it in the end
    ++metrics_.matchmakeRequests;
    if (a.status != 200)
        ++metrics_.matchmakeFailures;
    return a;
}

HttpAnswer Matchmaker::matchmake(std::string_view method, std::string_view rawName, std::string_view body,
                                 const std::string& clientAddress, double now, bool mayCreate)
{
    if (body.size() > kMaxMatchmakeBody)
        return refusal(protocol::kBodyTooLarge, "the request body is too large");
    auto name = percentDecode(rawName);
    if (!name || name->empty() || name->find('/') != std::string::npos)
        return refusal(protocol::kNotFound, "no such matchmaking path");
    OptionsResult parsed = parseMatchmakeBody(body);
    if (!parsed.options)
        return refusal(protocol::kBadJson, parsed.error);
    const MatchmakeOptions& opts = *parsed.options;

    const std::string key = addressKey(clientAddress);
    expirePending(now);
    try {
        if (method == protocol::method::kCreate || method == protocol::method::kJoinOrCreate) {
            if (*name != kRoomType)
                return refusal(protocol::kUnknownRoomType, "unknown room type \"" + *name + "\"");
            return newSeat(method, opts, key, now, mayCreate);
        }
        if (method == protocol::method::kJoinById) {
            const std::string id = normaliseRoomId(*name);
            return opts.sessionId ? reconnect(id, opts, key, now) : joinById(id, opts, key, now);
        }
    } catch (const IdError& e) {
        return refusal(protocol::kServerError, e.what());
    }
    return refusal(protocol::kNotFound, "unknown matchmaking method \"" + std::string(method) + "\"");
}

std::string Matchmaker::claim(std::string_view target, ConnId conn, const std::string& clientAddress, double now,
                              std::string& roomId)
{
    loopThread_.check("Matchmaker (loop thread only)");
    auto t = parseRoomTarget(target);
    if (!t)
        return "Bad room address; expected /PROCESS/ROOM?sessionId=SESSION.";
    if (t->processId != processId_)
        return "This room belongs to another server process.";
    Room* r = room(normaliseRoomId(t->roomId));
    if (!r)
        return "Room not found.";
    std::string error = r->claim(t->sessionId, conn, now, addressKey(clientAddress));
    if (error.empty()) {
        forgetPending(t->sessionId);
        roomId = r->id();
    }
    return error;
}

HttpAnswer Matchmaker::reserveIn(const std::string& roomId, const std::string& clientAddress, double now)
{
    loopThread_.check("Matchmaker (loop thread only)");
    Room* r = room(roomId);
    if (!r || r->isPrivate())
        return refusal(protocol::kRoomNotFound, "room \"" + roomId + "\" not found");
    const std::string key = addressKey(clientAddress);
    expirePending(now);
    if (auto refused = unclaimedRefusal(key))
        return *refused;
    try {
        return reserveSeat(*r, key, now);
    } catch (const IdError& e) {
        return refusal(protocol::kServerError, e.what());
    }
}

std::uint64_t Matchmaker::clientCount() const { return census().clients; }

Matchmaker::Census Matchmaker::census() const
{
    Census c;
    for (const auto& [id, slot] : rooms_) {
        c.clients += static_cast<std::uint64_t>(slot.room->clients());
        if (!slot.room->isPrivate() && slot.room->joinable()) {
            c.joinablePublic = true;
            c.bestPublic = std::max(c.bestPublic, slot.room->clients());
        }
    }
    return c;
}

} // namespace server
