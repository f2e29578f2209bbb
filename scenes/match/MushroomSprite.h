// MushroomSprite: one item on the map, remembering its key in the room state.
//
// Used by the game scene: item types 1 and 2 mushrooms, 3 the slowing mushroom, 4 the
// pill. Main thread only.
#pragma once

#include "engine/ui/Sprite.h"

#include <string>

class MushroomSprite : public engine::Sprite {
public:
    // Null for a type outside 1..4 or when the image cannot be loaded.
    static MushroomSprite* create(std::string key, int itemType);
    // The image name for an item type, "" outside the table.
    static const char* imageName(int itemType);

    std::string key;
    int itemType = 0;

protected:
    MushroomSprite() = default;
};
