// CloseCodes: the WebSocket close codes of a room socket. The standard codes
// (1000-1015) belong to the transport; this protocol's own codes lie in 4400-4499,
// the part of the private range (4000-4999) that the room owns.
//
// Used by the server's transport and rooms, the room client (which tells them apart
// to say why a room ended) and the tests. Constants only; any thread.
#pragma once

#include <cstdint>

namespace protocol {

enum CloseCode : std::uint16_t {
    // Transport (the WebSocket standard's own).
    CLOSE_NORMAL = 1000,         // the room ended, was left, or a bad client was closed
    CLOSE_GOING_AWAY = 1001,     // the server shuts down or restarts
    CLOSE_PROTOCOL_ERROR = 1002, // a frame broke the WebSocket rules
    CLOSE_NO_STATUS = 1005,      // a close frame without a code (never sent)
    CLOSE_INVALID_DATA = 1007,   // text that is not UTF-8
    CLOSE_POLICY = 1008,         // over the socket's frame or byte budget
    CLOSE_TOO_BIG = 1009,        // a message over the size limit
    CLOSE_INTERNAL = 1011,       // the server failed
    // Room.
    CLOSE_IDLE_ROOM = 4408,       // a waiting room closed after its players sent nothing for too long
    CLOSE_SEAT_TAKEN_OVER = 4409, // a reconnect with this seat's token, from elsewhere, took the seat
};

// Codes the room owns: a new one goes here.
inline constexpr std::uint16_t kRoomCloseFirst = 4400;
inline constexpr std::uint16_t kRoomCloseLast = 4499;

// Whether a peer may send this code in a close frame (the codes a receiver must
// refuse are 0-999, 1004-1006, 1015 and the unassigned 1016-2999).
constexpr bool validCloseCode(std::uint16_t c)
{
    return (c >= 1000 && c <= 1003) || (c >= 1007 && c <= 1014) || (c >= 3000 && c <= 4999);
}

static_assert(CLOSE_IDLE_ROOM >= kRoomCloseFirst && CLOSE_IDLE_ROOM <= kRoomCloseLast);
static_assert(CLOSE_SEAT_TAKEN_OVER >= kRoomCloseFirst && CLOSE_SEAT_TAKEN_OVER <= kRoomCloseLast);

} // namespace protocol
