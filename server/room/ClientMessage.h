// ClientMessage: reads one WebSocket frame from a player into a typed command.
//
// A frame holds one msgpack array: [LEAVE_ROOM] to leave, or [ROOM_DATA, {key: value,
// ...}] with the keys and types of protocol/RoomMessages.h.
// Anything else is rejected with a reason for the log; unknown keys inside a data
// map are skipped. Used by the room connections and the fuzz target. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// (Frames above protocol::kMaxClientMessage are refused by the socket before they get here.)

struct ClientCommand {
    enum class Kind { Leave, Data };
    Kind kind = Kind::Data;
    std::optional<std::string> name; // already cleaned (see cleanName)
    bool startGame = false;
    bool disconnect = false;
    std::optional<float> moveX; // steering components, sign only matters
    std::optional<float> moveY;
    bool usePill = false;
    bool playAgain = false; // after the match: back to this room's waiting room
};

struct ParseResult {
    std::optional<ClientCommand> command;
    std::string error; // set when command is empty
};

ParseResult parseClientMessage(const char* data, std::size_t size);

// A player name as the state carries it: control characters, bidi controls,
// zero-width characters and broken UTF-8 removed, surrounding blanks trimmed, a
// name that would pass for a bot's ("Bot 3") replaced by kReservedNameReplacement,
// then cut to 31 bytes at a character boundary.
std::string cleanName(std::string_view raw);
extern const char* const kReservedNameReplacement;

} // namespace server
