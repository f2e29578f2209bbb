// GameValues: numbers of the game that travel in the state and that both ends read
// the same way: which animal is the lion, and the kinds of item.
//
// Used by the rules (rules/), the server's room, the client's scenes, the bots and
// the load generator. Constants only; any thread.
#pragma once

namespace protocol {

// Player.cha is the animal, 1 to 5 (0 before one is drawn); this one is the lion.
inline constexpr int kLionCharacter = 4;

// Item kinds as Mushroom.type carries them.
enum ItemKind : int {
    kSpeedUpBig = 1,   // faster for a while
    kSpeedUpSmall = 2, // a little faster for a while
    kSlowDown = 3,     // slower for a while
    kPill = 4,         // a pill to use: the animal cannot be caught while it lasts
};

} // namespace protocol
