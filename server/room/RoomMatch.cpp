// Room, the match itself, one step per tick: the clocks, players lost for too long,
// the bots' steering, movement, items and catching. Loop thread only (see Room.h).
#include "server/room/Room.h"

#include <algorithm>
#include <cmath>

namespace server {

void Room::stepMatch(double dt, double now)
{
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
        if (!s.gone && s.lostAt >= 0 && now - s.lostAt >= settings_.reconnectSeconds)
            leave(s, now);
    }

    steerBots(map, now);
    moveAnimals(map, hunting, huntFrom, dt, now);
    stepItems(now);
    if (hunting)
        catchPrey();

    endIfOver(clock.countdown, now);
}

// Bots steer, each a few times a second.
void Room::steerBots(const GameMap& map, double now)
{
    for (auto& sp : seats_) {
        Seat& s = *sp;
        if (!s.bot || s.gone || now < s.nextThink)
            continue;
        s.nextThink = now + settings_.botThinkSeconds;
        const bool hunter = s.lion || s.caught;
        std::vector<Vec2> others, mates;
        for (const auto& op : seats_) {
            const Seat& o = *op;
            if (o.gone || &o == &s)
                continue;
            const bool oHunter = o.lion || o.caught;
            if (hunter != oHunter)
                others.push_back(o.pos);
            else if (o.bot)
                mates.push_back(o.pos);
        }
        s.wanted = chooseBotDirection(map, s.pos, s.heading, hunter, others, rng_, mates);
    }
}

// Movement and timed effects. A steer that arrived between two ticks counts from
// its arrival (steerLead): the tick first moves that long the way it was before.
// `huntFrom` is when the hunt began (on the tick's clock).
void Room::moveAnimals(const GameMap& map, bool hunting, double huntFrom, double dt, double now)
{
    for (auto& sp : seats_) {
        Seat& s = *sp;
        PlayerRecord& p = record(s);
        if (p.usingPill() && now >= s.pillUntil)
            p.set_usingPill(false);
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
}

// Catching: a hunter (the lion or a caught animal) that touches a prey without
// its pill active catches it; the prey joins the hunt.
void Room::catchPrey()
{
    for (auto& hp : seats_) {
        Seat& h = *hp;
        if (h.gone || !h.hunter())
            continue;
        for (auto& pp : seats_) {
            Seat& prey = *pp;
            if (prey.gone || prey.hunter() || record(prey).usingPill())
                continue;
            if (rules::catches(settings_, h.pos, prey.pos)) {
                prey.caught = true;
                record(prey).set_isLionHelper(true);
                ++h.catches;
            }
        }
    }
}

} // namespace server
