// Room: one game room: its seats, its state, the match (run by the rules in rules/),
// the bots, and the frames it sends to its players.
//
// The matchmaker reserves seats; a WebSocket claims a reservation; commands from the
// sockets arrive as ClientCommand; tick(now) advances the match and sends the patch.
// Time is always passed in (seconds on any steady scale), so tests drive a room with
// a fake clock. The room never touches a socket itself: it talks to RoomHost.
// Loop thread only: the event loop that owns the room (one loop per core).
#pragma once

#include "server/Metrics.h"
#include "server/matchmaking/RateLimiter.h"
#include "server/room/Bot.h"
#include "server/room/ClientMessage.h"
#include "server/room/MapFile.h"
#include "server/room/RoomSettings.h"
#include "server/room/StateRecords.h"

#include "protocol/CloseCodes.h"
#include "protocol/GameValues.h"
#include "protocol/MessageCodes.h"
#include "rules/Match.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace server {

using ConnId = std::uint64_t;
using Frame = std::shared_ptr<const std::string>;

// Messages that leave together and go to several players (a state or a patch: the
// code, then the payload). The network layer frames them once into `wire` at the
// first send and hands that one buffer to every receiver.
struct MessageBatch {
    std::vector<Frame> messages;
    mutable std::shared_ptr<const std::string> wire;
};

// What a room needs from the network layer.
class RoomHost {
public:
    virtual ~RoomHost() = default;
    // Queues one binary WebSocket frame for a connection.
    virtual void send(ConnId conn, const Frame& frame) = 0;
    // Queues a batch of messages, back to back, for a connection.
    virtual void sendBatch(ConnId conn, const MessageBatch& batch)
    {
        for (const Frame& f : batch.messages)
            send(conn, f);
    }
    // Closes a connection with a WebSocket close code (after its queued frames).
    virtual void closeWith(ConnId conn, std::uint16_t code) = 0;
    // Closes a connection normally.
    // (The close codes are protocol/CloseCodes.h's.)
    void close(ConnId conn) { closeWith(conn, protocol::CLOSE_NORMAL); }
};

// The JOIN_ERROR frame: code, length byte, text (at most protocol::kMaxJoinErrorText bytes).
std::string joinErrorFrame(const std::string& text);

enum class Phase { Waiting, Playing, Over, Closed };

enum class ReserveResult { Ok, Full, Started, Closed };

class Room {
public:
    static constexpr int kMaxSeats = 5;

    Room(std::string id, bool isPrivate, const MapSet& maps, const RoomSettings& settings, std::uint32_t seed,
         RoomHost& host, Metrics* metrics, double now);

    const std::string& id() const { return id_; }
    bool isPrivate() const { return isPrivate_; }
    Phase phase() const { return phase_; }
    int seatsTaken() const { return static_cast<int>(seats_.size()); }
    int clients() const; // seats with an open socket
    bool joinable() const { return phase_ == Phase::Waiting && seatsTaken() < kMaxSeats; }

    // Matchmaker: reserve a new seat for a new session. The seat token is the seat's
    // secret (see Ids.h); the address key is the requester's (AddressKey.h).
    ReserveResult reserve(const std::string& sessionId, double now, const std::string& seatToken = {},
                          const std::string& addressKey = {});
    // Matchmaker: whether this room holds a human seat of that session (reconnect).
    bool hasSeat(const std::string& sessionId) const;
    // Matchmaker: whether `token` is that seat's secret (constant-time compare).
    bool tokenMatches(const std::string& sessionId, const std::string& token) const;
    // Matchmaker: allow that seat's session to connect again for a short while, from
    // that address key only when one is given (session ids are public, the key
    // keeps others from claiming the reconnect the token earned).
    void allowReconnect(const std::string& sessionId, double now, const std::string& addressKey = {});
    // Players seated with a socket (or on their way back), bots not counted.
    int humans() const;
    // Reservations that no socket has claimed yet and that have not expired.
    int unclaimed(double now) const;
    int unclaimedFrom(const std::string& addressKey, double now) const;
    // The last time a player of this room sent a valid message or joined.
    double lastActivity() const { return lastActivity_; }

    // A socket presents its session. Empty result: joined (ROOM_JOINED is sent, the
    // full state follows at the next tick); otherwise the text for JOIN_ERROR.
    std::string claim(const std::string& sessionId, ConnId conn, double now, const std::string& addressKey = {});
    void onCommand(ConnId conn, const ClientCommand& cmd, double now);
    // A message that could not be read; counts toward the sender's rate.
    void onRejected(ConnId conn, double now);
    void onSocketClosed(ConnId conn, double now);

    // Advances the room to `now` and sends the patch of what changed.
    void tick(double now);
    // Closes every socket with `code`; the room is then Closed.
    void shutdown(std::uint16_t code = protocol::CLOSE_NORMAL);

    const StateRecord& state() const { return state_; }
    const RoomSettings& settings() const { return settings_; }

private:
    // Tests read the seats and stage a match through this class
    // (tests/server/room/RoomStage.h): an animal or an item put where a case needs
    // it. It has no definition here.
    friend class RoomStage;

    static constexpr float kAnimals[] = {1, 2, 3, 5}; // the prey animals (the lion is protocol::kLionCharacter)

    // A seat is an animal of the rules (position, heading, lion, caught, speed) with
    // the room's bookkeeping around it.
    struct Seat : rules::Animal {
        std::string sessionId;
        // The seat's entry in the state, as record() last found it (see removals()).
        mutable PlayerRecord* rec = nullptr;
        mutable std::uint64_t recStamp = ~0ull;
        int idx = 0;
        bool bot = false;
        bool claimed = false;     // a socket has presented the reservation once
        double reservedUntil = 0; // unclaimed reservation, or an allowed reconnect
        bool reconnectAllowed = false;
        std::string seatToken;  // the seat's secret, never in the state or a log
        std::string addressKey; // who reserved it, or whom the reconnect was granted to
        ConnId conn = 0;
        bool synced = false;      // has received the full state
        bool gone = false;        // marked disconnected
        double lostAt = -1;       // socket closed during the match
        double removeAt = -1;     // waiting room: when the entry goes
        bool dropped = false;     // waiting room: the socket dropped without a goodbye; the seat waits for it
        bool keepsRoom = false;   // a lone owner whose socket dropped: still the owner while it may come back
        bool saidGoodbye = false; // left on purpose: final for this room, the seat token is spent
        bool reseat = false;      // waiting room: entry re-added at the next tick (see reseat())
        bool deciding = false;    // reopened room: not back yet from the last match (no entry)
        std::string name;         // the name to come back with after a match
        int catches = 0;          // animals this seat caught (as the lion or a helper)
        double pillUntil = 0;
        // Move acknowledgements (rules/MoveAck.h): the move messages read on `movesOn`,
        // the number of the last one applied and the match time the animal follows it
        // from, and what the last acknowledgement said.
        ConnId movesOn = 0;
        double movesRead = 0;
        std::optional<double> moveSeq;
        double moveSince = 0;
        double ackedSeq = -1;
        Vec2 ackedPos;
        int ticksSinceAck = 0;
        // A steer that arrives between two ticks counts from its arrival: the next tick
        // first moves `steerLead` seconds the way the animal was steered before.
        Dir wantedBefore;
        double steerLead = 0;
        double nextThink = 0;
        TokenBucket messages{40, 80};
    };
    struct Item {
        std::string key;
        double eatenAt = -1;
    };

    Seat* seatByConn(ConnId conn);
    Seat* seatBySession(const std::string& sessionId);
    PlayerRecord& record(const Seat& s);
    int freeIdx() const;
    float nextAnimal() const;
    void send(const Seat& s, const Frame& f);
    void leave(Seat& s, double now);
    void handOverOwnership(double now);
    void reseat(Seat& s);
    void reseatPending();
    void tryStart(double now);
    void countDownToStart(double now);
    void playAgain(Seat& s, double now);
    void reopen(double now);
    void dropUndecided(double now);
    void spawnItem(int type = 0);
    void addItem(Vec2 at, int type);
    Vec2 itemPlace(const GameMap& map);
    void stepMatch(double dt, double now);
    void steerBots(const GameMap& map, double now);
    void moveAnimals(const GameMap& map, bool hunting, double huntFrom, double dt, double now);
    void stepItems(double now);
    void catchPrey();
    void applyItem(Seat& s, int type, double now);
    void endIfOver(double countdown, double now);
    // Why a match ended decides the results (docs/rules.md).
    void endMatch(rules::End why, double now);
    std::vector<Vec2> animalSpawns(const GameMap& map);
    void flush();
    Frame moveAck(Seat& s);
    bool humansLeft(double now) const;

    std::string id_;
    bool isPrivate_;
    const MapSet& maps_;
    RoomSettings settings_;
    std::mt19937 rng_;
    RoomHost& host_;
    Metrics* metrics_;
    Phase phase_ = Phase::Waiting;
    double last_;
    double elapsed_ = 0;       // match time
    double closeAt_ = 0;       // after a match: the room closes unless someone plays again
    double rematchUntil_ = -1; // reopened room: seats of players not back by then are freed
    double autoStartAt_ = -1;  // public waiting room: when the match starts by itself
    double lastActivity_ = 0;
    int itemCounter_ = 0;
    int botCounter_ = 0;
    std::vector<double> respawns_; // times at which an item is due
    std::vector<std::unique_ptr<Seat>> seats_;
    std::vector<Item> items_;
    StateRecord state_;
};

} // namespace server
