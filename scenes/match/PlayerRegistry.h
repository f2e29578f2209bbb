// players: the program-wide registry from a player's key in the state's players map to
// the in-game animal the game scene shows for it.
//
// The game scene registers each animal it creates (holding one reference) so that its
// player-removal handler can take a removed player off the stage; the scene empties the
// registry when it is destroyed. Main thread only.
#pragma once

#include <map>
#include <string>

namespace engine {
class Sprite;
}

extern std::map<std::string, engine::Sprite*> players;

// Stores `sprite` under `key` (one reference), releasing what was there before.
void registerPlayerSprite(const std::string& key, engine::Sprite* sprite);
// Releases every sprite held and empties the registry.
void clearPlayerRegistry();
