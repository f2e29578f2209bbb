#include "server/Matchmaker.h"

#include "server/Ids.h"
#include "server/ServerLog.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <openssl/rand.h>


namespace server {
namespace {

using nlohmann::json;

// With its default handler dump() throws on bytes that are not UTF-8; the replace handler writes
// the replacement character instead, so an odd name in a path still gets a proper error answer.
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
    kTooManyAttempts = 4290,
    kServerError = 5000,
};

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
        if (auto it = doc.find("private"); it != doc.end() && it->is_boolean()) o.isPrivate = it->get<bool>();
        r.options = o;
    } else {
        r.error = "the options must be a JSON object or array";
    }
    return r;
}

// "%41b" gives "Ab", while a plus sign stays a plus sign. The result can hold any byte, including
// a slash or bytes that are not UTF-8, so callers check it after decoding.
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
        // Both digits must lie inside the text: in "a%4" the escape starts at 1 and 1 + 2 reaches
        // the size 3, so it is refused before s[i + 2] is read.
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// "/P1/ABCDEF?sessionId=s1" gives P1, ABCDEF and s1. All three parts must be present and
// non-empty. Only the session id is percent-decoded; the process and room parts are taken as they
// stand.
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
    // The path was split at its first slash, so a slash left in the room part means a third
    // segment.
    if (t.processId.empty() || t.roomId.empty() || t.roomId.find('/') != std::string::npos) return std::nullopt;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view kv = query.substr(0, amp);
        // 10 is the length of "sessionId=". Other parameters are skipped, and if the name is
        // repeated the last value wins.
        if (kv.substr(0, 10) == "sessionId=") {
            auto v = percentDecode(kv.substr(10));
            if (!v) return std::nullopt;
            t.sessionId = *v;
        }
        // Needed to end the loop: npos + 1 wraps to 0, so the substr below would return the same
        // query again.
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    if (t.sessionId.empty()) return std::nullopt;
    return t;
}

Matchmaker::Matchmaker(const MapSet& maps, const RoomSettings& settings, RoomHost& host, Metrics& metrics,
                       std::string processId, double tickSeconds)
    : maps_(maps), settings_(settings), host_(host), metrics_(metrics), processId_(std::move(processId)),
      tickSeconds_(tickSeconds) {}

// A closed room stays in rooms_ until its bucket's next tick removes it, so it is reported as
// missing here already. The id must be in its stored form; callers with typed text pass it through
// normaliseRoomId first.
Room* Matchmaker::room(const std::string& roomId) {
    auto it = rooms_.find(roomId);
    return it == rooms_.end() || it->second.room->phase() == Phase::Closed ? nullptr : it->second.room.get();
}

Room& Matchmaker::createRoom(bool isPrivate, double now) {
    std::string id;
    do {
        id = newRoomId();
    } while (rooms_.count(id));
    ++roomsCreated_;
    std::uint32_t seed = settings_.seed ? settings_.seed + roomsCreated_ - 1 : freshSeed();
    auto room = std::make_unique<Room>(id, isPrivate, maps_, settings_, seed, host_, &metrics_, now);
    Room& r = *room;
    // Phases spread evenly: each new room lands at the golden-ratio step of the
    // previous one's phase.
    const double phase = std::fmod(static_cast<double>(roomsCreated_) * 0.6180339887, 1.0);
    buckets_[std::min(kPhaseBuckets - 1, static_cast<int>(phase * kPhaseBuckets))].push_back(&r);
    rooms_.emplace(id, Slot{std::move(room)});
    if (roomWatcher_) roomWatcher_(id, true);
    serverLog("room %s created (%s)", id.c_str(), isPrivate ? "private" : "public");
    return r;
}

HttpAnswer Matchmaker::seatAnswer(Room& room, const std::string& sessionId) const {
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
    return {200, answer.dump()};
}

HttpAnswer Matchmaker::handle(std::string_view method, std::string_view target, std::string_view body,
                              const std::string& clientAddress, double now) {
    std::string_view path = target.substr(0, target.find('?'));
    if (path == "/health") {
        if (method != "GET") return failure(405, kBadMethod, "use GET for /health");
        return {200, R"({"status":"ok"})"};
    }
    if (path == "/metrics") {
        if (method != "GET") return failure(405, kBadMethod, "use GET for /metrics");
        metrics_.rooms = rooms_.size();
        std::uint64_t clients = 0;
        for (const auto& [id, slot] : rooms_) clients += static_cast<std::uint64_t>(slot.room->clients());
        metrics_.clients = clients;
        return {200, metrics_.prometheusText(), "text/plain; version=0.0.4"};
    }
    constexpr std::string_view kPrefix = "/matchmake/";
    if (path.substr(0, kPrefix.size()) != kPrefix) return failure(404, kNotFoundPath, "no such path");
    if (method != "POST") return failure(405, kBadMethod, "matchmaking requests are POST requests");
    ++metrics_.matchmakeRequests;
    std::string_view rest = path.substr(kPrefix.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return failure(404, kNotFoundPath, "no such matchmaking path");
    HttpAnswer a = matchmake(rest.substr(0, slash), rest.substr(slash + 1), body, clientAddress, now);
    if (a.status != 200) ++metrics_.matchmakeFailures;
    return a;
}

HttpAnswer Matchmaker::matchmake(std::string_view method, std::string_view rawName, std::string_view body,
                                 const std::string& clientAddress, double now) {
    if (body.size() > kMaxMatchmakeBody) return failure(413, kBodyTooLarge, "the request body is too large");
    auto name = percentDecode(rawName);
    if (!name || name->empty() || name->find('/') != std::string::npos)
        return failure(404, kNotFoundPath, "no such matchmaking path");
    OptionsResult parsed = parseMatchmakeBody(body);
    if (!parsed.options) return failure(400, kBadJson, parsed.error);
    const MatchmakeOptions& opts = *parsed.options;

    try {
        if (method == "create" || method == "joinOrCreate") {
            if (*name != kRoomType) return failure(404, kUnknownRoomType, "unknown room type \"" + *name + "\"");
            Room* target = nullptr;
            if (method == "joinOrCreate" && !opts.isPrivate) {
                for (auto& [id, slot] : rooms_)
                    if (!slot.room->isPrivate() && slot.room->joinable()) {
                        target = slot.room.get();
                        break;
                    }
            }
            if (!target) target = &createRoom(opts.isPrivate, now);
            std::string session = newSessionId();
            if (target->reserve(session, now) != ReserveResult::Ok)
                return failure(409, kRoomFull, "the room is full");
            return seatAnswer(*target, session);
        }
        if (method == "joinById") {
            const std::string id = normaliseRoomId(*name);
            if (opts.sessionId) {
                // Session ids can be read from any room's state, so a reconnect is
                // limited to a seat of this very room and to a few attempts.
                if (!reconnects_.allow(clientAddress, now) || !sessionReconnects_.allow(*opts.sessionId, now))
                    return failure(429, kTooManyAttempts, "too many reconnect attempts; wait a moment");
                Room* r = room(id);
                if (!r) return failure(404, kRoomNotFound, "room \"" + id + "\" not found");
                if (!r->hasSeat(*opts.sessionId))
                    return failure(404, kSessionNotInRoom, "this session has no seat in room \"" + id + "\"");
                r->allowReconnect(*opts.sessionId, now);
                return seatAnswer(*r, *opts.sessionId);
            }
            if (!joinById_.allow(clientAddress, now))
                return failure(429, kTooManyAttempts, "too many attempts to join by id; wait a moment");
            Room* r = room(id);
            if (!r) return failure(404, kRoomNotFound, "room \"" + id + "\" not found");
            std::string session = newSessionId();
            switch (r->reserve(session, now)) {
            case ReserveResult::Ok: return seatAnswer(*r, session);
            case ReserveResult::Full: return failure(409, kRoomFull, "the room is full");
            case ReserveResult::Started: return failure(409, kMatchStarted, "the match has already started");
            case ReserveResult::Closed: return failure(404, kRoomNotFound, "room \"" + id + "\" not found");
            }
        }
    } catch (const IdError& e) {
        return failure(500, kServerError, e.what());
    }
    return failure(404, kNotFoundPath, "unknown matchmaking method \"" + std::string(method) + "\"");
}

HttpAnswer Matchmaker::reserveIn(const std::string& roomId, double now) {
    Room* r = room(roomId);
    if (!r || r->isPrivate()) return failure(404, kRoomNotFound, "room \"" + roomId + "\" not found");
    try {
        std::string session = newSessionId();
        switch (r->reserve(session, now)) {
        case ReserveResult::Ok: return seatAnswer(*r, session);
        case ReserveResult::Full: return failure(409, kRoomFull, "the room is full");
        case ReserveResult::Started: return failure(409, kMatchStarted, "the match has already started");
        case ReserveResult::Closed: break;
        }
    } catch (const IdError& e) {
        return failure(500, kServerError, e.what());
    }
    return failure(404, kRoomNotFound, "room \"" + roomId + "\" not found");
}

std::uint64_t Matchmaker::clientCount() const {
    std::uint64_t n = 0;
    for (const auto& [id, slot] : rooms_) n += static_cast<std::uint64_t>(slot.room->clients());
    return n;
}

bool Matchmaker::hasJoinablePublicRoom() const {
    for (const auto& [id, slot] : rooms_)
        if (!slot.room->isPrivate() && slot.room->joinable()) return true;
    return false;
}

double Matchmaker::nextDue() const {
    // With a period of 0.05 the ten buckets are 5 ms apart: bucket 3 of a period that began at
    // 10.000 is due at 10.015. Before the first tick the result is -1, which is already past for a
    // clock that is not negative.
    return periodStart_ + nextBucket_ * (tickSeconds_ / kPhaseBuckets);
}

void Matchmaker::tick(double now) {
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
        rooms_.erase(id);
        if (roomWatcher_) roomWatcher_(id, false);
    }
}

void Matchmaker::shutdown() {
    for (auto& [id, slot] : rooms_) {
        slot.room->shutdown();
        if (roomWatcher_) roomWatcher_(id, false);
    }
    for (auto& b : buckets_) b.clear();
    rooms_.clear();
}

} // namespace server
