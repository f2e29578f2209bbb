// Matchmaker: the HTTP side of the server: creates rooms, finds a public room with a
// free seat, reserves seats by room id, hands out reconnect reservations, and holds
// every open room.
//
// handle() takes one HTTP request (method, target, body, client address, time) and
// returns the answer; claim() seats a room socket; the network layer does the I/O.
// tick() advances every room and forgets closed ones. Every request counts against
// the Limits of its client's address key (AddressKey.h). Loop thread only: the
// event loop that owns it (and its rooms) calls it; the entry points check that.
#pragma once

#include "engine/core/ThreadOwner.h"
#include "server/Metrics.h"
#include "server/matchmaking/Limits.h"
#include "server/matchmaking/MatchmakeRequest.h"
#include "server/matchmaking/RateLimiter.h"
#include "server/matchmaking/ServerTotals.h"
#include "server/room/MapFile.h"
#include "server/room/Room.h"
#include "server/room/RoomSettings.h"
#include "server/transport/HttpAnswer.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace server {

class Matchmaker {
public:
    // Each room ticks every tickSeconds, at its own phase, so the rooms' work (and
    // their patches) spread over the period instead of leaving in one burst.
    // `totals` are the whole server's budgets, shared with the other loops' matchmakers
    // (null: this matchmaker keeps its own).
    Matchmaker(const MapSet& maps, const RoomSettings& settings, RoomHost& host, Metrics& metrics,
               std::string processId, double tickSeconds = 0.05, const Limits& limits = Limits{},
               ServerTotals* totals = nullptr);
    ~Matchmaker();
    Matchmaker(const Matchmaker&) = delete;
    Matchmaker& operator=(const Matchmaker&) = delete;

    // mayCreate false: a joinOrCreate that finds no public waiting room with a free
    // seat here does nothing and answers kNoWaitingRoom (the server then asks the
    // player's own loop, which may create one).
    HttpAnswer handle(std::string_view method, std::string_view target, std::string_view body,
                      const std::string& clientAddress, double now, bool mayCreate = true);
    static constexpr int kNoWaitingRoom = 0;

    // A room socket asks for its seat with its upgrade target. Empty result: joined,
    // and `roomId` names the room; otherwise the text for JOIN_ERROR.
    std::string claim(std::string_view target, ConnId conn, const std::string& clientAddress, double now,
                      std::string& roomId);

    // Unclaimed reservations the matchmaker is waiting for (all addresses).
    std::size_t unclaimed() const { return pending_.size(); }

    const std::string& processId() const { return processId_; }
    Room* room(const std::string& roomId);
    // Counts the rooms forgotten so far: a Room* looked up while it read some value
    // stays valid (though it may have closed) until it reads another.
    std::uint64_t roomsForgotten() const { return roomsForgotten_; }
    std::size_t roomCount() const { return rooms_.size(); }
    std::uint64_t clientCount() const; // sockets seated in the rooms
    // The clients, and whether a public waiting room has a free seat, in one walk
    // over the rooms (the server publishes them many times a second).
    struct Census {
        std::uint64_t clients = 0;
        bool joinablePublic = false;
        int bestPublic = -1; // the most connected players in a public room with a free seat; -1: none
    };
    Census census() const;
    // Told when a room opens (true) and when it is forgotten (false).
    void setRoomWatcher(std::function<void(const std::string&, bool)> f) { roomWatcher_ = std::move(f); }
    // Asked for each new room id: true when it is free elsewhere too (and now taken).
    void setRoomIdClaim(std::function<bool(const std::string&)> f) { idClaim_ = std::move(f); }

    // Cluster: every open room, and a seat in one public waiting room named by a
    // pick (the answer is the seat answer, or why there is none).
    template <class F>
    void forEachRoom(F&& f)
    {
        for (auto& [id, slot] : rooms_)
            if (slot.room->phase() != Phase::Closed)
                f(*slot.room);
    }
    HttpAnswer reserveIn(const std::string& roomId, const std::string& clientAddress, double now);

    // Ticks the rooms of the phase buckets that are due.
    void tick(double now);
    // When the next bucket is due (on the scale of `now`); the server's timer sleeps
    // until then.
    double nextDue() const;
    void shutdown();

private:
    HttpAnswer matchmake(std::string_view method, std::string_view name, std::string_view body,
                         const std::string& clientAddress, double now, bool mayCreate);
    HttpAnswer newSeat(std::string_view method, const MatchmakeOptions& opts, const std::string& key, double now,
                       bool mayCreate);
    HttpAnswer joinById(const std::string& id, const MatchmakeOptions& opts, const std::string& key, double now);
    HttpAnswer reconnect(const std::string& id, const MatchmakeOptions& opts, const std::string& key, double now);
    Room& createRoom(bool isPrivate, const std::string& key, double now);
    // Reserves a seat with a fresh session and token, and answers with them.
    HttpAnswer reserveSeat(Room& room, const std::string& key, double now);
    HttpAnswer seatAnswer(Room& room, const std::string& sessionId, const std::string& seatToken) const;
    void expirePending(double now);
    void forgetPending(const std::string& sessionId);
    // The refusal when `key` may not hold one more unclaimed seat, else nullopt.
    std::optional<HttpAnswer> unclaimedRefusal(const std::string& key) const;

    const MapSet& maps_;
    RoomSettings settings_;
    RoomHost& host_;
    Metrics& metrics_;
    std::string processId_;
    std::uint32_t roomsCreated_ = 0;
    std::uint64_t roomsForgotten_ = 0;
    struct Slot {
        std::unique_ptr<Room> room;
        std::string owner; // address key of the creator
    };
    void tickBucket(std::vector<Room*>& bucket, double now);

    double tickSeconds_;
    Limits limits_;
    std::map<std::string, Slot> rooms_;
    // Each room sits in one of the phase buckets for its life; a wake-up ticks only
    // the buckets that are due instead of walking every room. Bucket b is due at
    // periodStart_ + b * tickSeconds_ / kPhaseBuckets.
    static constexpr int kPhaseBuckets = 10;
    std::vector<Room*> buckets_[kPhaseBuckets];
    double periodStart_ = -1;
    int nextBucket_ = 0;
    std::function<void(const std::string&, bool)> roomWatcher_;
    std::function<bool(const std::string&)> idClaim_;
    engine::ThreadOwner loopThread_; // handle, claim, reserveIn, tick, shutdown: its loop's thread only
    std::unordered_map<std::string, int> roomsByAddress_;
    // Seats handed out and not yet claimed, by session id, with the order in which
    // they expire (all wait the same time, so it is the order of handing out).
    struct Pending {
        std::string key;
        double until;
    };
    std::unordered_map<std::string, Pending> pending_;
    std::deque<std::pair<double, std::string>> pendingOrder_;
    std::unordered_map<std::string, int> pendingByAddress_;
    RateLimiter creates_;                     // create and joinOrCreate, per address
    RateLimiter joinByIdMisses_;              // per address
    std::unique_ptr<ServerTotals> ownTotals_; // when no shared totals were given
    ServerTotals& totals_;                    // rooms, unclaimed seats and join-by-id misses of the whole server
    RateLimiter reconnects_;                  // failures, per address
    RateLimiter sessionReconnects_;           // failures, per session
};

} // namespace server
