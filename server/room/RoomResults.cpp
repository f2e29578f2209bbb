// Room, the end of a match: whether it is over (the lion gone, no prey left, or
// the time up: rules::endOf) and who won (rules::wins, docs/rules.md).
// Loop thread only (see Room.h).
#include "server/room/Room.h"

namespace server {

void Room::endIfOver(double countdown, double now)
{
    bool lionIn = false, preyLeft = false;
    for (const auto& sp : seats_) {
        if (sp->lion && !sp->gone)
            lionIn = true;
        if (!sp->lion && !sp->caught && !sp->gone)
            preyLeft = true;
    }
    const rules::End end = rules::endOf(lionIn, preyLeft, countdown);
    if (end != rules::End::None)
        endMatch(end, now);
}

// Results: rules::wins (docs/rules.md).
void Room::endMatch(rules::End why, double now)
{
    for (auto& sp : seats_) {
        const Seat& s = *sp;
        record(s).set_isWin(rules::wins(why, s, s.gone, s.catches));
        sp->wanted = {};
    }
    state_.set_gameOver(true);
    phase_ = Phase::Over;
    closeAt_ = now + settings_.rematchSeconds;
}

} // namespace server
