// HudPlacement: where the game scene's messages (the role banner, the lion's
// countdown caption) go on a map so that they cover none of its spawn points, where
// the animals stand when the match starts and the messages are shown.
//
// Reads the maps compiled into the program. Pure; main thread in practice.
#pragma once

#include <vector>

namespace hudplacement {

// A horizontal band of the field: its centre line and half its height.
struct Band {
    float y;
    float halfHeight;
};

// The centre y (design units) of a band of `halfHeight` x `halfWidth` around the
// field's centre line x that keeps the most room to every spawn point of map
// `mapType` (an animal drawn there included) and stays clear of the bands in `taken`;
// among equally clear places the one nearest `preferredY`.
float clearY(int mapType, float preferredY, float halfHeight, float halfWidth, const std::vector<Band>& taken = {});

// How far an animal standing at a spawn point reaches above it (its "YOU" tag
// included) and below it.
inline constexpr float kAnimalAbove = 115;
inline constexpr float kAnimalBelow = 55;
inline constexpr float kAnimalHalfWidth = 55;

} // namespace hudplacement
