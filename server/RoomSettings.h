// RoomSettings: the match rules' numbers (lengths, speeds, radii, item effects) with
// their defaults; docs/rules.md explains each one.
//
// Filled from the command line by main, read by every Room. Plain data.
#pragma once

#include <cstdint>

namespace server {

struct RoomSettings {
    int matchSeconds = 90;
    int lionCountdown = 5;
    bool bots = true;
    std::uint32_t seed = 0; // 0: a fresh seed per room from the CSPRNG

    double claimSeconds = 4;           // a new seat's reservation waits this long for its socket
    double reservationSeconds = 8;     // a reconnect granted by the matchmaker waits this long for its socket
    double waitingIdleSeconds = 180;   // a waiting room whose players sent nothing this long is closed
    double reconnectSeconds = 20;      // a dropped player keeps the seat this long (waiting room) or stays in play (match)
    double waitingLeaveSeconds = 2;    // a player who left the waiting room stays listed (disconnected) this long
    double closeAfterGameOverSeconds = 5;

    float animalSpeed = 260;  // units per second
    float lionSpeed = 290;    // the lion and its helpers
    float catchRadius = 80;   // centre distance at which a hunter catches
    float pickupRadius = 60;  // centre distance at which an animal eats an item
    float lionSpawnClearance = 400; // animals start at least this far from the lion when the map allows

    int items = 6;                     // items on the field at once
    double eatenVisibleSeconds = 0.6;  // an eaten item stays (isEat) this long before it is removed
    double respawnSeconds = 3;         // then a new one appears elsewhere this much later
    double speedUpSeconds = 5;         // mushrooms 1 and 2
    float speedUpFactor1 = 1.6f;
    float speedUpFactor2 = 1.3f;
    double slowDownSeconds = 4;        // mushroom 3
    float slowDownFactor = 0.5f;
    double pillSeconds = 4;            // usingPill lasts this long after use_pill

    double botThinkSeconds = 0.25;
    double messagesPerSecond = 40;     // per client, with a burst of twice that
};

} // namespace server
