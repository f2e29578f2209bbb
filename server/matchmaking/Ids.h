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

// Room ids: 6 capital letters, so they can be read off one phone and typed on
// another. In the game's handwritten font every digit looks like a letter (0 and O,
// 6 and G, 5 and S, 8 and B, 2 and Z, 7 and T, 4 and A) and Q reads as O, I as 1;
// those are left out (tests/server/RoomIdAlphabetTest.cpp renders them to check).
inline constexpr const char* kRoomIdAlphabet = "ABCDEFGHJKMNOPRSTUVWXYZ";
inline constexpr std::size_t kRoomIdLength = 6;

// Characters left out of the alphabet that a player may type for the letter they
// look like: each pair is (typed, letter of the alphabet).
inline constexpr const char* kRoomIdLookAlikes[][2] = {
    {"0", "O"}, {"Q", "O"}, {"6", "G"}, {"5", "S"}, {"8", "B"}, {"2", "Z"}, {"7", "T"}, {"4", "A"},
};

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

// Room ids as players type them: upper-cased, blanks removed, look-alikes replaced
// by the letter they look like.
std::string normaliseRoomId(const std::string& typed);

} // namespace server
