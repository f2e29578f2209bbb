// Ids: unpredictable identifiers for rooms, sessions and the server process, drawn
// from OpenSSL's CSPRNG.
//
// Used by the matchmaker. Any thread.
#pragma once

#include "protocol/RoomIds.h"

#include <stdexcept>
#include <string>

namespace server {

class IdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Room ids, seat tokens, session and process ids in the forms of protocol/RoomIds.h.
using protocol::normaliseRoomId;

// `length` characters drawn uniformly from `alphabet` (rejection sampling, so no
// character is favoured). Throws IdError if the random source fails.
std::string randomId(std::size_t length, const std::string& alphabet);

std::string newRoomId();
std::string newSessionId();
std::string newProcessId();

// A seat's secret (protocol::kSeatTokenLength hex digits). Only the player who got
// the seat from the matchmaker knows it; a reconnect must present it.
std::string newSeatToken();

// Compares two secrets in time that depends only on their lengths, so a wrong
// guess reveals nothing about how much of it was right.
bool secretsEqual(const std::string& a, const std::string& b);

} // namespace server
