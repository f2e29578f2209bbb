// ItemLayer: the match scene's items on the field (mushrooms and pills), those in the
// state when the scene opens and those added later. An eaten item turns invisible and
// pops its picture and caption over the field where it was taken. Part of HelloWorld:
// the scene derives from it, adds the sprites to itself and calls in from its room
// listeners. Main thread only.
#pragma once

#include <string>
#include <vector>

class MatchHud;
class Mushroom;
class MushroomSprite;
class Player;
class State;

namespace engine {
class Node;
}

class ItemLayer {
public:
    std::vector<MushroomSprite*> mushroomSprites; // one reference each

protected:
    ItemLayer() = default;
    ~ItemLayer();
    ItemLayer(const ItemLayer&) = delete;
    ItemLayer& operator=(const ItemLayer&) = delete;

    // The sprite of `mushroom` under `key`, added to `stage` (invisible when already
    // eaten). Null when its picture cannot be made.
    MushroomSprite* addItem(engine::Node* stage, const Mushroom& mushroom, const std::string& key);
    // `mushroom` changed: once eaten its sprite hides, with the pick-up shown on `hud`
    // the first time (`ownPlayer` hears it when it was the one who took it).
    void onItemChanged(const Mushroom& mushroom, MushroomSprite* sprite, MatchHud* hud, State* state,
                       const Player* ownPlayer);
    // Forgets the item of `key`; its sprite, already invisible, stays on the stage.
    void removeItem(const std::string& key);
    // Takes every item off the stage.
    void dropItems();

private:
    static void showPickUp(const Mushroom& mushroom, const MushroomSprite* sprite, MatchHud* hud, State* state,
                           const Player* ownPlayer);
};
