#include "scenes/match/PlayerLayer.h"

#include "net/Room.h"
#include "rules/BuiltinMaps.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/MatchHud.h"
#include "scenes/match/PlayerRegistry.h"
#include "schema/State.h"
#include "schema/Truncate.h"

#include <iostream>

PlayerLayer::~PlayerLayer()
{
    for (auto* s : animalSprites)
        s->release();
    // The registry holds this scene's animals only.
    clearPlayerRegistry();
}

AnimalSprite* PlayerLayer::addAnimal(engine::Node* stage, Player& player, const std::string& key, const State* state)
{
    AnimalSprite* sprite = AnimalSprite::create(netsync::schema::truncateToInt(player.cha), 1);
    if (!sprite)
        return nullptr;
    stage->addChild(sprite);
    sprite->retain();
    animalSprites.push_back(sprite);
    sprite->setPosition(player.x, player.y);
    const rules::MapSet& maps = rules::builtinMaps();
    const int mapType = state ? state->mapType : -1;
    if (mapType >= 0 && mapType < maps.count())
        smoothers.insert_or_assign(sprite, motion::MotionSmoother({player.x, player.y}, maps.get(mapType)));
    else
        smoothers.insert_or_assign(sprite, motion::MotionSmoother({player.x, player.y}));
    if (player.isLionHelper)
        sprite->changeToLionHelper();
    sprite->setOpacity(player.usingPill ? 127 : 255);
    if (!key.empty())
        registerPlayerSprite(key, sprite);
    return sprite;
}

void PlayerLayer::setOwnAnimal(AnimalSprite* sprite, Player& player, Room<State>* room, const State* state)
{
    ownAnimal = sprite;
    if (sprite)
        ownMotion.start(room, state ? state->mapType : 0, player, frameClock);
    ownTag = MatchHud::addOwnTag(sprite);
    MatchHud::setProtected(ownTag, player.usingPill);
}

void PlayerLayer::drawPlayers(State* state)
{
    for (auto& [sprite, smoother] : smoothers) {
        motion::Point p = smoother.drawn(frameClock);
        if (sprite == ownAnimal)
            p = ownMotion.frame(frameClock, state, ownPlayer, p);
        if (sprite->getPositionX() != p.x || sprite->getPositionY() != p.y)
            sprite->setPosition(p.x, p.y);
    }
}

void PlayerLayer::onPositionReport(Player& player, AnimalSprite* sprite, State* state)
{
    // The drawn position follows at display rate (drawPlayers); a jump (a respawn)
    // shows at once.
    if (!sprite)
        return;
    auto it = smoothers.find(sprite);
    if (it == smoothers.end())
        return;
    it->second.report({player.x, player.y}, frameClock);
    motion::Point p = it->second.drawn(frameClock);
    if (&player == ownPlayer && sprite == ownAnimal) {
        ownMotion.onReport(player, frameClock);
        p = ownMotion.frame(frameClock, state, ownPlayer, p);
    }
    sprite->setPosition(p.x, p.y);
}

void PlayerLayer::onPatch()
{
    for (auto& [sprite, smoother] : smoothers)
        smoother.unchanged(frameClock);
}

void PlayerLayer::onAnimalLeft(AnimalSprite* sprite)
{
    if (sprite != ownAnimal)
        return;
    ownAnimal = nullptr;
    ownMotion.stop();
}

void PlayerLayer::removeAnimal(const std::string& key)
{
    std::cout << "onRemove called!" << std::endl;
    auto it = players.find(key);
    if (it != players.end()) {
        engine::Sprite* sprite = it->second;
        if (sprite->getParent())
            sprite->removeFromParentAndCleanup(true);
        sprite->release();
        players.erase(it);
    }
    std::cout << "onRemove complete!" << std::endl;
}

void PlayerLayer::dropAnimals()
{
    smoothers.clear();
    ownMotion.stop();
    ownTag = nullptr;
    for (auto* s : animalSprites) {
        if (s->getParent())
            s->removeFromParent();
        s->release();
    }
    animalSprites.clear();
    clearPlayerRegistry();
    ownAnimal = nullptr;
    ownPlayer = nullptr;
}
