// Room, its seats: reservations, the socket that claims one (or takes it back on a
// reconnect), leaving, a dropped socket's grace, and the owner's seat passed on.
// Loop thread only (see Room.h).
#include "server/room/Room.h"

#include "server/matchmaking/Ids.h"

#include <algorithm>

namespace server {
namespace {
const Frame kJoined = std::make_shared<const std::string>(std::string{static_cast<char>(protocol::ROOM_JOINED), 0});
} // namespace

ReserveResult Room::reserve(const std::string& sessionId, double now, const std::string& seatToken,
                            const std::string& addressKey)
{
    if (phase_ == Phase::Closed)
        return ReserveResult::Closed;
    if (phase_ != Phase::Waiting)
        return ReserveResult::Started;
    int idx = freeIdx();
    if (idx < 0)
        return ReserveResult::Full;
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

bool Room::hasSeat(const std::string& sessionId) const
{
    return std::any_of(seats_.begin(), seats_.end(), [&](const auto& s) {
        return s->sessionId == sessionId && s->claimed && !s->bot && !s->saidGoodbye;
    });
}

bool Room::tokenMatches(const std::string& sessionId, const std::string& token) const
{
    for (const auto& s : seats_)
        if (s->sessionId == sessionId && !s->bot)
            return secretsEqual(s->seatToken, token);
    return false;
}

void Room::allowReconnect(const std::string& sessionId, double now, const std::string& addressKey)
{
    if (Seat* s = seatBySession(sessionId)) {
        s->reconnectAllowed = true;
        s->reservedUntil = now + settings_.reservationSeconds;
        s->addressKey = addressKey;
    }
}

int Room::humans() const
{
    return static_cast<int>(
        std::count_if(seats_.begin(), seats_.end(), [](const auto& s) { return s->claimed && !s->gone && !s->bot; }));
}

int Room::unclaimed(double now) const
{
    return static_cast<int>(std::count_if(seats_.begin(), seats_.end(), [&](const auto& s) {
        return !s->claimed && !s->bot && now <= s->reservedUntil;
    }));
}

int Room::unclaimedFrom(const std::string& addressKey, double now) const
{
    return static_cast<int>(std::count_if(seats_.begin(), seats_.end(), [&](const auto& s) {
        return !s->claimed && !s->bot && now <= s->reservedUntil && s->addressKey == addressKey;
    }));
}

std::string Room::claim(const std::string& sessionId, ConnId conn, double now, const std::string& addressKey)
{
    if (phase_ == Phase::Closed)
        return "This room is closed.";
    Seat* s = seatBySession(sessionId);
    if (!s || s->bot)
        return "No seat is reserved for this session in this room.";
    if (!s->claimed) {
        if (now > s->reservedUntil)
            return "The seat reservation expired; join the room again.";
        s->claimed = true;
        s->conn = conn;
        PlayerRecord& p = state_.players.add(s->sessionId);
        p.set_sessionId(s->sessionId);
        p.set_idx(static_cast<float>(s->idx));
        p.set_cha(nextAnimal());
    } else {
        if (s->saidGoodbye)
            return "You left this room; join or create another one.";
        if (!s->reconnectAllowed || now > s->reservedUntil)
            return "Reconnecting needs a new reservation from the matchmaker.";
        if (!s->addressKey.empty() && s->addressKey != addressKey)
            return "This reconnect was granted to another address; ask the matchmaker again.";
        if (s->gone && s->idx < 0 && phase_ != Phase::Over && freeIdx() < 0)
            return "The room is full.";
        // The same seat on a new socket: the old one, if still open, is told that
        // its seat was taken over.
        if (s->conn != 0 && s->conn != conn)
            host_.closeWith(s->conn, protocol::CLOSE_SEAT_TAKEN_OVER);
        s->conn = conn;
        s->reconnectAllowed = false;
        s->lostAt = -1;
        s->dropped = s->keepsRoom = false;
        if (s->gone && phase_ != Phase::Over) {
            s->gone = false;
            s->removeAt = -1;
            if (s->idx < 0)
                s->idx = freeIdx(); // an owner who handed the room on: back as a guest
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

void Room::leave(Seat& s, double now)
{
    if (s.gone)
        return;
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
    if (phase_ == Phase::Waiting)
        s.removeAt = now + settings_.waitingLeaveSeconds;
}

void Room::onSocketClosed(ConnId conn, double now)
{
    Seat* s = seatByConn(conn);
    if (!s)
        return; // an old socket replaced by a reconnect, or never seated
    s->conn = 0;
    s->synced = false;
    if (phase_ == Phase::Waiting) {
        if (s->gone)
            return; // said goodbye first: removed as planned
        const bool deciding = s->deciding;
        const bool alone = std::none_of(seats_.begin(), seats_.end(), [&](const auto& o) {
            return o.get() != s && o->claimed && !o->gone && !o->bot;
        });
        leave(*s, now);
        if (deciding)
            return;
        // A dropped socket (not a goodbye) keeps the seat, and the room, for a
        // reconnect a while. An owner who was alone stays the owner meanwhile, so
        // the friends it sent the room id to find it when it comes back.
        s->dropped = true;
        s->keepsRoom = s->idx == 0 && alone;
        s->removeAt = now + settings_.reconnectSeconds;
    } else if (phase_ == Phase::Playing && !s->gone)
        s->lostAt = now;
}

void Room::handOverOwnership(double now)
{
    for (const auto& s : seats_)
        if (s->idx == 0 && (!s->gone || (s->keepsRoom && now < s->removeAt)))
            return;
    Seat* next = nullptr;
    for (auto& s : seats_)
        if (s->claimed && !s->gone && !s->bot && !s->deciding && (!next || s->idx < next->idx))
            next = s.get();
    if (!next)
        return;
    for (auto& s : seats_)
        if (s->idx == 0)
            s->idx = -1; // the leaving owner's entry keeps no seat number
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
void Room::reseat(Seat& s)
{
    s.reseat = false;
    PlayerRecord* old = state_.players.find(s.sessionId);
    if (!old)
        return;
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

void Room::reseatPending()
{
    for (auto& s : seats_)
        if (s->reseat && !s->gone)
            reseat(*s);
}

} // namespace server
