// MatchSettings: the numbers of the match rules (lengths, speeds, radii, item
// effects) with their defaults; docs/rules.md explains each one.
//
// The server fills them from its command line (as part of its room settings); the
// client predicts its own animal with the defaults. Plain data.
#pragma once

namespace rules {

struct MatchSettings {
    int matchSeconds = 90;
    int lionCountdown = 5;
    // A player whose socket dropped stays in the match (and a waiting room keeps its
    // seat) this long; its client keeps trying to rejoin for as long.
    double reconnectSeconds = 20;

    float animalSpeed = 260;        // units per second
    float lionSpeed = 290;          // the lion and its helpers
    float catchRadius = 80;         // centre distance at which a hunter catches
    float pickupRadius = 60;        // centre distance at which an animal eats an item
    float lionSpawnClearance = 400; // animals start at least this far from the lion when the map allows

    int items = 6;                    // items on the field at once
    double eatenVisibleSeconds = 0.6; // an eaten item stays (isEat) this long before it is removed
    double respawnSeconds = 3;        // then a new one appears elsewhere this much later
    double speedUpSeconds = 5;        // mushrooms 1 and 2
    float speedUpFactor1 = 1.6f;
    float speedUpFactor2 = 1.3f;
    double slowDownSeconds = 4; // mushroom 3
    float slowDownFactor = 0.5f;
    double pillSeconds = 4; // usingPill lasts this long after use_pill
};

} // namespace rules
