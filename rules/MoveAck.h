// MoveAck: what the server tells a client that predicts its own animal: which of its
// move messages the animal follows, how long it has followed it, and the animal's
// exact motion state at that moment (docs/protocol.md, "Move acknowledgements").
//
// Moves are numbered by counting: the n-th move message (one with "x" or "y") a
// connection carries is move n, on both ends, so the move message itself stays as it
// is. After a tick's patch that moved a steered animal (or applied a new move), the
// server sends its client one ROOM_DATA map with these keys; a client that does not
// predict ignores it. The key names live here so both ends spell them once. Plain
// data, any thread.
#pragma once

#include "rules/Geometry.h"

namespace rules {

struct MoveAck {
    double seq = 0;       // the number of the last move applied
    double age = 0;       // match seconds the animal has moved with it
    Vec2 pos;             // exact position (the state's x and y are rounded)
    Dir heading;
    float speedFactor = 1;
    double effectLeft = 0; // seconds until the item's speed change ends (0: none)
    double huntLeft = 0;   // match seconds until the lion sets off (sent only while its countdown runs)

    static constexpr const char* kSeq = "ack";
    static constexpr const char* kAge = "age";
    static constexpr const char* kX = "ax";
    static constexpr const char* kY = "ay";
    static constexpr const char* kHeadingX = "hx";
    static constexpr const char* kHeadingY = "hy";
    static constexpr const char* kSpeedFactor = "sf";
    static constexpr const char* kEffectLeft = "el";
    static constexpr const char* kHuntLeft = "hl";
};

} // namespace rules
