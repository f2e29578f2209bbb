// Protocol: the codes of the room protocol between the room client and the game server.
//
// Server to client, a code is the first byte of a frame; client to server, the first
// element of the msgpack array. Used by Room, the test peer and the tools.
#pragma once

#include <cstdint>

enum Protocol : std::uint8_t {
    ROOM_JOINED = 10,
    JOIN_ERROR = 11,
    LEAVE_ROOM = 12,
    ROOM_DATA = 13,
    ROOM_STATE = 14,
    ROOM_STATE_PATCH = 15,
};
