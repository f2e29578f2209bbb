// Motion: how one animal moves in a tick: steering from a move message, its speed
// (hunters are faster, items change it for a while), the lion held at its spawn
// during its countdown, and the items' effects on it.
//
// The server moves every animal with it; the client moves its own animal with the
// same code to show a steer at once. Plain code, any thread.
#pragma once

#include "protocol/GameValues.h"
#include "rules/GameMap.h"
#include "rules/MatchSettings.h"

#include <optional>

namespace rules {

// Item kinds as the state's `Mushroom.type` carries them (kSpeedUpBig ... kPill).
using protocol::ItemKind;
using enum protocol::ItemKind;

// What the rules need to know of an animal to move it.
struct Animal {
    Vec2 pos;
    Dir heading, wanted;
    bool lion = false;   // the lion
    bool caught = false; // caught: a lion helper from then on
    float speedFactor = 1;
    double effectUntil = 0; // when an item's speed change ends (0: none)

    bool hunter() const { return lion || caught; }
};

// The direction a move message asks for: the signs of its x and y values; an absent
// value counts as 0. No value at all: no new direction.
std::optional<Dir> steering(std::optional<float> x, std::optional<float> y);

// Units per second right now.
float speedOf(const MatchSettings& rules, const Animal& a);

// Ends an item's speed change whose time has come.
void endEffects(Animal& a, double now);

// Moves the animal for `dt` seconds. During the lion's countdown (`hunting` false)
// the lion waits where it is, heading cleared, its steering kept so it sets off the
// moment the hunt begins. Returns whether the animal was moved (positions to report).
bool advance(const GameMap& map, const MatchSettings& rules, Animal& a, bool hunting, double dt);

// Moves the animal from time `from` to `to` (advance), an item's speed change ending
// on the way at its very time. Returns whether the animal was moved.
bool advanceBetween(const GameMap& map, const MatchSettings& rules, Animal& a, bool hunting, double from, double to);

// Whether the animal eats an item of `type` it touches: pills are for prey that
// holds none.
bool mayEat(const Animal& a, int type, bool holdsPill);
bool touches(const MatchSettings& rules, Vec2 animal, Vec2 item);

// Applies an eaten item's effect; returns true when it gives the animal a pill.
bool applyItem(const MatchSettings& rules, Animal& a, int type, double now);

} // namespace rules
