// Matchmaker, its seats: a new room, a seat in a public waiting room or a new one,
// a seat by room id, a reconnect with the seat token, and the unclaimed seats each
// address holds against its share of the server's totals.
// Loop thread only (see Matchmaker.h).
#include "server/matchmaking/Matchmaker.h"

#include "server/ServerLog.h"
#include "server/matchmaking/Ids.h"
#include "server/matchmaking/MatchmakeErrors.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>

namespace server {

using namespace matchmaking;
using nlohmann::json;

namespace {
std::uint32_t freshSeed()
{
    std::uint32_t s = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&s), sizeof s) != 1)
        s = 0x5EED;
    return s;
}
} // namespace

Room& Matchmaker::createRoom(bool isPrivate, const std::string& key, double now)
{
    std::string id;
    do {
        id = newRoomId();
    } while (rooms_.count(id) || (idClaim_ && !idClaim_(id)));
    ++roomsCreated_;
    std::uint32_t seed = settings_.seed ? settings_.seed + roomsCreated_ - 1 : freshSeed();
    auto room = std::make_unique<Room>(id, isPrivate, maps_, settings_, seed, host_, &metrics_, now);
    Room& r = *room;
    // Phases spread evenly: each new room lands at the golden-ratio step of the
    // previous one's phase.
    const double phase = std::fmod(static_cast<double>(roomsCreated_) * 0.6180339887, 1.0);
    buckets_[std::min(kPhaseBuckets - 1, static_cast<int>(phase * kPhaseBuckets))].push_back(&r);
    rooms_.emplace(id, Slot{std::move(room), key});
    ++roomsByAddress_[key]; // its place in the total was taken by the caller
    if (roomWatcher_)
        roomWatcher_(id, true);
    serverLog("room %s created (%s)", id.c_str(), isPrivate ? "private" : "public");
    return r;
}

HttpAnswer Matchmaker::reserveSeat(Room& room, const std::string& key, double now)
{
    std::string session = newSessionId();
    std::string token = newSeatToken();
    if (!totals_.unclaimed.take())
        return refusal(protocol::kSeatingFull, kTextSeatingFull);
    ReserveResult result = room.reserve(session, now, token, key);
    if (result != ReserveResult::Ok)
        totals_.unclaimed.give();
    switch (result) {
    case ReserveResult::Ok:
        break;
    case ReserveResult::Full:
        return refusal(protocol::kRoomFull, "the room is full; ask your friends for a new room id");
    case ReserveResult::Started:
        return refusal(protocol::kMatchStarted, "the match has already started; join another room");
    case ReserveResult::Closed:
        return refusal(protocol::kRoomNotFound, "room \"" + room.id() + "\" not found");
    }
    const double until = now + settings_.claimSeconds;
    pending_[session] = Pending{key, until};
    pendingOrder_.emplace_back(until, session);
    ++pendingByAddress_[key];
    return seatAnswer(room, session, token);
}

void Matchmaker::forgetPending(const std::string& sessionId)
{
    auto it = pending_.find(sessionId);
    if (it == pending_.end())
        return;
    auto a = pendingByAddress_.find(it->second.key);
    if (a != pendingByAddress_.end() && --a->second <= 0)
        pendingByAddress_.erase(a);
    pending_.erase(it);
    totals_.unclaimed.give();
}

std::optional<HttpAnswer> Matchmaker::unclaimedRefusal(const std::string& key) const
{
    auto mine = pendingByAddress_.find(key);
    const int held = mine == pendingByAddress_.end() ? 0 : mine->second;
    const long long used = totals_.unclaimed.used();
    if (used >= totals_.unclaimed.cap())
        return refusal(protocol::kSeatingFull, kTextSeatingFull);
    if (held >= fairShare(used, totals_.unclaimed.cap(), limits_.maxUnclaimedPerAddress))
        return refusal(protocol::kTooManyReservations, kTextTooManyReservations);
    return std::nullopt;
}

void Matchmaker::expirePending(double now)
{
    while (!pendingOrder_.empty() && pendingOrder_.front().first < now) {
        auto it = pending_.find(pendingOrder_.front().second);
        if (it != pending_.end() && it->second.until == pendingOrder_.front().first)
            forgetPending(it->first);
        pendingOrder_.pop_front();
    }
}

HttpAnswer Matchmaker::seatAnswer(Room& room, const std::string& sessionId, const std::string& seatToken) const
{
    namespace answer = protocol::answer;
    json body = {
        {answer::kRoom,
         {{answer::kRoomId, room.id()},
          {answer::kProcessId, processId_},
          {answer::kName, kRoomType},
          {answer::kClients, room.seatsTaken()},
          {answer::kMaxClients, Room::kMaxSeats},
          {answer::kPrivate, room.isPrivate()},
          {answer::kLocked, !room.joinable()}}},
        {answer::kSessionId, sessionId},
    };
    if (!seatToken.empty())
        body[answer::kSeatToken] = seatToken;
    return {200, body.dump()};
}

HttpAnswer Matchmaker::newSeat(std::string_view method, const MatchmakeOptions& opts, const std::string& key,
                               double now, bool mayCreate)
{
    const bool isPrivate = opts.isPrivate;
    // What the address holds is checked before its rate is spent: a refusal for a
    // full hand costs it nothing.
    if (auto refused = unclaimedRefusal(key))
        return *refused;
    // The public waiting room with the most connected players, so players meet
    // instead of spreading out; reservations nobody claimed weigh nothing. A room
    // where this address already waits for enough seats is passed over, so one
    // address's reservations never fill a room.
    Room* target = nullptr;
    if (method == protocol::method::kJoinOrCreate && !isPrivate) {
        int best = -1;
        for (auto& [id, slot] : rooms_) {
            Room& r = *slot.room;
            if (r.isPrivate() || !r.joinable() || r.unclaimedFrom(key, now) >= limits_.maxUnclaimedPerAddressInRoom)
                continue;
            if (opts.notRoom && normaliseRoomId(*opts.notRoom) == id)
                continue; // the room the player just left
            if (r.clients() > best) {
                best = r.clients();
                target = &r;
            }
        }
    }
    if (!target && method == protocol::method::kJoinOrCreate && !isPrivate && !mayCreate)
        return {kNoWaitingRoom, {}};
    if (!target) {
        auto owned = roomsByAddress_.find(key);
        const int held = owned == roomsByAddress_.end() ? 0 : owned->second;
        const long long used = totals_.rooms.used();
        if (used < totals_.rooms.cap() && held >= fairShare(used, totals_.rooms.cap(), limits_.maxRoomsPerAddress))
            return refusal(protocol::kTooManyRooms, kTextTooManyRooms);
        if (used >= totals_.rooms.cap())
            return refusal(protocol::kRoomsFull, kTextRoomsFull);
        if (!creates_.allow(key, now))
            return refusal(protocol::kTooManyCreates, kTextTooManyCreates);
        if (!totals_.rooms.take())
            return refusal(protocol::kRoomsFull, kTextRoomsFull);
        try {
            target = &createRoom(isPrivate, key, now);
        } catch (...) {
            totals_.rooms.give();
            throw;
        }
    } else if (!creates_.allow(key, now)) {
        return refusal(protocol::kTooManyCreates, kTextTooManyCreates);
    }
    return reserveSeat(*target, key, now);
}

HttpAnswer Matchmaker::joinById(const std::string& id, const MatchmakeOptions&, const std::string& key, double now)
{
    // The room is looked up first: only misses spend the budgets against guessing,
    // so a player with the right id always gets in, however many guess meanwhile.
    Room* r = room(id);
    if (!r) {
        if (joinByIdMisses_.exhausted(key, now))
            return refusal(protocol::kTooManyAttempts, kTextTooManyMisses);
        if (!totals_.joinByIdMisses.take(now))
            return refusal(protocol::kLookupsPaused, kTextLookupsPaused);
        joinByIdMisses_.allow(key, now);
        return refusal(protocol::kRoomNotFound, "no room has the id \"" + id + "\"; check it with your friends");
    }
    if (auto refused = unclaimedRefusal(key))
        return *refused;
    return reserveSeat(*r, key, now);
}

HttpAnswer Matchmaker::reconnect(const std::string& id, const MatchmakeOptions& opts, const std::string& key,
                                 double now)
{
    // Only failed attempts count, and only the address's own failures can refuse
    // it: a player with the right token is never locked out by someone else's tries.
    if (reconnects_.exhausted(key, now))
        return refusal(protocol::kTooManyAttempts, "too many failed reconnect attempts; wait a moment");
    const std::string& session = *opts.sessionId;
    Room* r = room(id);
    const bool seat = r && r->hasSeat(session);
    const bool tokenOk = opts.seatToken ? r && r->tokenMatches(session, *opts.seatToken) : !limits_.seatTokenRequired;
    if (seat && tokenOk) {
        r->allowReconnect(session, now, key);
        // A tokenless reconnect (tolerated while seatTokenRequired is off) never
        // learns the token.
        return seatAnswer(*r, session, opts.seatToken ? *opts.seatToken : std::string());
    }
    reconnects_.allow(key, now);
    if (!sessionReconnects_.allow(session, now))
        return refusal(protocol::kTooManyAttempts,
                       "too many failed reconnect attempts for this session; wait a moment");
    if (!r)
        return refusal(protocol::kRoomNotFound, "room \"" + id + "\" not found");
    if (!seat)
        return refusal(protocol::kSessionNotInRoom, "this session has no seat in room \"" + id + "\"");
    return refusal(protocol::kBadSeatToken, "a reconnect needs the seat token that came with the seat");
}

} // namespace server
