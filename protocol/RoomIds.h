// RoomIds: the forms of the ids the protocol carries. Room ids are read off one
// phone and typed on another: capital letters only, and in the game's handwritten
// font the digits, I, L and Q look like letters, so they are left out. A player who
// types a look-alike (0 or Q for O, 6 for G ...) gets the letter it looks like, on
// the client before the request and again on the server. Seat tokens, session ids
// and process ids have fixed forms too.
//
// Used by the room client (net/Client, the app's room links), the server's id maker
// and matchmaker, and the tests. Constants and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace protocol {

inline constexpr std::string_view kRoomIdAlphabet = "ABCDEFGHJKMNOPRSTUVWXYZ";
inline constexpr std::size_t kRoomIdLength = 6;

// Characters left out of the alphabet that a player may type for the letter they
// look like (a lower-case q too).
struct LookAlike {
    char typed, letter;
};
inline constexpr std::array<LookAlike, 8> kRoomIdLookAlikes{{
    {'0', 'O'},
    {'Q', 'O'},
    {'6', 'G'},
    {'5', 'S'},
    {'8', 'B'},
    {'2', 'Z'},
    {'7', 'T'},
    {'4', 'A'},
}};

// The letter a typed character stands for: a look-alike (either case) becomes its
// letter; any other character comes back unchanged.
constexpr char lookAlikeLetter(char typed)
{
    const char upper = typed >= 'a' && typed <= 'z' ? static_cast<char>(typed - 'a' + 'A') : typed;
    for (const LookAlike& l : kRoomIdLookAlikes)
        if (upper == l.typed)
            return l.letter;
    return typed;
}

// The client's form of a typed id: look-alikes replaced, everything else (blanks,
// case) as typed; the server finishes the job (normaliseRoomId).
std::string roomIdFromTyped(std::string_view typed);

// The server's form of a typed id: blanks removed, upper-cased, look-alikes
// replaced. An id of the alphabet comes back as it is.
std::string normaliseRoomId(std::string_view typed);

// The longest room id a link may carry, and whether a link's id can be one: 1 to
// kMaxLinkRoomId letters and digits (the server's ids and look-alikes of them).
// Anything else came from a broken or forged link.
inline constexpr std::size_t kMaxLinkRoomId = 32;
bool isLinkRoomId(std::string_view text);

// Session and process ids: letters and digits.
inline constexpr std::string_view kIdCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kSessionIdLength = 12;
inline constexpr std::size_t kProcessIdLength = 9;
// The longest id (session, room to pass over) a matchmaking body may name.
inline constexpr std::size_t kMaxIdInRequest = 31;

// A seat's secret: 128 random bits as 32 lower-case hex digits. A body may carry a
// token up to kMaxSeatTokenInRequest long (a longer one is a malformed request,
// a shorter or other one simply not the seat's).
inline constexpr std::size_t kSeatTokenLength = 32;
inline constexpr std::size_t kMaxSeatTokenInRequest = 64;
inline constexpr std::string_view kSeatTokenDigits = "0123456789abcdef";
bool isSeatTokenForm(std::string_view token);

// The alphabet's own rules: sorted, and no look-alike in it, each standing for a
// letter of it.
constexpr bool roomIdAlphabetIsSound()
{
    for (std::size_t i = 1; i < kRoomIdAlphabet.size(); ++i)
        if (kRoomIdAlphabet[i - 1] >= kRoomIdAlphabet[i])
            return false;
    for (const LookAlike& l : kRoomIdLookAlikes)
        if (kRoomIdAlphabet.find(l.typed) != std::string_view::npos ||
            kRoomIdAlphabet.find(l.letter) == std::string_view::npos)
            return false;
    return true;
}
static_assert(roomIdAlphabetIsSound());

} // namespace protocol
