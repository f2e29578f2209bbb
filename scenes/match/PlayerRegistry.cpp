/*
 * Holds one reference for each registered sprite until it is replaced or the registry is cleared.
 */
#include "scenes/match/PlayerRegistry.h"

#include "engine/ui/Sprite.h"

std::map<std::string, engine::Sprite*> players;

void registerPlayerSprite(const std::string& key, engine::Sprite* sprite)
{
    if (!sprite)
        return;
    // Retain before release, so registering the same sprite again can't destroy it.
    sprite->retain();
    auto it = players.find(key);
    if (it != players.end()) {
        it->second->release();
        it->second = sprite;
    } else {
        players.emplace(key, sprite);
    }
}

void clearPlayerRegistry()
{
    for (auto& entry : players)
        entry.second->release();
    players.clear();
}
