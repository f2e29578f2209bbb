#include "server/room/Room.h"

#include "server/matchmaking/Ids.h"
#include "server/room/MoveAckFrame.h"
#include "server/ServerLog.h"
#include "server/room/StateEncoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace server {
namespace {

const Frame kStateCode = std::make_shared<const std::string>(1, static_cast<char>(kRoomState));
const Frame kPatchCode = std::make_shared<const std::string>(1, static_cast<char>(kRoomStatePatch));
const Frame kDataCode = std::make_shared<const std::string>(1, static_cast<char>(kRoomData));
const Frame kJoined = std::make_shared<const std::string>(std::string{static_cast<char>(kRoomJoined), 0});

constexpr float kAnimals[] = {1, 2, 3, 5};
// While a steered animal walks on, its client hears where it is every this many ticks.
constexpr int kAckEveryTicks = 4;

using rules::distance;

} // namespace

std::string joinErrorFrame(const std::string& text) {
    std::string t = text.substr(0, 127);
    std::string f;
    f.push_back(static_cast<char>(kJoinError));
    f.push_back(static_cast<char>(t.size()));
    f += t;
    return f;
}

Room::Room(std::string id, bool isPrivate, const MapSet& maps, const RoomSettings& settings, std::uint32_t seed,
           RoomHost& host, Metrics* metrics, double now)
    : id_(std::move(id)), isPrivate_(isPrivate), maps_(maps), settings_(settings), rng_(seed), host_(host),
      metrics_(metrics), last_(now), lastActivity_(now) {
    state_.set_isPrivate(isPrivate_);
    state_.set_lionCatchCountdownTime(-1); // no lion yet
    state_.set_countdownTime(static_cast<float>(settings_.matchSeconds));
}

int Room::clients() const {
    int n = 0;
    for (const auto& s : seats_)
        if (s->conn != 0) ++n;
    return n;
}

Room::Seat* Room::seatByConn(ConnId conn) {
    if (conn == 0) return nullptr;
    for (auto& s : seats_)
        if (s->conn == conn) return s.get();
    return nullptr;
}

Room::Seat* Room::seatBySession(const std::string& sessionId) {
    for (auto& s : seats_)
        if (s->sessionId == sessionId) return s.get();
    return nullptr;
}

// Found by session id once, then again only after some entry was removed.
PlayerRecord& Room::record(const Seat& s) {
    if (s.rec && s.recStamp == state_.players.removals()) return *s.rec;
    PlayerRecord* p = state_.players.find(s.sessionId);
    if (!p) p = &state_.players.add(s.sessionId); // never expected: seats and entries go together
    s.rec = p;
    s.recStamp = state_.players.removals();
    return *p;
}

int Room::freeIdx() const {
    for (int i = 0; i < kMaxSeats; ++i) {
        bool used = std::any_of(seats_.begin(), seats_.end(), [&](const auto& s) { return s->idx == i; });
        if (!used) return i;
    }
    return -1;
}

float Room::nextAnimal() const {
    for (float a : kAnimals) {
        bool used = false;
        for (const auto& e : state_.players.entries())
            if (e.record->cha() == a) used = true;
        if (!used) return a;
    }
    return kAnimals[state_.players.size() % 4];
}

void Room::send(const Seat& s, const Frame& f) {
    if (s.conn != 0) host_.send(s.conn, f);
}

// ---- seats ----------------------------------------------------------------

ReserveResult Room::reserve(const std::string& sessionId, double now, const std::string& seatToken,
                           const std::string& addressKey) {
    if (phase_ == Phase::Closed) return ReserveResult::Closed;
    if (phase_ != Phase::Waiting) return ReserveResult::Started;
    int idx = freeIdx();
    if (idx < 0) return ReserveResult::Full;
    auto seat = std::make_unique<Seat>();
    seat->sessionId = sessionId;
    seat->idx = idx;
    seat->reservedUntil = now + settings_.claimSeconds;
    seat->seatToken = seatToken;
    seat->addressKey = addressKey;
    seat->messages = TokenBucket(settings_.messagesPerSecond, 2 * settings_.messagesPerSecond);
    seats_.push_back(std::move(seat));
    return ReserveResult::Ok;
}

bool Room::hasSeat(const std::string& sessionId) const {
    return std::any_of(seats_.begin(), seats_.end(), [&](const auto& s) {
        return s->sessionId == sessionId && s->claimed && !s->bot && !s->saidGoodbye;
    });
}

bool Room::tokenMatches(const std::string& sessionId, const std::string& token) const {
    for (const auto& s : seats_)
        if (s->sessionId == sessionId && !s->bot) return secretsEqual(s->seatToken, token);
    return false;
}

void Room::allowReconnect(const std::string& sessionId, double now, const std::string& addressKey) {
    if (Seat* s = seatBySession(sessionId)) {
        s->reconnectAllowed = true;
        s->reservedUntil = now + settings_.reservationSeconds;
        s->addressKey = addressKey;
    }
}

int Room::humans() const {
    return static_cast<int>(
        std::count_if(seats_.begin(), seats_.end(), [](const auto& s) { return s->claimed && !s->gone && !s->bot; }));
}

int Room::unclaimed(double now) const {
    return static_cast<int>(std::count_if(seats_.begin(), seats_.end(),
                                          [&](const auto& s) { return !s->claimed && !s->bot && now <= s->reservedUntil; }));
}

int Room::unclaimedFrom(const std::string& addressKey, double now) const {
    return static_cast<int>(std::count_if(seats_.begin(), seats_.end(), [&](const auto& s) {
        return !s->claimed && !s->bot && now <= s->reservedUntil && s->addressKey == addressKey;
    }));
}

std::string Room::claim(const std::string& sessionId, ConnId conn, double now, const std::string& addressKey) {
    if (phase_ == Phase::Closed) return "This room is closed.";
    Seat* s = seatBySession(sessionId);
    if (!s || s->bot) return "No seat is reserved for this session in this room.";
    if (!s->claimed) {
        if (now > s->reservedUntil) return "The seat reservation expired; join the room again.";
        s->claimed = true;
        s->conn = conn;
        PlayerRecord& p = state_.players.add(s->sessionId);
        p.set_sessionId(s->sessionId);
        p.set_idx(static_cast<float>(s->idx));
        p.set_cha(nextAnimal());
    } else {
        if (s->saidGoodbye) return "You left this room; join or create another one.";
        if (!s->reconnectAllowed || now > s->reservedUntil)
            return "Reconnecting needs a new reservation from the matchmaker.";
        if (!s->addressKey.empty() && s->addressKey != addressKey)
            return "This reconnect was granted to another address; ask the matchmaker again.";
        if (s->gone && s->idx < 0 && phase_ != Phase::Over && freeIdx() < 0) return "The room is full.";
        // The same seat on a new socket: the old one, if still open, is told that
        // its seat was taken over.
        if (s->conn != 0 && s->conn != conn) host_.closeWith(s->conn, RoomHost::kCloseSeatTakenOver);
        s->conn = conn;
        s->reconnectAllowed = false;
        s->lostAt = -1;
        s->dropped = s->keepsRoom = false;
        if (s->gone && phase_ != Phase::Over) {
            s->gone = false;
            s->removeAt = -1;
            if (s->idx < 0) s->idx = freeIdx(); // an owner who handed the room on: back as a guest
            if (phase_ == Phase::Waiting) {
                // Clients never show a hidden seat again: the entry is drawn anew.
                s->reseat = true;
            } else {
                record(*s).set_idx(static_cast<float>(s->idx));
                record(*s).set_disconnect(false);
            }
        }
    }
    s->synced = false;
    lastActivity_ = now;
    host_.send(conn, kJoined);
    return {};
}

void Room::leave(Seat& s, double now) {
    if (s.gone) return;
    if (s.deciding) {
        // Not back from the last match: no entry to mark, the seat is freed at once.
        s.gone = true;
        s.removeAt = now;
        return;
    }
    s.gone = true;
    s.lostAt = -1;
    s.wanted = {};
    record(s).set_disconnect(true);
    if (phase_ == Phase::Waiting) s.removeAt = now + settings_.waitingLeaveSeconds;
}

void Room::onSocketClosed(ConnId conn, double now) {
    Seat* s = seatByConn(conn);
    if (!s) return; // an old socket replaced by a reconnect, or never seated
    s->conn = 0;
    s->synced = false;
    if (phase_ == Phase::Waiting) {
        if (s->gone) return; // said goodbye first: removed as planned
        const bool deciding = s->deciding;
        const bool alone = std::none_of(seats_.begin(), seats_.end(), [&](const auto& o) {
            return o.get() != s && o->claimed && !o->gone && !o->bot;
        });
        leave(*s, now);
        if (deciding) return;
        // A dropped socket (not a goodbye) keeps the seat, and the room, for a
        // reconnect a while. An owner who was alone stays the owner meanwhile, so
        // the friends it sent the room id to find it when it comes back.
        s->dropped = true;
        s->keepsRoom = s->idx == 0 && alone;
        s->removeAt = now + settings_.reconnectSeconds;
    } else if (phase_ == Phase::Playing && !s->gone) s->lostAt = now;
}

void Room::handOverOwnership(double now) {
    for (const auto& s : seats_)
        if (s->idx == 0 && (!s->gone || (s->keepsRoom && now < s->removeAt))) return;
    Seat* next = nullptr;
    for (auto& s : seats_)
        if (s->claimed && !s->gone && !s->bot && !s->deciding && (!next || s->idx < next->idx)) next = s.get();
    if (!next) return;
    for (auto& s : seats_)
        if (s->idx == 0) s->idx = -1; // the leaving owner's entry keeps no seat number
    next->idx = 0;
    // Clients draw a player's seat once, when the entry is added, and hide it when
    // `disconnect` is set. So the new owner first leaves the guest seat (this patch),
    // then comes back as a new entry at seat 0 (next tick), and the client that now
    // owns the room gets its start button.
    record(*next).set_disconnect(true);
    next->reseat = true;
}

// Replaces a seat's entry by a fresh one with the same fields, its current seat
// number and `disconnect` cleared: the clients see a removal, then an addition.
void Room::reseat(Seat& s) {
    s.reseat = false;
    PlayerRecord* old = state_.players.find(s.sessionId);
    if (!old) return;
    const PlayerRecord copy = *old;
    state_.players.remove(s.sessionId);
    PlayerRecord& p = state_.players.add(s.sessionId);
    p.set_x(copy.x());
    p.set_y(copy.y());
    p.set_cha(copy.cha());
    p.set_name(copy.name());
    p.set_isLionHelper(copy.isLionHelper());
    p.set_isWin(copy.isWin());
    p.set_sessionId(copy.sessionId());
    p.set_havePill(copy.havePill());
    p.set_usingPill(copy.usingPill());
    p.set_idx(static_cast<float>(s.idx));
    p.set_disconnect(false);
}

void Room::reseatPending() {
    for (auto& s : seats_)
        if (s->reseat && !s->gone) reseat(*s);
}

// ---- commands -------------------------------------------------------------

void Room::onRejected(ConnId conn, double now) {
    if (Seat* s = seatByConn(conn)) s->messages.take(now);
}

void Room::onCommand(ConnId conn, const ClientCommand& cmd, double now) {
    Seat* s = seatByConn(conn);
    if (!s) return;
    // A goodbye is final: the player is out of this room's match (never back
    // uncatchable with the seat token), and the token no longer reconnects.
    if (cmd.kind == ClientCommand::Kind::Leave) {
        s->saidGoodbye = true;
        leave(*s, now);
        ConnId c = s->conn;
        s->conn = 0;
        host_.close(c);
        return;
    }
    if (cmd.moveX || cmd.moveY) {
        // Counted whether or not it is applied: the client counts what it sent.
        if (s->movesOn != conn) {
            s->movesOn = conn;
            s->movesRead = 0;
        }
        ++s->movesRead;
    }
    if (!s->messages.take(now)) {
        if (metrics_) {
            ++metrics_->messagesRejected;
            ++metrics_->messagesIgnored;
        }
        return; // over the rate: dropped
    }
    lastActivity_ = now;
    if (cmd.playAgain) playAgain(*s, now);
    if (s->deciding) {
        if (cmd.disconnect) leave(*s, now);
        return; // not back in the room: nothing else of it counts
    }
    if (cmd.name && !cmd.name->empty()) record(*s).set_name(*cmd.name);
    if (cmd.disconnect) {
        s->saidGoodbye = true;
        leave(*s, now);
    }
    if (cmd.startGame && s->idx == 0 && !s->gone) tryStart(now);
    if (phase_ == Phase::Playing && !s->gone) {
        if (auto d = rules::steering(cmd.moveX, cmd.moveY)) {
            if (s->steerLead <= 0) s->wantedBefore = s->wanted;
            s->steerLead = std::clamp(now - last_, 0.0, 0.25);
            s->wanted = *d;
            // The animal follows it from the match time now (see steerLead).
            s->moveSeq = s->movesRead;
            s->moveSince = elapsed_ + s->steerLead;
        }
        PlayerRecord& p = record(*s);
        if (cmd.usePill && p.havePill() && !p.usingPill()) {
            p.set_havePill(false);
            p.set_usingPill(true);
            s->pillUntil = now + settings_.pillSeconds;
        }
    }
}

// ---- match ----------------------------------------------------------------

void Room::tryStart(double now) {
    if (phase_ != Phase::Waiting) return;
    const int humans = static_cast<int>(std::count_if(
        seats_.begin(), seats_.end(), [](const auto& s) { return s->claimed && !s->gone && !s->deciding; }));
    if (humans < 2 && !(settings_.bots && humans == 1)) {
        // Refused: seats reserved for guests still on their way stay reserved.
        serverLog("room %s: start refused: %d player(s) and bots off", id_.c_str(), humans);
        return;
    }
    // A seat change still on its way is made now: nobody starts the match hidden.
    reseatPending();
    // Unclaimed reservations, players who left and players not back from the last
    // match do not take part.
    for (auto it = seats_.begin(); it != seats_.end();) {
        Seat& s = **it;
        if (!s.claimed || s.gone || s.deciding) {
            if (s.claimed) state_.players.remove(s.sessionId);
            if (s.deciding && s.conn != 0) host_.close(s.conn);
            it = seats_.erase(it);
        } else {
            ++it;
        }
    }
    if (humans == 1) {
        while (seatsTaken() < kMaxSeats) {
            auto bot = std::make_unique<Seat>();
            bot->bot = true;
            bot->claimed = true;
            bot->idx = freeIdx();
            bot->sessionId = "bot" + std::to_string(++botCounter_) + id_;
            PlayerRecord& p = state_.players.add(bot->sessionId);
            p.set_sessionId(bot->sessionId);
            p.set_idx(static_cast<float>(bot->idx));
            p.set_name("Bot " + std::to_string(botCounter_));
            p.set_cha(nextAnimal());
            seats_.push_back(std::move(bot));
        }
    }

    phase_ = Phase::Playing;
    elapsed_ = 0;
    autoStartAt_ = -1;
    rematchUntil_ = -1;
    state_.set_startCountdown(0);
    const int mapType = std::uniform_int_distribution<int>(0, maps_.count() - 1)(rng_);
    const GameMap& map = maps_.get(mapType);
    state_.set_mapType(mapType);

    std::size_t lionAt = std::uniform_int_distribution<std::size_t>(0, seats_.size() - 1)(rng_);
    const std::vector<Vec2> spawns = animalSpawns(map);
    std::size_t next = 0;
    std::vector<float> animalsUsed;
    for (std::size_t i = 0; i < seats_.size(); ++i) {
        Seat& s = *seats_[i];
        PlayerRecord& p = record(s);
        s.lion = i == lionAt;
        s.pos = s.lion ? map.lionSpawn() : spawns[next++ % spawns.size()];
        s.heading = s.wanted = {};
        s.caught = false;
        s.catches = 0;
        if (s.lion) {
            p.set_cha(kLionCha);
        } else {
            // Every animal different: the five seats share four animals, one of
            // them is now the lion.
            if (std::find(animalsUsed.begin(), animalsUsed.end(), p.cha()) != animalsUsed.end()) {
                for (float a : kAnimals)
                    if (std::find(animalsUsed.begin(), animalsUsed.end(), a) == animalsUsed.end()) {
                        p.set_cha(a);
                        break;
                    }
            }
            animalsUsed.push_back(p.cha());
        }
        p.set_x(std::round(s.pos.x));
        p.set_y(std::round(s.pos.y));
        s.nextThink = now;
    }
    state_.set_countdownTime(static_cast<float>(settings_.matchSeconds));
    state_.set_lionCatchCountdownTime(static_cast<float>(settings_.lionCountdown));
    state_.set_startGame(true);
    for (int i = 0; i < settings_.items; ++i) spawnItem();
}

// The animals' spawn points in a random order, those well away from the lion's spawn
// first: the lion then never starts next to an animal.
std::vector<Vec2> Room::animalSpawns(const GameMap& map) {
    std::vector<Vec2> spawns = map.spawns();
    std::shuffle(spawns.begin(), spawns.end(), rng_);
    const Vec2 lion = map.lionSpawn();
    std::stable_partition(spawns.begin(), spawns.end(),
                          [&](Vec2 p) { return distance(p, lion) >= settings_.lionSpawnClearance; });
    return spawns;
}

void Room::spawnItem(int type) {
    const GameMap& map = maps_.get(state_.mapType());
    if (type == 0) type = std::uniform_int_distribution<int>(1, 4)(rng_);
    Vec2 at = itemPlace(map);
    std::string key = "m" + std::to_string(++itemCounter_);
    MushroomRecord& m = state_.mushrooms.add(key);
    m.set_x(at.x);
    m.set_y(at.y);
    m.set_type(static_cast<float>(type));
    items_.push_back(Item{key, -1});
}

void Room::applyItem(Seat& s, int type, double now) {
    if (rules::applyItem(settings_, s, type, now)) record(s).set_havePill(true);
}

void Room::stepMatch(double dt, double now) {
    elapsed_ += dt;
    const rules::Clock clock = rules::clockAt(settings_, elapsed_);
    state_.set_countdownTime(static_cast<float>(clock.countdown));
    state_.set_lionCatchCountdownTime(static_cast<float>(clock.lionCountdown));
    const bool hunting = clock.hunting();
    const double huntFrom = now - (elapsed_ - settings_.lionCountdown); // when the hunt began on this clock
    const GameMap& map = maps_.get(state_.mapType());

    // Players whose socket stayed closed past the reconnect window are out.
    for (auto& sp : seats_) {
        Seat& s = *sp;
        if (!s.gone && s.lostAt >= 0 && now - s.lostAt >= settings_.reconnectSeconds) leave(s, now);
    }

    // Bots steer.
    for (auto& sp : seats_) {
        Seat& s = *sp;
        if (!s.bot || s.gone || now < s.nextThink) continue;
        s.nextThink = now + settings_.botThinkSeconds;
        const bool hunter = s.lion || s.caught;
        std::vector<Vec2> others, mates;
        for (const auto& op : seats_) {
            const Seat& o = *op;
            if (o.gone || &o == &s) continue;
            const bool oHunter = o.lion || o.caught;
            if (hunter != oHunter) others.push_back(o.pos);
            else if (o.bot) mates.push_back(o.pos);
        }
        s.wanted = chooseBotDirection(map, s.pos, s.heading, hunter, others, rng_, mates);
    }

    // Movement and timed effects.
    for (auto& sp : seats_) {
        Seat& s = *sp;
        PlayerRecord& p = record(s);
        if (p.usingPill() && now >= s.pillUntil) p.set_usingPill(false);
        if (s.gone) {
            rules::endEffects(s, now);
            continue;
        }
        const double lead = std::min(s.steerLead, dt);
        s.steerLead = 0;
        // In the tick the hunt begins the lion moves only from its very moment.
        const double from = s.lion && hunting ? std::max(now - dt, huntFrom) : now - dt;
        if (lead > 0) {
            const Dir steered = s.wanted;
            s.wanted = s.wantedBefore;
            rules::advanceBetween(map, settings_, s, hunting, from, std::max(from, now - dt + lead));
            s.wanted = steered;
        }
        if (!rules::advanceBetween(map, settings_, s, hunting, std::max(from, now - dt + lead), now))
            continue; // the lion in its countdown
        p.set_x(std::round(s.pos.x));
        p.set_y(std::round(s.pos.y));
    }

    // Items: eaten ones leave after a moment and come back elsewhere later.
    for (auto it = items_.begin(); it != items_.end();) {
        MushroomRecord* m = state_.mushrooms.find(it->key);
        if (it->eatenAt >= 0) {
            if (now - it->eatenAt >= settings_.eatenVisibleSeconds) {
                state_.mushrooms.remove(it->key);
                respawns_.push_back(now + settings_.respawnSeconds);
                it = items_.erase(it);
                continue;
            }
        } else if (m) {
            const int type = static_cast<int>(m->type());
            for (auto& sp : seats_) {
                Seat& s = *sp;
                if (s.gone) continue;
                if (!rules::mayEat(s, type, record(s).havePill())) continue;
                if (rules::touches(settings_, s.pos, {m->x(), m->y()})) {
                    applyItem(s, type, now);
                    m->set_isEat(true);
                    it->eatenAt = now;
                    break;
                }
            }
        }
        ++it;
    }
    for (auto it = respawns_.begin(); it != respawns_.end();) {
        if (now >= *it) {
            spawnItem();
            it = respawns_.erase(it);
        } else {
            ++it;
        }
    }

    // Catching.
    if (hunting) {
        for (auto& hp : seats_) {
            Seat& h = *hp;
            if (h.gone || !h.hunter()) continue;
            for (auto& pp : seats_) {
                Seat& prey = *pp;
                if (prey.gone || prey.hunter() || record(prey).usingPill()) continue;
                if (rules::catches(settings_, h.pos, prey.pos)) {
                    prey.caught = true;
                    record(prey).set_isLionHelper(true);
                    ++h.catches;
                }
            }
        }
    }

    // The end.
    bool lionIn = false, preyLeft = false;
    for (const auto& sp : seats_) {
        if (sp->lion && !sp->gone) lionIn = true;
        if (!sp->lion && !sp->caught && !sp->gone) preyLeft = true;
    }
    const rules::End end = rules::endOf(lionIn, preyLeft, clock.countdown);
    if (end != rules::End::None) endMatch(end, now);
}

// Results: rules::wins (docs/rules.md).
void Room::endMatch(rules::End why, double now) {
    for (auto& sp : seats_) {
        const Seat& s = *sp;
        record(s).set_isWin(rules::wins(why, s, s.gone, s.catches));
        sp->wanted = {};
    }
    state_.set_gameOver(true);
    phase_ = Phase::Over;
    closeAt_ = now + settings_.rematchSeconds;
}

bool Room::humansLeft(double now) const {
    for (const auto& s : seats_) {
        if (s->bot) continue;
        if (!s->claimed && now <= s->reservedUntil) return true;
        if (s->claimed && !s->gone && (s->conn != 0 || s->lostAt >= 0)) return true;
        if (s->claimed && s->dropped && now < s->removeAt) return true; // waiting for its reconnect
        if (s->claimed && s->reconnectAllowed && now <= s->reservedUntil) return true;
    }
    return false;
}

void Room::tick(double now) {
    if (phase_ == Phase::Closed) return;
    const double dt = std::clamp(now - last_, 0.0, 0.25);
    last_ = now;

    // Reservations that no socket claimed in time.
    for (auto it = seats_.begin(); it != seats_.end();) {
        if (!(*it)->claimed && now > (*it)->reservedUntil) it = seats_.erase(it);
        else ++it;
    }
    if (phase_ == Phase::Waiting) {
        reseatPending(); // their `disconnect` went out with the previous patch
        for (auto it = seats_.begin(); it != seats_.end();) {
            Seat& s = **it;
            if (s.gone && s.removeAt >= 0 && now >= s.removeAt) {
                if (s.conn != 0) host_.close(s.conn); // said it leaves but kept the socket open
                state_.players.remove(s.sessionId);
                it = seats_.erase(it);
            } else {
                ++it;
            }
        }
        dropUndecided(now);
        handOverOwnership(now);
        countDownToStart(now);
        if (phase_ != Phase::Waiting) {
            flush();
            return;
        }
        // Sockets that sit in a waiting room and say nothing would keep it forever.
        if (now - lastActivity_ > settings_.waitingIdleSeconds) {
            serverLog("room %s: closed after %.0f s without a message", id_.c_str(), now - lastActivity_);
            flush();
            shutdown(RoomHost::kCloseIdle);
            return;
        }
    } else if (phase_ == Phase::Playing) {
        stepMatch(dt, now);
    } else if (phase_ == Phase::Over && now >= closeAt_) {
        flush();
        shutdown();
        return;
    }
    if (!humansLeft(now)) {
        flush();
        shutdown();
        return;
    }
    flush();
}

void Room::flush() {
    auto t0 = std::chrono::steady_clock::now();
    std::string patch = encodePatch(state_);
    if (metrics_) {
        metrics_->patchEncodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++metrics_->patchesEncoded;
    }
    // One batch per tick for all the players: the network layer frames it once.
    if (!patch.empty()) {
        MessageBatch b{{kPatchCode, std::make_shared<const std::string>(std::move(patch))}, nullptr};
        for (const auto& s : seats_)
            if (s->conn != 0 && s->synced) host_.sendBatch(s->conn, b);
    }
    if (phase_ == Phase::Playing)
        for (auto& s : seats_)
            if (s->moveSeq && s->conn == s->movesOn && s->synced && !s->gone) sendMoveAck(*s);
    commit(state_);
    std::optional<MessageBatch> full;
    for (auto& s : seats_) {
        if (s->conn != 0 && !s->synced) {
            if (!full) full = MessageBatch{{kStateCode, std::make_shared<const std::string>(encodeFull(state_))}, nullptr};
            host_.sendBatch(s->conn, *full);
            s->synced = true;
        }
    }
}

// After the patch that carries its position: the move a predicting client's animal
// follows and its exact motion (rules/MoveAck.h).
void Room::sendMoveAck(Seat& s) {
    // A new move at once; while the animal walks on, a few times a second (the client
    // predicts the walk exactly; this bounds how long a disagreement lasts); at rest
    // nothing.
    ++s.ticksSinceAck;
    const bool moved = s.ackedPos.x != s.pos.x || s.ackedPos.y != s.pos.y;
    if (s.ackedSeq == *s.moveSeq && !(moved && s.ticksSinceAck >= kAckEveryTicks)) return;
    s.ticksSinceAck = 0;
    s.ackedSeq = *s.moveSeq;
    s.ackedPos = s.pos;
    rules::MoveAck a;
    a.seq = *s.moveSeq;
    a.age = std::max(0.0, elapsed_ - s.moveSince);
    a.pos = s.pos;
    a.heading = s.heading;
    a.speedFactor = s.speedFactor;
    a.effectLeft = s.effectUntil > 0 ? std::max(0.0, s.effectUntil - last_) : 0;
    if (s.lion) a.huntLeft = rules::huntIn(settings_, elapsed_);
    host_.sendBatch(s.conn, MessageBatch{{kDataCode, std::make_shared<const std::string>(encodeMoveAck(a))}, nullptr});
}

void Room::shutdown(std::uint16_t code) {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    for (auto& s : seats_) {
        if (s->conn != 0) {
            ConnId c = s->conn;
            s->conn = 0;
            host_.closeWith(c, code);
        }
    }
}

std::vector<Room::SeatView> Room::seats() const {
    std::vector<SeatView> out;
    for (const auto& s : seats_) out.push_back({s->sessionId, s->idx, s->bot, s->lion, s->caught, s->gone, s->catches, s->pos});
    return out;
}

void Room::placeForTest(const std::string& sessionId, Vec2 pos) {
    if (Seat* s = seatBySession(sessionId)) s->pos = maps_.get(state_.mapType()).snap(pos);
}

void Room::placeItemForTest(Vec2 pos, int type) {
    std::string key = "m" + std::to_string(++itemCounter_);
    MushroomRecord& m = state_.mushrooms.add(key);
    m.set_x(pos.x);
    m.set_y(pos.y);
    m.set_type(static_cast<float>(type));
    items_.push_back(Item{key, -1});
}

} // namespace server
