// Matchmaking: the HTTP side of the protocol. A client asks for a seat with
// `POST /matchmake/METHOD/NAME` and a JSON body; the answer names the room and the
// session, and the client then opens `ws://HOST:PORT/PROCESSID/ROOMID?sessionId=...`.
// Refusals carry {"code", "error"} with a code from ErrorCodes.h.
//
// Used by the room client (net/Client), the server's router and matchmaker, the
// cluster's forwarding, the load generator, the benches and the tools. Constants
// only; any thread.
#pragma once

#include <string>
#include <string_view>

namespace protocol {

inline constexpr const char* kMatchmakePrefix = "/matchmake/";

// METHOD.
namespace method {
inline constexpr const char* kCreate = "create";             // a new room, seat 0
inline constexpr const char* kJoinOrCreate = "joinOrCreate"; // a public waiting room with a seat, else a new one
inline constexpr const char* kJoinById = "joinById";         // NAME is a room id; a reconnect with a token too
} // namespace method

// NAME of create and joinOrCreate: the one room type this server runs.
inline constexpr const char* kRoomType = "state_handler";

// Request body members (an object; `["private"]` also asks create for a private room).
namespace request {
inline constexpr const char* kSessionId = "sessionId"; // reconnect: the old session
inline constexpr const char* kSeatToken = "seatToken"; // reconnect: the seat's secret
inline constexpr const char* kNotRoom = "notRoom";     // joinOrCreate: a room to pass over
inline constexpr const char* kPrivate = "private";     // create: a private room (boolean, or the array's string)
} // namespace request

// Answer members: {"room": {...}, "sessionId", "seatToken"}.
namespace answer {
inline constexpr const char* kRoom = "room";
inline constexpr const char* kRoomId = "roomId";
inline constexpr const char* kProcessId = "processId";
inline constexpr const char* kName = "name";
inline constexpr const char* kClients = "clients";
inline constexpr const char* kMaxClients = "maxClients";
inline constexpr const char* kPrivate = "private";
inline constexpr const char* kLocked = "locked";
inline constexpr const char* kSessionId = "sessionId";
inline constexpr const char* kSeatToken = "seatToken";
// A refusal: {"code": N, "error": "what the player can do"}.
inline constexpr const char* kCode = "code";
inline constexpr const char* kError = "error";
} // namespace answer

// The path of a matchmaking request.
inline std::string matchmakePath(std::string_view method, std::string_view name)
{
    std::string out(kMatchmakePrefix);
    out.append(method).push_back('/');
    out.append(name);
    return out;
}

// The path and query of a room socket: /PROCESSID/ROOMID?sessionId=SESSION.
inline constexpr const char* kSessionQuery = "?sessionId=";
inline std::string roomSocketPath(std::string_view processId, std::string_view roomId, std::string_view sessionId)
{
    std::string out = "/";
    out.append(processId).push_back('/');
    out.append(roomId).append(kSessionQuery).append(sessionId);
    return out;
}

// Between cluster nodes only: a seat in another node's public waiting room.
inline constexpr const char* kInternalReservePrefix = "/internal/reserve/";

} // namespace protocol
