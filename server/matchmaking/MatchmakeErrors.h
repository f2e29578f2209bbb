// The matchmaker's refusals: the error codes in an answer's "code" member, the texts
// a refused player reads (each says what to do about it), and the answer that
// carries them. Internal to the matchmaker's files. Pure; any thread.
#pragma once

#include "server/transport/HttpAnswer.h"

#include <nlohmann/json.hpp>

#include <string>

namespace server::matchmaking {

inline HttpAnswer failure(int status, int code, const std::string& text) {
    using nlohmann::json;
    // The text may quote a name from the request path that is not UTF-8.
    return {status, json{{"code", code}, {"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace)};
}

// Error codes in the answers' "code" member.
enum ErrorCode {
    kBadJson = 4000,
    kNotFoundPath = 4040,
    kBadMethod = 4050,
    kBodyTooLarge = 4130,
    kUnknownRoomType = 4210,
    kRoomNotFound = 4212,
    kRoomFull = 4213,
    kMatchStarted = 4214,
    kSessionNotInRoom = 4215,
    kBadSeatToken = 4216,
    kTooManyAttempts = 4290,
    kTooManyCreates = 4291,
    kTooManyReservations = 4292,
    kTooManyRooms = 4293,
    kLookupsPaused = 4294,
    kServerError = 5000,
    kServerFull = 5030,      // as many rooms as the server may hold
    kSeatingFull = 5036,     // as many unclaimed seats as the server may hold
};

// What a refused player reads; each says what to do about it.
inline constexpr const char* kTextTooManyCreates = "many players on this network are starting games right now; try again in a minute";
inline constexpr const char* kTextTooManyReservations = "many players on this network are joining at once; try again in a moment";
inline constexpr const char* kTextTooManyRooms = "this network already has many players in matches; try again in a minute";
inline constexpr const char* kTextTooManyMisses = "too many unknown room ids from this network; check the id and try again in a minute";
inline constexpr const char* kTextLookupsPaused = "no room has this id, and many unknown ids were tried lately; check the id and try again in a minute";
inline constexpr const char* kTextRoomsFull = "the server is full; try again in a few minutes";
inline constexpr const char* kTextSeatingFull = "the server is busy seating other players; try again in a moment";

} // namespace server::matchmaking
