// RoomMessages: the keys of the msgpack maps a room socket carries in ROOM_DATA
// messages, with their types: what a client sends ([13, {key: value}]) and the move
// acknowledgement the server sends back to a client that steers.
//
// Used by the client's scenes and bots (what they send), the server's message
// reader and move acknowledgement, the load generator and the tests. Constants only;
// any thread.
#pragma once

#include <array>
#include <string_view>

namespace protocol {

// Client to server. Unknown keys are skipped by the server; a known key with
// another type makes the whole message unreadable.
namespace client_key {
inline constexpr const char* kName = "name";             // string: the player's name
inline constexpr const char* kStartGame = "start_game";  // number: the owner starts the match
inline constexpr const char* kDisconnect = "disconnect"; // number: a goodbye, final for this room
inline constexpr const char* kMoveX = "x";               // number: steering, only its sign counts
inline constexpr const char* kMoveY = "y";               // number: steering, only its sign counts
inline constexpr const char* kUsePill = "use_pill";      // number: use the pill held
inline constexpr const char* kPlayAgain = "play_again";  // number: after the match, back to the waiting room
} // namespace client_key

enum class KeyType { String, Number };

struct ClientKey {
    std::string_view name;
    KeyType type;
};

inline constexpr std::array<ClientKey, 7> kClientKeys{{
    {client_key::kName, KeyType::String},
    {client_key::kStartGame, KeyType::Number},
    {client_key::kDisconnect, KeyType::Number},
    {client_key::kMoveX, KeyType::Number},
    {client_key::kMoveY, KeyType::Number},
    {client_key::kUsePill, KeyType::Number},
    {client_key::kPlayAgain, KeyType::Number},
}};

// The key's entry in kClientKeys, or nullptr for a key this protocol does not know.
constexpr const ClientKey* findClientKey(std::string_view name)
{
    for (const ClientKey& k : kClientKeys)
        if (k.name == name)
            return &k;
    return nullptr;
}

// Server to client: the move acknowledgement, one map of numbers in a ROOM_DATA
// message after the patch of a tick that applied a move or moved a steered animal.
// Moves are numbered by counting the messages with "x" or "y" on the connection.
namespace ack_key {
inline constexpr const char* kSeq = "ack"; // the number of the last move applied
inline constexpr const char* kAge = "age"; // match seconds the animal has moved with it
inline constexpr const char* kX = "ax";    // exact position
inline constexpr const char* kY = "ay";
inline constexpr const char* kHeadingX = "hx"; // heading, each -1, 0 or 1
inline constexpr const char* kHeadingY = "hy";
inline constexpr const char* kSpeedFactor = "sf"; // an item's speed change, 1 when none
inline constexpr const char* kEffectLeft = "el";  // seconds until that change ends (0: none)
inline constexpr const char* kHuntLeft = "hl";    // match seconds until the lion sets off (while its countdown runs)
} // namespace ack_key

} // namespace protocol
