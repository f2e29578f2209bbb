// MatchmakeRequest: what a matchmaking request and a room socket's target say: the
// options in a request's body ({} or ["private"] or {"sessionId": id, "seatToken":
// token}), one percent-escaped path segment, and the WebSocket target
// /PROCESSID/ROOMID?sessionId=SESSION. Used by the matchmaker, the loops' routing,
// cluster mode and the fuzz targets. Pure; any thread.
#pragma once

#include "protocol/Limits.h"
#include "protocol/Matchmaking.h"
#include "protocol/RoomIds.h"
#include <cstddef>
#include <optional>

#include <string>
#include <string_view>

namespace server {

// The room type and the body's limit are the protocol's (protocol/).
using protocol::kMaxMatchmakeBody;
using protocol::kRoomType;

// The options of a matchmaking request: {} or ["private"] or
// {"sessionId": id, "seatToken": token}.
struct MatchmakeOptions {
    bool isPrivate = false;
    std::optional<std::string> sessionId;
    std::optional<std::string> seatToken;
    // joinOrCreate: a room the player just left and does not want back.
    std::optional<std::string> notRoom;
};

struct OptionsResult {
    std::optional<MatchmakeOptions> options;
    std::string error;
};

OptionsResult parseMatchmakeBody(std::string_view body);

// Decodes %XX escapes of one path segment; nullopt when an escape is broken.
std::optional<std::string> percentDecode(std::string_view s);

// A WebSocket target /PROCESSID/ROOMID?sessionId=SESSION.
struct RoomTarget {
    std::string processId, roomId, sessionId;
};
std::optional<RoomTarget> parseRoomTarget(std::string_view target);

} // namespace server
