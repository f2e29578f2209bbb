// RoomIdInput: a private room id as the player typed it, made into the id the server
// gave the room. Ids are capital letters only; in the game's handwritten font the
// digits and Q look like letters (0 and Q like O, 6 like G, 5 like S, 8 like B, 2 like
// Z, 7 like T, 4 like A), so a player who types what a screenshot seems to show gets
// those, and they are replaced here by the letter they look like. Everything else,
// blanks included, is sent as typed (the server upper-cases and drops blanks).
//
// Used by Client::joinById. Pure functions, any thread.
#pragma once

#include <string>

namespace roomid {

// The letters room ids are made of (the server draws from the same set).
inline constexpr const char* kAlphabet = "ABCDEFGHJKMNOPRSTUVWXYZ";

// The letter a typed character stands for: a look-alike (either case) becomes its
// letter; any other character comes back unchanged.
inline char lookAlikeLetter(char typed)
{
    switch (typed) {
    case '0': case 'Q': case 'q': return 'O';
    case '6': return 'G';
    case '5': return 'S';
    case '8': return 'B';
    case '2': return 'Z';
    case '7': return 'T';
    case '4': return 'A';
    default: return typed;
    }
}

inline std::string fromTyped(const std::string& typed)
{
    std::string out = typed;
    for (char& c : out)
        c = lookAlikeLetter(c);
    return out;
}

// True when a link's room id can be one: 1 to 32 letters and digits (the server's ids,
// and look-alikes of them). Anything else came from a broken or forged link.
inline bool isLinkRoomId(const std::string& text)
{
    if (text.empty() || text.size() > 32)
        return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

} // namespace roomid
