#include "scenes/match/ItemLayer.h"

#include "protocol/GameValues.h"
#include "scenes/kit/GameSound.h"
#include "scenes/match/MatchHud.h"
#include "scenes/match/MushroomSprite.h"
#include "schema/State.h"
#include "schema/Truncate.h"

#include <cmath>

ItemLayer::~ItemLayer()
{
    for (auto* s : mushroomSprites)
        s->release();
}

MushroomSprite* ItemLayer::addItem(engine::Node* stage, const Mushroom& mushroom, const std::string& key)
{
    MushroomSprite* sprite = MushroomSprite::create(key, netsync::schema::truncateToInt(mushroom.type));
    if (!sprite)
        return nullptr;
    stage->addChild(sprite);
    sprite->setPosition(mushroom.x, mushroom.y);
    sprite->retain();
    mushroomSprites.push_back(sprite);
    if (mushroom.isEat)
        sprite->setOpacity(0);
    return sprite;
}

void ItemLayer::onItemChanged(const Mushroom& mushroom, MushroomSprite* sprite, MatchHud* hud, State* state,
                              const Player* ownPlayer)
{
    if (!mushroom.isEat)
        return;
    if (sprite->getOpacity() != 0)
        showPickUp(mushroom, sprite, hud, state, ownPlayer);
    sprite->setOpacity(0);
}

void ItemLayer::removeItem(const std::string& key)
{
    for (auto it = mushroomSprites.begin(); it != mushroomSprites.end(); ++it) {
        if ((*it)->key == key) {
            MushroomSprite* sprite = *it;
            mushroomSprites.erase(it);
            // The sprite stays on the stage (an eaten item is already invisible);
            // the scene graph keeps it alive.
            sprite->release();
            return;
        }
    }
}

void ItemLayer::dropItems()
{
    for (auto* s : mushroomSprites) {
        if (s->getParent())
            s->removeFromParent();
        s->release();
    }
    mushroomSprites.clear();
}

void ItemLayer::showPickUp(const Mushroom& mushroom, const MushroomSprite* sprite, MatchHud* hud, State* state,
                           const Player* ownPlayer)
{
    if (!hud)
        return;
    // Who took it: the nearest player in the match.
    Player* eater = nullptr;
    float best = 0;
    if (state && state->players) {
        for (auto& [key, p] : state->players->items) {
            if (!p || p->disconnect || p->cha == 0)
                continue;
            const float d = std::hypot(p->x - mushroom.x, p->y - mushroom.y);
            if (!eater || d < best)
                eater = p, best = d;
        }
    }
    const bool own = eater && eater == ownPlayer;
    if (own)
        sound::play(sound::Effect::ItemEaten);
    static const char* kImages[] = {"", "mushroom01.png", "mushroom02.png", "mushroom-slow.png", "pill.png"};
    const int type = sprite->itemType;
    if (type < protocol::kSpeedUpBig || type > protocol::kPill)
        return;
    const char* caption = type == protocol::kSlowDown ? "Slowed down!"
                          : type == protocol::kPill   ? (own ? "Pill ready" : "Pill taken")
                                                      : "Faster!";
    hud->popAt({mushroom.x, mushroom.y}, kImages[type], caption);
}
