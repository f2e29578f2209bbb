// Room, its life around the matches: the public waiting room's countdown to a start by
// itself, and playing again in the same room after a match.
// Loop thread only (see Room.h).
#include "server/room/Room.h"

#include "rules/Geometry.h"
#include "server/ServerLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace server {

// A public waiting room with two players or more starts by itself a while after the
// second one came; the owner may start earlier. Private rooms wait for their owner.
void Room::countDownToStart(double now)
{
    if (isPrivate_)
        return;
    const auto present = std::count_if(seats_.begin(), seats_.end(),
                                       [](const auto& s) { return s->claimed && !s->gone && !s->bot && !s->deciding; });
    if (present < 2)
        autoStartAt_ = -1;
    else if (autoStartAt_ < 0)
        autoStartAt_ = now + settings_.autoStartSeconds;
    state_.set_startCountdown(autoStartAt_ < 0 ? 0.0f
                                               : static_cast<float>(std::max(1.0, std::ceil(autoStartAt_ - now))));
    if (autoStartAt_ >= 0 && now >= autoStartAt_)
        tryStart(now);
}

// "Play again" after the match: the first one reopens the room; each one who asks in
// time gets a fresh entry in the waiting room, at the seat it had.
void Room::playAgain(Seat& s, double now)
{
    if (s.bot || s.gone)
        return;
    if (phase_ == Phase::Over)
        reopen(now);
    if (phase_ != Phase::Waiting || !s.deciding)
        return;
    s.deciding = false;
    PlayerRecord& p = state_.players.add(s.sessionId);
    p.set_sessionId(s.sessionId);
    p.set_idx(static_cast<float>(s.idx));
    p.set_cha(nextAnimal());
    p.set_name(s.name);
}

// The room becomes a waiting room again, with the same id, owner and seats. Bots and
// players who left during the match go; the others keep their seat without an entry
// until they play again (playAgain) or the rematch window ends (dropUndecided).
void Room::reopen(double now)
{
    phase_ = Phase::Waiting;
    lastActivity_ = now;
    rematchUntil_ = closeAt_;
    autoStartAt_ = -1;
    for (auto it = seats_.begin(); it != seats_.end();) {
        Seat& s = **it;
        const bool stays = s.claimed && !s.bot && !s.gone && s.conn != 0;
        if (stays)
            s.name = record(s).name();
        state_.players.remove(s.sessionId);
        if (!stays) {
            if (s.conn != 0)
                host_.close(s.conn);
            it = seats_.erase(it);
            continue;
        }
        s.deciding = true;
        s.lion = s.caught = false;
        s.catches = 0;
        s.heading = s.wanted = {};
        s.speedFactor = 1;
        s.effectUntil = s.pillUntil = 0;
        s.lostAt = -1;
        ++it;
    }
    for (const Item& item : items_)
        state_.mushrooms.remove(item.key);
    items_.clear();
    respawns_.clear();
    state_.set_startGame(false);
    state_.set_gameOver(false);
    state_.set_countdownTime(static_cast<float>(settings_.matchSeconds));
    state_.set_lionCatchCountdownTime(-1);
    state_.set_startCountdown(0);
    serverLog("room %s: reopened for another match", id_.c_str());
}

// The rematch window is over: the seats of players who did not come back are freed.
void Room::dropUndecided(double now)
{
    if (rematchUntil_ < 0 || now < rematchUntil_)
        return;
    rematchUntil_ = -1;
    for (auto it = seats_.begin(); it != seats_.end();) {
        if ((*it)->deciding) {
            if ((*it)->conn != 0)
                host_.close((*it)->conn);
            it = seats_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace server
