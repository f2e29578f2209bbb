// ClientMessages: the room messages the benchmarks' players send, as the bytes on
// the wire (the msgpack array of code and map, without the WebSocket frame).
//
// Every builder returns a string holding all of its bytes, NULs included (a float's
// low bytes are often zero). Used by burrow-loadgen and the server benchmark's flood
// players; checked against the server's message reader in the loadgen tests. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace loadgen {

// [13, {"start_game": 1.0}]: the owner starts the match.
std::string startGameMessage();

// [13, {"name": name}] (at most 31 bytes of it).
std::string nameMessage(std::string_view name);

// [13, {"name": token, "x": dx, "y": dy}]: a steering move (both components 32-bit
// floats) whose "name" carries a token the next patch echoes, so the move is timed
// to the patch that applies it.
std::string moveMessage(std::string_view token, float dx, float dy);

// [13, {"play_again": 1.0}]: after the match, back to the same room's waiting room.
std::string playAgainMessage();

// [12]: leave the room.
std::string leaveMessage();

} // namespace loadgen
