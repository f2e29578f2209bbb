// The matchmaker's refusals: the texts a refused player reads (each says what to do
// about it); the codes and the answer are protocol/ErrorCodes.h's and
// transport/HttpAnswer.h's refusal(). Internal to the matchmaker's files. Pure; any thread.
#pragma once

#include "server/transport/HttpAnswer.h"

#include <string>

namespace server::matchmaking {

// What a refused player reads; each says what to do about it.
inline constexpr const char* kTextTooManyCreates =
    "many players on this network are starting games right now; try again in a minute";
inline constexpr const char* kTextTooManyReservations =
    "many players on this network are joining at once; try again in a moment";
inline constexpr const char* kTextTooManyRooms =
    "this network already has many players in matches; try again in a minute";
inline constexpr const char* kTextTooManyMisses =
    "too many unknown room ids from this network; check the id and try again in a minute";
inline constexpr const char* kTextLookupsPaused =
    "no room has this id, and many unknown ids were tried lately; check the id and try again in a minute";
inline constexpr const char* kTextRoomsFull = "the server is full; try again in a few minutes";
inline constexpr const char* kTextSeatingFull = "the server is busy seating other players; try again in a moment";

} // namespace server::matchmaking
