// RoomSettings: a room's numbers: the match rules' (rules/MatchSettings.h) and the
// room's own (reservations, reconnects, idle rooms, bots, message rate) with their
// defaults; docs/rules.md explains each one.
//
// Filled from the command line by main, read by every Room. Plain data.
#pragma once

#include "rules/MatchSettings.h"

#include <cstdint>

namespace server {

struct RoomSettings : rules::MatchSettings {
    bool bots = true;
    std::uint32_t seed = 0; // 0: a fresh seed per room from the CSPRNG

    double claimSeconds = 4;         // a new seat's reservation waits this long for its socket
    double reservationSeconds = 8;   // a reconnect granted by the matchmaker waits this long for its socket
    double waitingIdleSeconds = 180; // a waiting room whose players sent nothing this long is closed
    double waitingLeaveSeconds = 2;  // a player who left the waiting room stays listed (disconnected) this long
    double rematchSeconds = 15;      // after the match, players may ask for another one this long
    double autoStartSeconds = 30;    // a public waiting room starts this long after its second player came

    float itemSpacing = 200;        // an item is placed at least this far from the others...
    float itemSpawnClearance = 200; // ...and from the spawn points, when the map has room

    double botThinkSeconds = 0.25;
    double messagesPerSecond = 40; // per client, with a burst of twice that
};

} // namespace server
