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

// The close code of a socket whose seat a reconnect from elsewhere has taken over.
constexpr int SEAT_TAKEN_OVER_CLOSE = 4409;

// WebSocket close codes the room client tells apart.
enum CloseCode : int {
    CLOSE_NORMAL = 1000,     // the room ended or was left
    CLOSE_GOING_AWAY = 1001, // the server shuts down or restarts
    CLOSE_NO_STATUS = 1005,  // a close frame without a code
    CLOSE_IDLE_ROOM = 4408,  // a waiting room closed after staying idle too long
    CLOSE_SEAT_TAKEN_OVER = SEAT_TAKEN_OVER_CLOSE,
};
