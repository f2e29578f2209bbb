// Ids: unpredictable identifiers for rooms, sessions and the server process, drawn
// from OpenSSL's CSPRNG.
//
// Used by the matchmaker. Any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace server {

class IdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Room ids: 6 characters from an alphabet without look-alikes (no 0/O, 1/I/L), so
// they can be read off one phone and typed on another.
inline constexpr const char* kRoomIdAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kRoomIdLength = 6;

// `length` characters drawn uniformly from `alphabet` (rejection sampling, so no
// character is favoured). Throws IdError if the random source fails.
std::string randomId(std::size_t length, const std::string& alphabet);

std::string newRoomId();
std::string newSessionId(); // 12 letters and digits
std::string newProcessId(); // 9 letters and digits

// A seat's secret: 128 random bits as 32 lower-case hex digits. Only the player who
// got the seat from the matchmaker knows it; a reconnect must present it.
inline constexpr std::size_t kSeatTokenLength = 32;
std::string newSeatToken();

// Compares two secrets in time that depends only on their lengths, so a wrong
// guess reveals nothing about how much of it was right.
bool secretsEqual(const std::string& a, const std::string& b);

// Room ids as players type them: upper-cased, surrounding blanks removed.
std::string normaliseRoomId(const std::string& typed);

} // namespace server
