// MoveAck: what the server tells a client that predicts its own animal: which of its
// move messages the animal follows, how long it has followed it, and the animal's
// exact motion state at that moment (docs/protocol.md, "Move acknowledgements").
//
// Moves are numbered by counting: the n-th move message (one with "x" or "y") a
// connection carries is move n, on both ends, so the move message itself stays as it
// is. After a tick's patch that moved a steered animal (or applied a new move), the
// server sends its client one ROOM_DATA map with these keys; a client that does not
// predict ignores it. The key names are protocol/'s. Plain
// data, any thread.
#pragma once

#include "protocol/RoomMessages.h"
#include "rules/Geometry.h"

namespace rules {

struct MoveAck {
    double seq = 0; // the number of the last move applied
    double age = 0; // match seconds the animal has moved with it
    Vec2 pos;       // exact position (the state's x and y are rounded)
    Dir heading;
    float speedFactor = 1;
    double effectLeft = 0; // seconds until the item's speed change ends (0: none)
    double huntLeft = 0;   // match seconds until the lion sets off (sent only while its countdown runs)

    static constexpr const char* kSeq = protocol::ack_key::kSeq;
    static constexpr const char* kAge = protocol::ack_key::kAge;
    static constexpr const char* kX = protocol::ack_key::kX;
    static constexpr const char* kY = protocol::ack_key::kY;
    static constexpr const char* kHeadingX = protocol::ack_key::kHeadingX;
    static constexpr const char* kHeadingY = protocol::ack_key::kHeadingY;
    static constexpr const char* kSpeedFactor = protocol::ack_key::kSpeedFactor;
    static constexpr const char* kEffectLeft = protocol::ack_key::kEffectLeft;
    static constexpr const char* kHuntLeft = protocol::ack_key::kHuntLeft;
};

} // namespace rules
