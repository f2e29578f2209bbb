#include "server/matchmaking/Matchmaker.h"

#include "server/matchmaking/AddressKey.h"
#include "server/matchmaking/Ids.h"
#include "server/ServerLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <openssl/rand.h>


namespace server {
namespace {

using nlohmann::json;

HttpAnswer failure(int status, int code, const std::string& text) {
    // The text may quote a name from the request path that is not UTF-8.
    return {status, json{{"code", code}, {"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace)};
}

// Error codes in the answers' "code" member.
enum ErrorCode {
    kBadJson = 4000,
    kNotFoundPath = 4040,
    kBadMethod = 4050,
    kBodyTooLarge = 4130,
    kUnknownRoomType = 4210,
    kRoomNotFound = 4212,
    kRoomFull = 4213,
    kMatchStarted = 4214,
    kSessionNotInRoom = 4215,
    kBadSeatToken = 4216,
    kTooManyAttempts = 4290,
    kTooManyCreates = 4291,
    kTooManyReservations = 4292,
    kTooManyRooms = 4293,
    kLookupsPaused = 4294,
    kServerError = 5000,
    kServerFull = 5030,      // as many rooms as the server may hold
    kSeatingFull = 5036,     // as many unclaimed seats as the server may hold
};

// What a refused player reads; each says what to do about it.
constexpr const char* kTextTooManyCreates = "many players on this network are starting games right now; try again in a minute";
constexpr const char* kTextTooManyReservations = "many players on this network are joining at once; try again in a moment";
constexpr const char* kTextTooManyRooms = "this network already has many players in matches; try again in a minute";
constexpr const char* kTextTooManyMisses = "too many unknown room ids from this network; check the id and try again in a minute";
constexpr const char* kTextLookupsPaused = "no room has this id, and many unknown ids were tried lately; check the id and try again in a minute";
constexpr const char* kTextRoomsFull = "the server is full; try again in a few minutes";
constexpr const char* kTextSeatingFull = "the server is busy seating other players; try again in a moment";

std::uint32_t freshSeed() {
    std::uint32_t s = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&s), sizeof s) != 1) s = 0x5EED;
    return s;
}

} // namespace

OptionsResult parseMatchmakeBody(std::string_view body) {
    OptionsResult r;
    if (body.size() > kMaxMatchmakeBody) {
        r.error = "the request body is too large";
        return r;
    }
    MatchmakeOptions o;
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        r.options = o;
        return r;
    }
    json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded()) {
        r.error = "the request body is not valid JSON";
        return r;
    }
    if (doc.is_null()) {
        r.options = o;
    } else if (doc.is_array()) {
        for (const auto& e : doc) {
            if (e.is_string() && e.get_ref<const std::string&>() == "private") o.isPrivate = true;
        }
        r.options = o;
    } else if (doc.is_object()) {
        if (auto it = doc.find("sessionId"); it != doc.end()) {
            if (!it->is_string() || it->get_ref<const std::string&>().empty() ||
                it->get_ref<const std::string&>().size() > 31) {
                r.error = "\"sessionId\" must be a session id string";
                return r;
            }
            o.sessionId = it->get<std::string>();
        }
        if (auto it = doc.find("seatToken"); it != doc.end()) {
            if (!it->is_string() || it->get_ref<const std::string&>().size() > 64) {
                r.error = "\"seatToken\" must be the seat token string from the matchmaker";
                return r;
            }
            o.seatToken = it->get<std::string>();
        }
        if (auto it = doc.find("notRoom"); it != doc.end()) {
            if (!it->is_string() || it->get_ref<const std::string&>().size() > 31) {
                r.error = "\"notRoom\" must be a room id string";
                return r;
            }
            o.notRoom = it->get<std::string>();
        }
        if (auto it = doc.find("private"); it != doc.end() && it->is_boolean()) o.isPrivate = it->get<bool>();
        r.options = o;
    } else {
        r.error = "the options must be a JSON object or array";
    }
    return r;
}

std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::optional<RoomTarget> parseRoomTarget(std::string_view target) {
    if (target.empty() || target[0] != '/') return std::nullopt;
    std::string_view rest = target.substr(1);
    std::size_t q = rest.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view path = rest.substr(0, q), query = rest.substr(q + 1);
    std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    RoomTarget t;
    t.processId = std::string(path.substr(0, slash));
    t.roomId = std::string(path.substr(slash + 1));
    if (t.processId.empty() || t.roomId.empty() || t.roomId.find('/') != std::string::npos) return std::nullopt;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view kv = query.substr(0, amp);
        if (kv.substr(0, 10) == "sessionId=") {
            auto v = percentDecode(kv.substr(10));
            if (!v) return std::nullopt;
            t.sessionId = *v;
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    if (t.sessionId.empty()) return std::nullopt;
    return t;
}

Matchmaker::Matchmaker(const MapSet& maps, const RoomSettings& settings, RoomHost& host, Metrics& metrics,
                       std::string processId, double tickSeconds, const Limits& limits, ServerTotals* totals)
    : maps_(maps), settings_(settings), host_(host), metrics_(metrics), processId_(std::move(processId)),
      tickSeconds_(tickSeconds), limits_(limits),
      creates_(limits.createsPerSecond, limits.createBurst, limits.limiterKeys),
      joinByIdMisses_(limits.joinByIdPerSecond, limits.joinByIdBurst, limits.limiterKeys),
      ownTotals_(totals ? nullptr
                        : std::make_unique<ServerTotals>(limits.forMachine(1 << 20, 1, Room::kMaxSeats).maxRooms,
                                                         limits.maxUnclaimed,
                                                         limits.joinByIdFailuresPerSecond, limits.joinByIdFailureBurst)),
      totals_(totals ? *totals : *ownTotals_),
      reconnects_(limits.reconnectFailuresPerSecond, limits.reconnectFailureBurst, limits.limiterKeys),
      sessionReconnects_(limits.reconnectFailuresPerSecond, limits.reconnectFailureBurst, limits.limiterKeys) {}

// Rooms and reservations still held go back to the shared totals (the rooms are not
// told: their host may be going away too).
Matchmaker::~Matchmaker() {
    for (std::size_t i = 0; i < rooms_.size(); ++i) totals_.rooms.give();
    for (std::size_t i = 0; i < pending_.size(); ++i) totals_.unclaimed.give();
}

Room* Matchmaker::room(const std::string& roomId) {
    auto it = rooms_.find(roomId);
    return it == rooms_.end() || it->second.room->phase() == Phase::Closed ? nullptr : it->second.room.get();
}

Room& Matchmaker::createRoom(bool isPrivate, const std::string& key, double now) {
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
    if (roomWatcher_) roomWatcher_(id, true);
    serverLog("room %s created (%s)", id.c_str(), isPrivate ? "private" : "public");
    return r;
}

HttpAnswer Matchmaker::reserveSeat(Room& room, const std::string& key, double now) {
    std::string session = newSessionId();
    std::string token = newSeatToken();
    if (!totals_.unclaimed.take()) return failure(503, kSeatingFull, kTextSeatingFull);
    ReserveResult result = room.reserve(session, now, token, key);
    if (result != ReserveResult::Ok) totals_.unclaimed.give();
    switch (result) {
    case ReserveResult::Ok: break;
    case ReserveResult::Full: return failure(409, kRoomFull, "the room is full; ask your friends for a new room id");
    case ReserveResult::Started: return failure(409, kMatchStarted, "the match has already started; join another room");
    case ReserveResult::Closed: return failure(404, kRoomNotFound, "room \"" + room.id() + "\" not found");
    }
    const double until = now + settings_.claimSeconds;
    pending_[session] = Pending{key, until};
    pendingOrder_.emplace_back(until, session);
    ++pendingByAddress_[key];
    return seatAnswer(room, session, token);
}

void Matchmaker::forgetPending(const std::string& sessionId) {
    auto it = pending_.find(sessionId);
    if (it == pending_.end()) return;
    auto a = pendingByAddress_.find(it->second.key);
    if (a != pendingByAddress_.end() && --a->second <= 0) pendingByAddress_.erase(a);
    pending_.erase(it);
    totals_.unclaimed.give();
}

std::optional<HttpAnswer> Matchmaker::unclaimedRefusal(const std::string& key) const {
    auto mine = pendingByAddress_.find(key);
    const int held = mine == pendingByAddress_.end() ? 0 : mine->second;
    const long long used = totals_.unclaimed.used();
    if (used >= totals_.unclaimed.cap()) return failure(503, kSeatingFull, kTextSeatingFull);
    if (held >= fairShare(used, totals_.unclaimed.cap(), limits_.maxUnclaimedPerAddress))
        return failure(429, kTooManyReservations, kTextTooManyReservations);
    return std::nullopt;
}

void Matchmaker::expirePending(double now) {
    while (!pendingOrder_.empty() && pendingOrder_.front().first < now) {
        auto it = pending_.find(pendingOrder_.front().second);
        if (it != pending_.end() && it->second.until == pendingOrder_.front().first) forgetPending(it->first);
        pendingOrder_.pop_front();
    }
}

HttpAnswer Matchmaker::seatAnswer(Room& room, const std::string& sessionId, const std::string& seatToken) const {
    json answer = {
        {"room",
         {{"roomId", room.id()},
          {"processId", processId_},
          {"name", kRoomType},
          {"clients", room.seatsTaken()},
          {"maxClients", Room::kMaxSeats},
          {"private", room.isPrivate()},
          {"locked", !room.joinable()}}},
        {"sessionId", sessionId},
    };
    if (!seatToken.empty()) answer["seatToken"] = seatToken;
    return {200, answer.dump()};
}

HttpAnswer Matchmaker::handle(std::string_view method, std::string_view target, std::string_view body,
                              const std::string& clientAddress, double now, bool mayCreate) {
    loopThread_.check("Matchmaker (loop thread only)");
    std::string_view path = target.substr(0, target.find('?'));
    if (path == "/health") {
        if (method != "GET") return failure(405, kBadMethod, "use GET for /health");
        return {200, R"({"status":"ok"})"};
    }
    if (path == "/metrics") {
        if (method != "GET") return failure(405, kBadMethod, "use GET for /metrics");
        metrics_.rooms = rooms_.size();
        metrics_.clients = clientCount();
        return {200, metrics_.prometheusText(), "text/plain; version=0.0.4"};
    }
    constexpr std::string_view kPrefix = "/matchmake/";
    if (path.substr(0, kPrefix.size()) != kPrefix) return failure(404, kNotFoundPath, "no such path");
    if (method != "POST") return failure(405, kBadMethod, "matchmaking requests are POST requests");
    std::string_view rest = path.substr(kPrefix.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        ++metrics_.matchmakeRequests;
        return failure(404, kNotFoundPath, "no such matchmaking path");
    }
    HttpAnswer a = matchmake(rest.substr(0, slash), rest.substr(slash + 1), body, clientAddress, now, mayCreate);
    if (a.status == kNoWaitingRoom) return a; // counted by the loop that answers it in the end
    ++metrics_.matchmakeRequests;
    if (a.status != 200) ++metrics_.matchmakeFailures;
    return a;
}

HttpAnswer Matchmaker::matchmake(std::string_view method, std::string_view rawName, std::string_view body,
                                 const std::string& clientAddress, double now, bool mayCreate) {
    if (body.size() > kMaxMatchmakeBody) return failure(413, kBodyTooLarge, "the request body is too large");
    auto name = percentDecode(rawName);
    if (!name || name->empty() || name->find('/') != std::string::npos)
        return failure(404, kNotFoundPath, "no such matchmaking path");
    OptionsResult parsed = parseMatchmakeBody(body);
    if (!parsed.options) return failure(400, kBadJson, parsed.error);
    const MatchmakeOptions& opts = *parsed.options;

    const std::string key = addressKey(clientAddress);
    expirePending(now);
    try {
        if (method == "create" || method == "joinOrCreate") {
            if (*name != kRoomType) return failure(404, kUnknownRoomType, "unknown room type \"" + *name + "\"");
            return newSeat(method, opts, key, now, mayCreate);
        }
        if (method == "joinById") {
            const std::string id = normaliseRoomId(*name);
            return opts.sessionId ? reconnect(id, opts, key, now) : joinById(id, opts, key, now);
        }
    } catch (const IdError& e) {
        return failure(500, kServerError, e.what());
    }
    return failure(404, kNotFoundPath, "unknown matchmaking method \"" + std::string(method) + "\"");
}

HttpAnswer Matchmaker::newSeat(std::string_view method, const MatchmakeOptions& opts, const std::string& key,
                               double now, bool mayCreate) {
    const bool isPrivate = opts.isPrivate;
    // What the address holds is checked before its rate is spent: a refusal for a
    // full hand costs it nothing.
    if (auto refused = unclaimedRefusal(key)) return *refused;
    // The public waiting room with the most connected players, so players meet
    // instead of spreading out; reservations nobody claimed weigh nothing. A room
    // where this address already waits for enough seats is passed over, so one
    // address's reservations never fill a room.
    Room* target = nullptr;
    if (method == "joinOrCreate" && !isPrivate) {
        int best = -1;
        for (auto& [id, slot] : rooms_) {
            Room& r = *slot.room;
            if (r.isPrivate() || !r.joinable() || r.unclaimedFrom(key, now) >= limits_.maxUnclaimedPerAddressInRoom)
                continue;
            if (opts.notRoom && normaliseRoomId(*opts.notRoom) == id) continue; // the room the player just left
            if (r.clients() > best) {
                best = r.clients();
                target = &r;
            }
        }
    }
    if (!target && method == "joinOrCreate" && !isPrivate && !mayCreate) return {kNoWaitingRoom, {}};
    if (!target) {
        auto owned = roomsByAddress_.find(key);
        const int held = owned == roomsByAddress_.end() ? 0 : owned->second;
        const long long used = totals_.rooms.used();
        if (used < totals_.rooms.cap() && held >= fairShare(used, totals_.rooms.cap(), limits_.maxRoomsPerAddress))
            return failure(429, kTooManyRooms, kTextTooManyRooms);
        if (used >= totals_.rooms.cap()) return failure(503, kServerFull, kTextRoomsFull);
        if (!creates_.allow(key, now)) return failure(429, kTooManyCreates, kTextTooManyCreates);
        if (!totals_.rooms.take()) return failure(503, kServerFull, kTextRoomsFull);
        try {
            target = &createRoom(isPrivate, key, now);
        } catch (...) {
            totals_.rooms.give();
            throw;
        }
    } else if (!creates_.allow(key, now)) {
        return failure(429, kTooManyCreates, kTextTooManyCreates);
    }
    return reserveSeat(*target, key, now);
}

HttpAnswer Matchmaker::joinById(const std::string& id, const MatchmakeOptions&, const std::string& key, double now) {
    // The room is looked up first: only misses spend the budgets against guessing,
    // so a player with the right id always gets in, however many guess meanwhile.
    Room* r = room(id);
    if (!r) {
        if (joinByIdMisses_.exhausted(key, now)) return failure(429, kTooManyAttempts, kTextTooManyMisses);
        if (!totals_.joinByIdMisses.take(now)) return failure(429, kLookupsPaused, kTextLookupsPaused);
        joinByIdMisses_.allow(key, now);
        return failure(404, kRoomNotFound, "no room has the id \"" + id + "\"; check it with your friends");
    }
    if (auto refused = unclaimedRefusal(key)) return *refused;
    return reserveSeat(*r, key, now);
}

HttpAnswer Matchmaker::reconnect(const std::string& id, const MatchmakeOptions& opts, const std::string& key,
                                 double now) {
    // Only failed attempts count, and only the address's own failures can refuse
    // it: a player with the right token is never locked out by someone else's tries.
    if (reconnects_.exhausted(key, now))
        return failure(429, kTooManyAttempts, "too many failed reconnect attempts; wait a moment");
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
        return failure(429, kTooManyAttempts, "too many failed reconnect attempts for this session; wait a moment");
    if (!r) return failure(404, kRoomNotFound, "room \"" + id + "\" not found");
    if (!seat) return failure(404, kSessionNotInRoom, "this session has no seat in room \"" + id + "\"");
    return failure(403, kBadSeatToken, "a reconnect needs the seat token that came with the seat");
}

std::string Matchmaker::claim(std::string_view target, ConnId conn, const std::string& clientAddress, double now,
                              std::string& roomId) {
    loopThread_.check("Matchmaker (loop thread only)");
    auto t = parseRoomTarget(target);
    if (!t) return "Bad room address; expected /PROCESS/ROOM?sessionId=SESSION.";
    if (t->processId != processId_) return "This room belongs to another server process.";
    Room* r = room(normaliseRoomId(t->roomId));
    if (!r) return "Room not found.";
    std::string error = r->claim(t->sessionId, conn, now, addressKey(clientAddress));
    if (error.empty()) {
        forgetPending(t->sessionId);
        roomId = r->id();
    }
    return error;
}

HttpAnswer Matchmaker::reserveIn(const std::string& roomId, const std::string& clientAddress, double now) {
    loopThread_.check("Matchmaker (loop thread only)");
    Room* r = room(roomId);
    if (!r || r->isPrivate()) return failure(404, kRoomNotFound, "room \"" + roomId + "\" not found");
    const std::string key = addressKey(clientAddress);
    expirePending(now);
    if (auto refused = unclaimedRefusal(key)) return *refused;
    try {
        return reserveSeat(*r, key, now);
    } catch (const IdError& e) {
        return failure(500, kServerError, e.what());
    }
}

std::uint64_t Matchmaker::clientCount() const { return census().clients; }

Matchmaker::Census Matchmaker::census() const {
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

double Matchmaker::nextDue() const {
    return periodStart_ + nextBucket_ * (tickSeconds_ / kPhaseBuckets);
}

void Matchmaker::tick(double now) {
    loopThread_.check("Matchmaker (loop thread only)");
    expirePending(now);
    if (periodStart_ < 0) periodStart_ = now;
    // Fell behind by more than a period: start afresh rather than catch up in a burst.
    if (now - nextDue() > tickSeconds_) {
        periodStart_ = now;
        nextBucket_ = 0;
    }
    while (now >= nextDue()) {
        tickBucket(buckets_[nextBucket_], now);
        if (++nextBucket_ == kPhaseBuckets) {
            nextBucket_ = 0;
            periodStart_ += tickSeconds_;
        }
    }
}

void Matchmaker::tickBucket(std::vector<Room*>& bucket, double now) {
    for (std::size_t i = 0; i < bucket.size();) {
        Room* room = bucket[i];
        room->tick(now);
        ++metrics_.ticks;
        if (room->phase() != Phase::Closed) {
            ++i;
            continue;
        }
        const std::string id = room->id();
        serverLog("room %s closed", id.c_str());
        bucket[i] = bucket.back();
        bucket.pop_back();
        if (auto it = rooms_.find(id); it != rooms_.end()) {
            auto owned = roomsByAddress_.find(it->second.owner);
            if (owned != roomsByAddress_.end() && --owned->second <= 0) roomsByAddress_.erase(owned);
            rooms_.erase(it);
            totals_.rooms.give();
            ++roomsForgotten_;
            if (roomWatcher_) roomWatcher_(id, false);
        }
    }
}

void Matchmaker::shutdown() {
    loopThread_.check("Matchmaker (loop thread only)");
    // Going away (1001): clients can tell a restart from a room that ended.
    for (auto& [id, slot] : rooms_) {
        slot.room->shutdown(RoomHost::kCloseGoingAway);
        if (roomWatcher_) roomWatcher_(id, false);
    }
    for (auto& b : buckets_) b.clear();
    for (std::size_t i = 0; i < rooms_.size(); ++i) totals_.rooms.give();
    for (std::size_t i = 0; i < pending_.size(); ++i) totals_.unclaimed.give();
    rooms_.clear();
    ++roomsForgotten_;
    roomsByAddress_.clear();
    pending_.clear();
    pendingOrder_.clear();
    pendingByAddress_.clear();
}

} // namespace server
