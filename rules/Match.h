// Match: the clock, catching and the win rule of a match (docs/rules.md).
//
// The server decides with it; the client reads the same rules (the lion's countdown
// holds the lion, a catch moves an animal on purpose). Plain code, any thread.
#pragma once

#include "rules/Motion.h"

namespace rules {

// The two clocks the state shows, in whole seconds, after `elapsed` match seconds.
struct Clock {
    int countdown = 0;     // match time left
    int lionCountdown = 0; // until the lion hunts; 0: hunting
    bool hunting() const { return lionCountdown == 0; }
};
Clock clockAt(const MatchSettings& rules, double elapsed);
// Match seconds from `elapsed` until the lion sets off (0: it hunts). The hunt begins
// at its very moment, not at the tick after it, so a client that knows this figure
// sets its predicted lion off with the server's.
double huntIn(const MatchSettings& rules, double elapsed);

// Whether a hunter at `hunter` catches a prey at `prey` (a prey on a pill is safe:
// the caller leaves it out).
bool catches(const MatchSettings& rules, Vec2 hunter, Vec2 prey);

// Why a match ends. No uncaught animal left decides first: a last catch in the tick
// the clock runs out is still the lion's win.
enum class End { None, TimeUp, AllCaught, LionLeft };
End endOf(bool lionIn, bool preyLeft, int countdown);

// Results: the lion wins only by catching everyone; an uncaught animal wins when the
// clock runs out or the lion leaves; a caught animal wins only if, as a lion helper,
// it caught another animal. Whoever left the match loses. The last animal caught has
// caught nobody and the lion cannot win at time-up, so with two or more players
// every finished match has a winner and a loser.
bool wins(End why, const Animal& a, bool left, int catches);

} // namespace rules
