// Limits: sizes that both ends of the wire keep. A sender stays within them; a
// receiver refuses what goes past them (the server each client message and request
// body, the client each server message).
//
// Used by the server's transport, message reader and matchmaker, the room client,
// the load generator and the fuzz targets. Constants only; any thread.
#pragma once

#include <cstddef>

namespace protocol {

// A client's message on a room socket, all fragments together: larger ones close
// the socket.
inline constexpr std::size_t kMaxClientMessage = 2048;
// A server's message to a client: larger ones end the client's connection.
inline constexpr std::size_t kMaxServerMessage = std::size_t{1} << 20;
// A matchmaking request's body.
inline constexpr std::size_t kMaxMatchmakeBody = 4096;
// A matchmaking answer's body as the client reads it, however it is framed.
inline constexpr std::size_t kMaxMatchmakeAnswer = std::size_t{1} << 20;
// A JOIN_ERROR's text (its length is one byte, the top bit kept clear).
inline constexpr std::size_t kMaxJoinErrorText = 127;
// A player's name in the state (a short string).
inline constexpr std::size_t kMaxNameBytes = 31;
// A WebSocket control frame's payload (a close frame: a code and 123 bytes of reason).
inline constexpr std::size_t kMaxControlPayload = 125;

// Client messages per second the server acts on (with a burst of twice that), and
// unreadable messages after which it closes the socket.
inline constexpr double kClientMessagesPerSecond = 40;
inline constexpr int kMaxUnreadableMessages = 20;

} // namespace protocol
