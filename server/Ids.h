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

// Room ids as players type them: upper-cased, surrounding blanks removed.
std::string normaliseRoomId(const std::string& typed);

} // namespace server
