// MessageCodes: the codes of the room protocol. Server to client a code is the first
// byte of a frame (a state or a patch: the code alone in one frame, the payload in
// the next); client to server it is the first element of the msgpack array.
//
// Used by the room client (net/), the server's room and message reader, the test
// peers, the tools and the load generator. Constants only; any thread.
#pragma once

#include <cstdint>

namespace protocol {

enum Protocol : std::uint8_t {
    ROOM_JOINED = 10,      // server: code, length byte, join text, optional handshake
    JOIN_ERROR = 11,       // server: code, length byte, error text
    LEAVE_ROOM = 12,       // client: [12], the player leaves; the server closes the socket
    ROOM_DATA = 13,        // client: [13, {key: value}]; server: code, then a msgpack payload
    ROOM_STATE = 14,       // server: the full state (code frame, then the payload frame)
    ROOM_STATE_PATCH = 15, // server: the changes of one tick (code frame, then the payload frame)
};

} // namespace protocol
