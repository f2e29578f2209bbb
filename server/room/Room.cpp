// Room: construction, the seat and record lookups, the players' commands, the tick
// that drives the room through its phases, and closing. Seats, the match start,
// the match step, items and results are in the other Room*.cpp files.
// Loop thread only (see Room.h).
#include "server/room/Room.h"

#include "server/ServerLog.h"

#include <algorithm>

namespace server {
Room::Room(std::string id, bool isPrivate, const MapSet& maps, const RoomSettings& settings, std::uint32_t seed,
           RoomHost& host, Metrics* metrics, double now)
    : id_(std::move(id)), isPrivate_(isPrivate), maps_(maps), settings_(settings), rng_(seed), host_(host),
      metrics_(metrics), last_(now), lastActivity_(now)
{
    state_.set_isPrivate(isPrivate_);
    state_.set_lionCatchCountdownTime(-1); // no lion yet
    state_.set_countdownTime(static_cast<float>(settings_.matchSeconds));
}

int Room::clients() const
{
    int n = 0;
    for (const auto& s : seats_)
        if (s->conn != 0)
            ++n;
    return n;
}

Room::Seat* Room::seatByConn(ConnId conn)
{
    if (conn == 0)
        return nullptr;
    for (auto& s : seats_)
        if (s->conn == conn)
            return s.get();
    return nullptr;
}

Room::Seat* Room::seatBySession(const std::string& sessionId)
{
    for (auto& s : seats_)
        if (s->sessionId == sessionId)
            return s.get();
    return nullptr;
}

// Found by session id once, then again only after some entry was removed.
PlayerRecord& Room::record(const Seat& s)
{
    if (s.rec && s.recStamp == state_.players.removals())
        return *s.rec;
    PlayerRecord* p = state_.players.find(s.sessionId);
    if (!p)
        p = &state_.players.add(s.sessionId); // never expected: seats and entries go together
    s.rec = p;
    s.recStamp = state_.players.removals();
    return *p;
}

int Room::freeIdx() const
{
    for (int i = 0; i < kMaxSeats; ++i) {
        bool used = std::any_of(seats_.begin(), seats_.end(), [&](const auto& s) { return s->idx == i; });
        if (!used)
            return i;
    }
    return -1;
}

float Room::nextAnimal() const
{
    for (float a : kAnimals) {
        bool used = false;
        for (const auto& e : state_.players.entries())
            if (e.record->cha() == a)
                used = true;
        if (!used)
            return a;
    }
    return kAnimals[state_.players.size() % 4];
}

void Room::send(const Seat& s, const Frame& f)
{
    if (s.conn != 0)
        host_.send(s.conn, f);
}

void Room::onRejected(ConnId conn, double now)
{
    if (Seat* s = seatByConn(conn))
        s->messages.take(now);
}

void Room::onCommand(ConnId conn, const ClientCommand& cmd, double now)
{
    Seat* s = seatByConn(conn);
    if (!s)
        return;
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
    if (cmd.playAgain)
        playAgain(*s, now);
    if (s->deciding) {
        if (cmd.disconnect)
            leave(*s, now);
        return; // not back in the room: nothing else of it counts
    }
    if (cmd.name && !cmd.name->empty())
        record(*s).set_name(*cmd.name);
    if (cmd.disconnect) {
        s->saidGoodbye = true;
        leave(*s, now);
    }
    if (cmd.startGame && s->idx == 0 && !s->gone)
        tryStart(now);
    if (phase_ == Phase::Playing && !s->gone) {
        if (auto d = rules::steering(cmd.moveX, cmd.moveY)) {
            if (s->steerLead <= 0)
                s->wantedBefore = s->wanted;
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

bool Room::humansLeft(double now) const
{
    for (const auto& s : seats_) {
        if (s->bot)
            continue;
        if (!s->claimed && now <= s->reservedUntil)
            return true;
        if (s->claimed && !s->gone && (s->conn != 0 || s->lostAt >= 0))
            return true;
        if (s->claimed && s->dropped && now < s->removeAt)
            return true; // waiting for its reconnect
        if (s->claimed && s->reconnectAllowed && now <= s->reservedUntil)
            return true;
    }
    return false;
}

void Room::tick(double now)
{
    if (phase_ == Phase::Closed)
        return;
    const double dt = std::clamp(now - last_, 0.0, 0.25);
    last_ = now;

    // Reservations that no socket claimed in time.
    for (auto it = seats_.begin(); it != seats_.end();) {
        if (!(*it)->claimed && now > (*it)->reservedUntil)
            it = seats_.erase(it);
        else
            ++it;
    }
    if (phase_ == Phase::Waiting) {
        reseatPending(); // their `disconnect` went out with the previous patch
        for (auto it = seats_.begin(); it != seats_.end();) {
            Seat& s = **it;
            if (s.gone && s.removeAt >= 0 && now >= s.removeAt) {
                if (s.conn != 0)
                    host_.close(s.conn); // said it leaves but kept the socket open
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
            shutdown(protocol::CLOSE_IDLE_ROOM);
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

void Room::shutdown(std::uint16_t code)
{
    if (phase_ == Phase::Closed)
        return;
    phase_ = Phase::Closed;
    for (auto& s : seats_) {
        if (s->conn != 0) {
            ConnId c = s->conn;
            s->conn = 0;
            host_.closeWith(c, code);
        }
    }
}

} // namespace server
