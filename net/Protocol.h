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

// WebSocket close codes the server uses besides 1000 (normal).
inline constexpr std::uint16_t CLOSE_GOING_AWAY = 1001;     // the server shuts down (a restart, not a leave)
inline constexpr std::uint16_t CLOSE_IDLE_ROOM = 4408;      // the waiting room was closed after a long silence
inline constexpr std::uint16_t CLOSE_SEAT_TAKEN_OVER = 4409; // a reconnect with this seat's token came from elsewhere
